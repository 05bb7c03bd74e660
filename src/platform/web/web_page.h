// What the web machine asks of the page around it. The page (its script joins the program's)
// provides Module.qivoPage with the methods below; a page without one shows nothing and gets
// the program's text on the browser's console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qivo::web_page {

// Puts the 320x200 screen, 4 bytes (red, green, blue, 255) a pixel, on the page's canvas.
void present(const uint8_t* rgba);
// Video mode 0x13 shows the canvas, the text mode the program's text.
void show_graphics(bool graphics);
// A line of the program's standard output or, with `error`, its standard error.
void write_text(std::string_view text, bool error);
// Hands a file that the program wrote to the person as a download.
void offer_download(std::string_view name, const uint8_t* data, size_t size);

// Text that the page hands over: `length` bytes with the terminating zero, which `fill` (char*,
// int size) writes.
template <typename Fill>
std::string page_text(int length, Fill fill) {
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<size_t>(length), '\0');
    fill(text.data(), length);
    text.resize(static_cast<size_t>(length - 1));
    return text;
}

// The value of a parameter of the page's address ("?movie=...&frame=..."), if it has one.
std::optional<std::string> address_parameter(std::string_view name);
// An address as the page would follow it: resolved against the page's own.
std::string absolute_address(std::string_view address);

}  // namespace qivo::web_page
