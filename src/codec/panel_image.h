// The control strip's picture as the file vcr.pcx: the strip that the player draws in code
// (player/panel_strip.h), with the panel colours in its palette so that image viewers show it as
// the player does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qivo::codec {

// The strip as a PCX file (version 5, 8 bits, one plane, run-length coded) whose 256-colour
// palette holds the panel colours.
std::vector<uint8_t> make_panel_pcx();

// Writes make_panel_pcx() to `path`. False, with `error` saying why, when it cannot.
bool write_panel_pcx(const std::filesystem::path& path, std::string& error);

}  // namespace qivo::codec
