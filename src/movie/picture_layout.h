// Where the open movie's picture lies on the 320x200 screen and in both picture buffers: centred,
// in whole 8x8 blocks. All values are unsigned 16-bit, as the drawing code uses them.
#pragma once

#include <cstdint>

namespace qivo {

struct PictureLayout {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t block_cols = 0;
    uint16_t block_rows = 0;
    uint16_t row_skip = 0;
    uint16_t top = 0;
    uint16_t left = 0;
    uint16_t offset = 0;
};

inline PictureLayout make_picture_layout(uint16_t width, uint16_t height) {
    PictureLayout layout;
    layout.width = width;
    layout.height = height;
    layout.block_cols = static_cast<uint16_t>(width / 8);
    layout.block_rows = static_cast<uint16_t>(height / 8);
    layout.row_skip = static_cast<uint16_t>(320 - width);
    layout.top = static_cast<uint16_t>((200 - height) / 2);
    layout.left = static_cast<uint16_t>((320 - width) / 2);
    layout.offset = static_cast<uint16_t>(layout.top * 320 + layout.left);
    return layout;
}

}  // namespace qivo
