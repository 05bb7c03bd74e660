// Frame presentation: turns one queued frame into the picture on the screen. It owns the two
// picture buffers and their swap, picks the drawing path by the frame's flags, times a key
// frame's palette against the vertical retrace, and decides through a change map which blocks
// reach the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "movie/frame_slot.h"
#include "movie/picture_layout.h"
#include "movie/playback_state.h"
#include "platform/vga.h"
#include "video/block_decoder.h"
#include "video/change_map.h"
#include "video/pointer_guard.h"
#include "video/screen.h"

namespace qivo {

class Presenter {
public:
    // `layout` is the open movie's, kept by the movie reader; `playback` says which frame
    // plays, and is told of each frame shown.
    Presenter(Vga& vga, Screen& screen, const PictureLayout& layout, PlaybackState& playback);
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // The start state that playback memory gives: the first buffer is the back picture and the
    // second the front one, all_blocks_map all ones and no_blocks_map all zeros. The pictures
    // themselves keep what earlier movies left in them.
    void reset_pictures();

    // The pointer code that keeps the mouse pointer out of the rows being drawn; null for none.
    void set_pointer_guard(PointerGuard* guard);

    // Presents one frame: a key frame drawn raw (full or half width) with its palette timed to
    // the retrace; any other frame decoded against the front picture, reaching the screen only
    // when it is the frame whose sound plays. The two pictures are swapped afterwards.
    void show_frame(FrameSlot* slot);

    // Selects the map in force; null selects all_blocks_map.
    void set_change_map(const ChangeMap* map);
    // False until a map has been selected (the first movie opened selects all_blocks_map).
    bool has_presentation_map() const { return presentation_map_ != nullptr; }
    // The map in force; all_blocks_map while none has been selected.
    const ChangeMap& presentation_map() const;

    // Copies every block that the map in force selects from the front picture to the screen. The
    // caller hides the pointer first; nothing waits for the retrace.
    void redraw_picture();

    // The key-frame paths. `pixels` holds `length` bytes; pixels that the layout needs beyond them
    // are drawn as colour 0. The palette (768 bytes, null for none) goes to the DAC at the first
    // block boundary inside the first retrace that begins while drawing, or after the last block.
    void draw_raw_frame(const uint8_t* pixels, size_t length, uint8_t* destination,
                        const uint8_t* palette, const ChangeMap& map);
    void draw_doubled_frame(const uint8_t* pixels, size_t length, uint8_t* destination,
                            const uint8_t* palette, const ChangeMap& map);

    uint8_t* front_picture() { return front_; }
    uint8_t* back_picture() { return back_; }
    const uint8_t* front_picture() const { return front_; }
    const uint8_t* back_picture() const { return back_; }
    const ChangeMap& all_blocks_map() const { return all_blocks_map_; }
    const ChangeMap& no_blocks_map() const { return no_blocks_map_; }

private:
    template <bool DOUBLED>
    void draw_key_frame(const uint8_t* pixels, size_t length, uint8_t* destination,
                        const uint8_t* palette, const ChangeMap& map);
    void wait_for_retrace_start();
    void wait_for_retrace_end();
    bool in_retrace();
    void upload(const uint8_t* palette);
    PointerGuard& guard() { return *guard_; }

    Vga& vga_;
    Screen& screen_;
    const PictureLayout& layout_;
    PlaybackState& playback_;

    std::vector<uint8_t> pictures_;  // both picture buffers, 64000 bytes each
    uint8_t* front_ = nullptr;
    uint8_t* back_ = nullptr;
    std::vector<uint8_t> padded_;  // a key frame shorter than its layout, filled out with 0

    ChangeMap all_blocks_map_{};
    ChangeMap no_blocks_map_{};
    const ChangeMap* presentation_map_ = nullptr;

    NoPointer no_pointer_;
    PointerGuard* guard_ = &no_pointer_;
};

}  // namespace qivo
