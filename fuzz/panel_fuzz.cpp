// Fuzz target: the control panel's picture, "vcr.pcx", loaded and decoded as at start-up.
// Whatever the file holds, the decoder reads nothing outside it and makes a 320 x 20 strip.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_failure.h"
#include "platform/sim/sim_machine.h"
#include "player/pcx.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    qivo::fuzz::fail("fuzz_panel", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qivo;
    static SimMachine sim;
    sim.put_file(PANEL_FILE_NAME, std::vector<uint8_t>(data, data + size));

    PanelImage panel(sim.files);
    if (!panel.load_panel_file()) {
        fail("a panel file that exists was not loaded");
    }
    if (sim.files.open_files() != 0) {
        fail("the panel file was left open");
    }
    if (!panel.decode_panel_image()) {
        return 0;
    }
    const Sprite& sprite = panel.panel_sprite();
    if (!panel.has_sprite() || sprite.width() != PANEL_WIDTH || sprite.height() != PANEL_HEIGHT) {
        fail("the strip is not 320 x 20");
    }
    // The strip against a plain reading of the run-length rule: a count byte of 0xC0 gives no
    // pixel, a count byte without its value ends the data, missing pixels are colour 0.
    size_t pos = PCX_HEADER_BYTES;
    std::vector<uint8_t> expected;
    while (expected.size() < size_t{PANEL_WIDTH} * PANEL_HEIGHT && pos < size) {
        const uint8_t byte = data[pos++];
        if (byte < 0xC0) {
            expected.push_back(byte);
        } else if (pos < size) {
            expected.insert(expected.end(), byte & 0x3F, data[pos++]);
        } else {
            break;
        }
    }
    expected.resize(size_t{PANEL_WIDTH} * PANEL_HEIGHT, 0);
    if (!std::equal(expected.begin(), expected.end(), sprite.pixels())) {
        fail("the strip differs from the file's pixels");
    }
    panel.release();
    return 0;
}
