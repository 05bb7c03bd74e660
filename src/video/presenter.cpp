/*
 * Presents queued frames through two 64000-byte pictures held in one vector, swapping which is
 * front and which is back after each frame. A key frame is copied at full width, or at half width
 * with every pixel doubled, into the back picture and, for the blocks the change map selects, onto
 * the screen, with its palette uploaded inside a retrace. Any other frame goes to
 * decode_block_frame against the front picture and reaches the screen only when it is the frame
 * whose sound is playing. redraw_picture later copies selected blocks of the front picture back to
 * the screen.
 */
#include "video/presenter.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "video/pixel_words.h"

namespace qivo {

namespace {

// One 8x8 block of a key picture: full width takes 8 source bytes a line; half width takes 4,
// each shown twice side by side. Lines are never doubled.
template <bool DOUBLED, bool TO_SCREEN>
void draw_key_block(const uint8_t* source, uint32_t source_line, uint8_t* back, uint8_t* screen) {
    // Source lines lie source_line bytes apart, but back and screen are both full 320-byte-wide
    // pictures, so each output line lands LINE_BYTES further on.
    for (uint32_t k = 0; k < 8; ++k) {
        const uint8_t* from = source + k * source_line;
        uint64_t pixels;
        // The branch is chosen at compile time: doubling reads 4 source bytes and spreads them to
        // 8, the plain path reads 8.
        if constexpr (DOUBLED) {
            pixels = doubled_pixels(from);
        } else {
            pixels = load8(from);
        }
        store8(back + k * LINE_BYTES, pixels);
        if constexpr (TO_SCREEN) {
            store8(screen + k * LINE_BYTES, pixels);
        }
    }
}

}  // namespace

// Both pictures start as zeros; reset_pictures then aims back_ at the first half and front_ at the
// second.
Presenter::Presenter(Vga& vga, Screen& screen, const PictureLayout& layout, PlaybackState& playback)
    : vga_(vga),
      screen_(screen),
      layout_(layout),
      playback_(playback),
      pictures_(2 * size_t{PICTURE_BYTES}, 0) {
    reset_pictures();
}

void Presenter::reset_pictures() {
    back_ = pictures_.data();
    front_ = pictures_.data() + PICTURE_BYTES;
    all_blocks_map_.fill(1);
    no_blocks_map_.fill(0);
}

void Presenter::set_pointer_guard(PointerGuard* guard) {
    // A null guard falls back to the do-nothing member, so guard() can always dereference guard_.
    guard_ = guard != nullptr ? guard : &no_pointer_;
}

void Presenter::set_change_map(const ChangeMap* map) {
    presentation_map_ = map != nullptr ? map : &all_blocks_map_;
}

const ChangeMap& Presenter::presentation_map() const {
    // presentation_map_ stays null until set_change_map is first called.
    return presentation_map_ != nullptr ? *presentation_map_ : all_blocks_map_;
}

void Presenter::show_frame(FrameSlot* slot) {
    if (slot == nullptr) {
        return;
    }
    // Playback is told of the frame before any drawing starts.
    playback_.frame_shown(slot);
    const ChangeMap& map = presentation_map();
    if ((slot->flags & FRAME_KEY) != 0) {
        if ((slot->flags & FRAME_HALF_WIDTH) != 0) {
            draw_doubled_frame(slot->picture, slot->picture_length, back_, slot->palette, map);
        } else {
            draw_raw_frame(slot->picture, slot->picture_length, back_, slot->palette, map);
        }
    } else {
        // Read once: the sound completion may move it at any moment, and a frame is treated by
        // the value read.
        const FrameSlot* playing = playback_.playing_slot();
        // Decoding reads the front picture (the one presented last) and writes the back one; a
        // frame whose sound is not playing gets no_blocks_map_, so it updates the back picture but
        // never touches the screen.
        decode_block_frame(layout_, front_, slot->picture, slot->picture_length, back_,
                           vga_.screen(), playing == slot ? map : no_blocks_map_, guard());
    }
    // After the swap the picture just built is the front one, so the next coded frame decodes
    // against it and redraw_picture shows it.
    std::swap(front_, back_);
}

void Presenter::redraw_picture() {
    if (!layout_fits_screen(layout_)) {
        return;
    }
    const ChangeMap& map = presentation_map();
    uint8_t* screen = vga_.screen();
    const uint8_t* entry = map.data();
    uint32_t position = layout_.offset;
    // position moves 8 bytes per block; after a row, row_skip plus BLOCK_ROW_ADVANCE reaches the
    // next block row. For 40 blocks and row_skip 0, 320 + 2240 = 2560, eight lines of 320.
    for (uint32_t r = 0; r < layout_.block_rows; ++r) {
        for (uint32_t c = 0; c < layout_.block_cols; ++c, ++entry, position += 8) {
            if (*entry == 0) {
                continue;
            }
            for (uint32_t k = 0; k < 8; ++k) {
                store8(screen + position + k * LINE_BYTES,
                       load8(front_ + position + k * LINE_BYTES));
            }
        }
        position += layout_.row_skip + BLOCK_ROW_ADVANCE;
    }
}

void Presenter::draw_raw_frame(const uint8_t* pixels, size_t length, uint8_t* destination,
                               const uint8_t* palette, const ChangeMap& map) {
    draw_key_frame<false>(pixels, length, destination, palette, map);
}

void Presenter::draw_doubled_frame(const uint8_t* pixels, size_t length, uint8_t* destination,
                                   const uint8_t* palette, const ChangeMap& map) {
    draw_key_frame<true>(pixels, length, destination, palette, map);
}

template <bool DOUBLED>
void Presenter::draw_key_frame(const uint8_t* pixels, size_t length, uint8_t* destination,
                               const uint8_t* palette, const ChangeMap& map) {
    const bool fits = layout_fits_screen(layout_);
    const uint32_t rows = fits ? layout_.block_rows : 0;
    const uint32_t cols = fits ? layout_.block_cols : 0;
    // A half-width picture stores half as many bytes per line: width 320 gives 160 source bytes,
    // each shown twice.
    const uint32_t source_line = DOUBLED ? layout_.width / 2u : layout_.width;
    // A layout that does not fit gives 0 needed bytes and 0 rows and columns, so nothing is read
    // or drawn.
    const size_t needed = size_t{source_line} * (fits ? layout_.height : 0);
    if (length < needed || pixels == nullptr) {
        // A short picture is read no further than it goes; the pixels it lacks are colour 0.
        padded_.assign(needed, 0);
        if (pixels != nullptr && length > 0) {
            std::memcpy(padded_.data(), pixels, std::min(length, needed));
        }
        pixels = padded_.data();
    }

    // Drawing starts as a displayed frame begins.
    wait_for_retrace_start();
    // Waiting for the start first matters: if the wait for the end came alone, it would return at
    // once mid-frame, and the drawing would not begin as a frame begins.
    wait_for_retrace_end();
    bool palette_done = false;

    uint8_t* screen = vga_.screen();
    const uint8_t* entry = map.data();
    // A doubled block's 8 screen pixels come from 4 source bytes, so the source moves on half as
    // far per block.
    const uint32_t block_step = DOUBLED ? 4 : 8;
    uint32_t position = layout_.offset;
    uint16_t y = layout_.top;
    for (uint32_t r = 0; r < rows; ++r) {
        guard().guard_pointer_row(y);
        const uint8_t* source = pixels + size_t{r} * 8 * source_line;
        for (uint32_t c = 0; c < cols; ++c, ++entry, position += 8, source += block_step) {
            if (*entry != 0) {
                draw_key_block<DOUBLED, true>(source, source_line, destination + position,
                                              screen + position);
            } else {
                draw_key_block<DOUBLED, false>(source, source_line, destination + position,
                                               nullptr);
            }
            // The retrace is tested after every block, so the palette goes to the DAC at the first
            // block boundary found in retrace, and only once.
            if (!palette_done && in_retrace()) {
                upload(palette);
                palette_done = true;
            }
        }
        position += layout_.row_skip + BLOCK_ROW_ADVANCE;
        y = static_cast<uint16_t>(y + 8);
    }
    // When no retrace was seen during the drawing, the palette still goes up after the last block.
    if (!palette_done) {
        upload(palette);
    }
    // The pointer is put back once per picture, even when no rows were drawn.
    guard().unguard_pointer();
}

bool Presenter::in_retrace() {
    return (vga_.input_status() & INPUT_STATUS_RETRACE) != 0;
}

void Presenter::wait_for_retrace_start() {
    // A busy wait on the input status register, with no timeout.
    while (!in_retrace()) {
    }
}

void Presenter::wait_for_retrace_end() {
    while (in_retrace()) {
    }
}

void Presenter::upload(const uint8_t* palette) {
    if (palette != nullptr) {
        screen_.upload_palette(std::span<const uint8_t, PALETTE_BYTES>(palette, PALETTE_BYTES));
    }
}

}  // namespace qivo
