#include "video/presenter.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace qivo {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes make_palette(uint8_t seed) {
    Bytes palette(PALETTE_BYTES);
    for (size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<uint8_t>((i * 5 + seed) % 64);
    }
    return palette;
}

// A picture of `width` x `height` bytes with no zero pixel, different for each seed.
Bytes make_pixels(uint32_t width, uint32_t height, uint32_t seed) {
    Bytes pixels(size_t{width} * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(1 + (i * 3 + seed * 11 + i / width) % 250);
    }
    return pixels;
}

// The player's objects of video output on a simulated machine, and frames for it.
struct Stage {
    SimMachine sim;
    Vga* vga = &sim.vga;
    PictureLayout layout;
    PlaybackState playback;
    std::unique_ptr<Screen> screen;
    std::unique_ptr<Presenter> presenter;
    std::deque<FrameSlot> slots;
    std::deque<Bytes> data;

    Stage(uint16_t width, uint16_t height, Vga* through = nullptr)
        : layout(make_picture_layout(width, height)) {
        if (through != nullptr) {
            vga = through;
        }
        screen = std::make_unique<Screen>(*vga);
        presenter = std::make_unique<Presenter>(*vga, *screen, layout, playback);
        screen->enter_graphics_mode();
    }

    FrameSlot* frame(uint8_t flags, Bytes picture, Bytes palette = {}) {
        FrameSlot& slot = slots.emplace_back();
        slot.frame_number = static_cast<uint32_t>(slots.size() - 1);
        slot.flags = flags;
        const Bytes& kept_picture = data.emplace_back(std::move(picture));
        slot.picture = kept_picture.data();
        slot.picture_length = static_cast<uint32_t>(kept_picture.size());
        if (!palette.empty()) {
            slot.palette = data.emplace_back(std::move(palette)).data();
        }
        return &slot;
    }
    FrameSlot* key_frame(const Bytes& pixels, const Bytes& palette) {
        return frame(FRAME_KEY, pixels, palette);
    }
    void show_playing(FrameSlot* slot) {
        playback.move_playing_to(slot);
        presenter->show_frame(slot);
    }

    // The picture rectangle of a 64000-byte image, line after line.
    Bytes rectangle(const uint8_t* image) const {
        Bytes out;
        for (uint32_t line = 0; line < layout.height; ++line) {
            const uint8_t* from = image + layout.offset + line * 320;
            out.insert(out.end(), from, from + layout.width);
        }
        return out;
    }
    Bytes screen_rectangle() const { return rectangle(sim.vga.screen_bytes().data()); }
    Bytes dac() const { return Bytes(sim.vga.dac().begin(), sim.vga.dac().end()); }
};

Bytes fill_code(uint32_t blocks, uint8_t colour) {
    Bytes code;
    for (uint32_t i = 0; i < blocks; ++i) {
        code.insert(code.end(), {OP_FILL, colour});
    }
    return code;
}

TEST(Presenter, AKeyFrameGoesToTheBackPictureAndTheScreenWithItsPaletteThenTheBuffersSwap) {
    Stage stage(160, 96);
    Presenter& presenter = *stage.presenter;
    uint8_t* const first = presenter.back_picture();
    uint8_t* const second = presenter.front_picture();
    EXPECT_EQ(first + PICTURE_BYTES, second);  // the first buffer starts as the back picture

    const Bytes pixels = make_pixels(160, 96, 1);
    const Bytes palette = make_palette(3);
    stage.frame(FRAME_KEY, {}, {});  // frame 0, not shown
    FrameSlot* slot = stage.key_frame(pixels, palette);
    stage.presenter->show_frame(slot);

    EXPECT_EQ(stage.playback.current_frame(), 1u);
    EXPECT_EQ(stage.playback.shown_slot(), slot);
    EXPECT_EQ(presenter.front_picture(), first);
    EXPECT_EQ(presenter.back_picture(), second);
    EXPECT_EQ(stage.rectangle(presenter.front_picture()), pixels);
    EXPECT_EQ(stage.screen_rectangle(), pixels);
    EXPECT_EQ(stage.dac(), palette);
    // Nothing outside the rectangle: 160x96 lies at offset 16720.
    const Bytes& screen = stage.sim.vga.screen_bytes();
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), 64000 - 160 * 96);
    EXPECT_EQ(screen[16719], 0);
    EXPECT_NE(screen[16720], 0);
}

TEST(Presenter, AHalfWidthKeyFrameShowsEverySourceByteTwice) {
    Stage stage(320, 200);
    const Bytes half = make_pixels(160, 200, 2);
    ASSERT_EQ(half.size(), 32000u);
    stage.presenter->show_frame(stage.frame(FRAME_KEY | FRAME_HALF_WIDTH, half, make_palette(1)));

    Bytes doubled;
    for (const uint8_t pixel : half) {
        doubled.insert(doubled.end(), {pixel, pixel});
    }
    EXPECT_EQ(stage.sim.vga.screen_copy(), doubled);
    EXPECT_EQ(Bytes(stage.presenter->front_picture(), stage.presenter->front_picture() + 64000),
              doubled);
}

TEST(Presenter, AKeyFrameShorterThanItsLayoutDrawsTheMissingPixelsAsColourZero) {
    for (const uint8_t flags : {FRAME_KEY, static_cast<uint8_t>(FRAME_KEY | FRAME_HALF_WIDTH)}) {
        SCOPED_TRACE(static_cast<int>(flags));
        Stage stage(160, 96);
        const uint32_t line = (flags & FRAME_HALF_WIDTH) != 0 ? 80 : 160;
        // Fill both buffers and the screen first, so that colour 0 can only come from the frame.
        stage.presenter->show_frame(stage.key_frame(Bytes(160 * 96, 9), make_palette(0)));
        stage.presenter->show_frame(stage.key_frame(Bytes(160 * 96, 9), make_palette(0)));

        // The picture data ends in the middle of line 10; the vector holds exactly those bytes,
        // so a read beyond them is caught by the address sanitizer build.
        const Bytes full = make_pixels(line, 96, 4);
        const size_t length = 10 * line + line / 2;
        stage.presenter->show_frame(
            stage.frame(flags, Bytes(full.begin(), full.begin() + length), make_palette(2)));

        Bytes expected = full;
        std::fill(expected.begin() + static_cast<long>(length), expected.end(), uint8_t{0});
        if (line == 80) {
            Bytes doubled;
            for (const uint8_t pixel : expected) {
                doubled.insert(doubled.end(), {pixel, pixel});
            }
            expected = doubled;
        }
        EXPECT_EQ(stage.screen_rectangle(), expected);
        EXPECT_EQ(stage.rectangle(stage.presenter->front_picture()), expected);
    }
}

// Watches a key frame's drawing: the retrace polls and the moment the palette goes out.
class RetraceProbe : public Vga {
public:
    explicit RetraceProbe(SimMachine& sim) : sim_(sim) {}
    void set_mode(uint8_t mode) override { sim_.vga.set_mode(mode); }
    uint8_t mode() const override { return sim_.vga.mode(); }
    uint8_t* screen() override { return sim_.vga.screen(); }
    void dac_write_index(uint8_t index) override {
        if (watching && upload_time == 0) {
            upload_time = sim_.clock.now();
            screen_at_upload = sim_.vga.screen_copy();
            polls_at_upload = polls.size();
        }
        sim_.vga.dac_write_index(index);
    }
    void dac_write_data(uint8_t value) override { sim_.vga.dac_write_data(value); }
    void read_dac(uint8_t index, uint8_t& r, uint8_t& g, uint8_t& b) override {
        sim_.vga.read_dac(index, r, g, b);
    }
    uint8_t input_status() override {
        const uint8_t status = sim_.vga.input_status();
        if (watching) {
            polls.push_back({sim_.clock.now(), status});
        }
        return status;
    }

    struct Poll {
        Nanos when;
        uint8_t status;
    };
    bool watching = false;
    std::vector<Poll> polls;
    Nanos upload_time = 0;
    size_t polls_at_upload = 0;
    Bytes screen_at_upload;

private:
    SimMachine& sim_;
};

TEST(Presenter, TheKeyFramePaletteGoesOutAtTheFirstBlockBoundaryInsideARetraceOrAfterTheLastBlock) {
    for (const Nanos call_cost : {Nanos{2'000}, Nanos{20'000}}) {
        SCOPED_TRACE(call_cost);
        Stage stage(320, 200);
        RetraceProbe probe(stage.sim);
        stage.sim.costs.call = call_cost;
        Screen screen(probe);
        Presenter presenter(probe, screen, stage.layout, stage.playback);
        // Start a little after a retrace, at an odd time.
        stage.sim.clock.advance(SimVga::RETRACE_PERIOD * 3 + 1'234'567);

        const Bytes pixels = make_pixels(320, 200, 5);
        const Bytes palette = make_palette(7);
        probe.watching = true;
        presenter.show_frame(stage.key_frame(pixels, palette));
        ASSERT_NE(probe.upload_time, 0u);
        EXPECT_EQ(stage.dac(), palette);

        // The waits: polls until one sees the retrace, then until one sees it over.
        size_t poll = 0;
        while (probe.polls[poll].status == 0) {
            ++poll;
        }
        const Nanos started_in = probe.polls[poll].when / SimVga::RETRACE_PERIOD;
        while (probe.polls[poll].status != 0) {
            ++poll;
        }
        const size_t first_block_poll = poll + 1;

        // Which blocks had reached the screen: always a run from the first block.
        size_t drawn = 0;
        for (uint32_t block = 0; block < 1000; ++block) {
            const uint32_t at = (block / 40) * 2560 + (block % 40) * 8;
            if (probe.screen_at_upload[at] == pixels[at]) {
                ASSERT_EQ(drawn, block) << "blocks are drawn in order";
                ++drawn;
            }
        }

        if (call_cost == 2'000) {
            // 1000 polls of 2 us fit between two retraces: the colours follow the last block.
            EXPECT_EQ(drawn, 1000u);
            EXPECT_EQ(probe.polls_at_upload - first_block_poll, 1000u);
            for (size_t i = first_block_poll; i < probe.polls.size(); ++i) {
                ASSERT_EQ(probe.polls[i].status, 0);
            }
        } else {
            // 1000 polls of 20 us span a retrace: the colours go out inside it, right after
            // the block whose poll first saw it, in the retrace after the one waited for.
            EXPECT_GT(drawn, 0u);
            EXPECT_LT(drawn, 1000u);
            EXPECT_EQ(probe.polls_at_upload - first_block_poll, drawn);
            EXPECT_EQ(probe.polls.back().status, INPUT_STATUS_RETRACE);
            EXPECT_EQ(probe.polls[probe.polls_at_upload - 2].status, 0);
            EXPECT_LT(probe.upload_time % SimVga::RETRACE_PERIOD, SimVga::RETRACE_LENGTH);
            EXPECT_EQ(probe.upload_time / SimVga::RETRACE_PERIOD, started_in + 1);
            EXPECT_EQ(probe.polls.size(), probe.polls_at_upload) << "no poll once it went out";
        }
        EXPECT_EQ(stage.sim.vga.screen_copy(), pixels);
    }
}

TEST(Presenter, OnlyTheFrameWhoseSoundPlaysReachesTheScreenUnlessItIsAKeyFrame) {
    Stage stage(160, 96);
    Presenter& presenter = *stage.presenter;
    FrameSlot* playing = stage.frame(FRAME_KEY, Bytes(160 * 96, 1), make_palette(0));
    stage.playback.move_playing_to(playing);

    // A key frame that is not the playing one is still drawn.
    const Bytes key = make_pixels(160, 96, 8);
    presenter.show_frame(stage.key_frame(key, make_palette(4)));
    EXPECT_EQ(stage.screen_rectangle(), key);

    // A block-coded one behind the sound reaches only the back picture, which becomes the front.
    presenter.show_frame(stage.frame(0, fill_code(240, 0x21)));
    EXPECT_EQ(stage.screen_rectangle(), key);
    EXPECT_EQ(stage.rectangle(presenter.front_picture()), Bytes(160 * 96, 0x21));
    EXPECT_EQ(stage.playback.current_frame(), 2u);

    // The frame that is due goes to the screen in full.
    stage.show_playing(stage.frame(0, fill_code(240, 0x22)));
    EXPECT_EQ(stage.screen_rectangle(), Bytes(160 * 96, 0x22));
    EXPECT_EQ(stage.rectangle(presenter.front_picture()), Bytes(160 * 96, 0x22));
    EXPECT_EQ(stage.rectangle(presenter.back_picture()), Bytes(160 * 96, 0x21));
}

TEST(Presenter, AnUndefinedOpcodeKeepsThePictureFromTwoFramesEarlierAndTheScreensBlock) {
    Stage stage(160, 96);
    const Bytes key = make_pixels(160, 96, 6);
    stage.show_playing(stage.key_frame(key, make_palette(0)));
    stage.show_playing(stage.frame(0, fill_code(240, 0x22)));
    Bytes code = {0xC2};
    for (int block = 1; block < 240; ++block) {
        code.insert(code.end(), {0x00, 0x00});
    }
    stage.show_playing(stage.frame(0, code));

    const Bytes front = stage.rectangle(stage.presenter->front_picture());
    const Bytes screen = stage.screen_rectangle();
    for (uint32_t line = 0; line < 96; ++line) {
        for (uint32_t x = 0; x < 160; ++x) {
            const size_t at = line * 160 + x;
            const bool block_0 = line < 8 && x < 8;
            ASSERT_EQ(front[at], block_0 ? key[at] : 0x22);
            ASSERT_EQ(screen[at], 0x22);
        }
    }
}

TEST(Presenter, WithThePanelMapOnlyRowsAboveThePanelAreDrawnUntilTheMapIsLiftedAndRedrawn) {
    Stage stage(320, 200);
    Presenter& presenter = *stage.presenter;
    EXPECT_FALSE(presenter.has_presentation_map());
    EXPECT_EQ(&presenter.presentation_map(), &presenter.all_blocks_map());

    ChangeMap panel_map{};
    std::fill(panel_map.begin(), panel_map.begin() + 22 * 40, uint8_t{1});  // lines 0 to 175
    presenter.set_change_map(&panel_map);
    EXPECT_TRUE(presenter.has_presentation_map());
    stage.screen->clear_rect(0, 176, 320, 24);
    for (uint16_t x = 0; x < 320; ++x) {
        for (uint16_t y = 176; y < 200; ++y) {
            stage.screen->put_pixel(x, y, 0x77);
        }
    }

    const Bytes key = make_pixels(320, 200, 9);
    const Bytes palette = make_palette(5);
    stage.show_playing(stage.key_frame(key, palette));
    const Bytes& screen = stage.sim.vga.screen_bytes();
    EXPECT_TRUE(std::equal(key.begin(), key.begin() + 176 * 320, screen.begin()));
    EXPECT_TRUE(std::all_of(screen.begin() + 176 * 320, screen.end(),
                            [](uint8_t pixel) { return pixel == 0x77; }));
    EXPECT_EQ(stage.dac(), palette);  // the whole screen's colours, panel included

    stage.show_playing(stage.frame(0, fill_code(1000, 0x33)));
    EXPECT_TRUE(std::all_of(screen.begin(), screen.begin() + 176 * 320,
                            [](uint8_t pixel) { return pixel == 0x33; }));
    EXPECT_TRUE(std::all_of(screen.begin() + 176 * 320, screen.end(),
                            [](uint8_t pixel) { return pixel == 0x77; }));

    // Hiding the panel: the caller clears its area, lifts the map and redraws.
    stage.screen->clear_rect(0, 180, 320, 20);
    presenter.set_change_map(nullptr);
    EXPECT_EQ(&presenter.presentation_map(), &presenter.all_blocks_map());
    presenter.redraw_picture();
    EXPECT_EQ(stage.sim.vga.screen_copy(), Bytes(64000, 0x33));
}

// A pointer of the control panel's kind, drawn with the sprite primitives and guarded by the
// shared rule, that logs what guarding did to it.
class TestPointer : public PointerGuard {
public:
    TestPointer(Screen& screen, uint16_t x, uint16_t y) : screen_(screen), x_(x), y_(y) {
        Bytes image(130);
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = i % 10 < 1 + i / 10 ? 3 : 0;  // a triangle, colour 0 around it
        }
        Screen::grab_sprite(image.data(), sprite_, 10, 13);
        save_ = sprite_.following();
        show_pointer("start");
    }
    void guard_pointer_row(uint16_t y) override {
        act(pointer_row_action(y, y_, sprite_.height(), shown_), std::to_string(y));
    }
    void unguard_pointer() override { act(pointer_unguard_action(shown_), "end"); }
    void hide_pointer() {
        if (shown_) {
            screen_.restore_saved(save_, x_, y_);
            shown_ = false;
        }
    }
    const Sprite& sprite() const { return sprite_; }
    const Sprite& save() const { return save_; }
    std::vector<std::string> log;

private:
    void act(PointerAction action, const std::string& where) {
        if (action == PointerAction::SHOW) {
            show_pointer(where);
        } else if (action == PointerAction::HIDE) {
            hide_pointer();
            log.push_back("hide " + where);
        }
    }
    void show_pointer(const std::string& where) {
        screen_.draw_sprite_saving(sprite_, save_, x_, y_);
        shown_ = true;
        log.push_back("show " + where);
    }

    Screen& screen_;
    uint16_t x_;
    uint16_t y_;
    Bytes pair_ = Bytes(sprite_pair_size(10, 13));
    Sprite sprite_{pair_.data(), pair_.size()};
    Sprite save_;
    bool shown_ = false;
};

TEST(Presenter, ThePointerIsHiddenOnlyWhileTheBlockRowsUnderItAreDrawn) {
    struct Case {
        uint16_t x, y;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        // Lines 70 to 82: rows at 64, 72 and 80 share lines with it, the row at 88 is clear.
        {100, 70, {"show start", "hide 64", "show 88"}},
        // Inside the last block row (and clipped by the bottom edge): back at the end.
        {300, 195, {"show start", "hide 192", "show end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        Stage stage(320, 200);
        TestPointer pointer(*stage.screen, c.x, c.y);
        stage.presenter->set_pointer_guard(&pointer);
        const Bytes key = make_pixels(320, 200, 3);
        stage.show_playing(stage.key_frame(key, make_palette(0)));
        EXPECT_EQ(pointer.log, c.log);

        // The pointer stands over the new picture, and what it saved is the new picture.
        Bytes expected = key;
        for (uint32_t j = 0; j < 13 && c.y + j < 200; ++j) {
            for (uint32_t i = 0; i < 10 && c.x + i < 320; ++i) {
                const uint32_t at = (c.y + j) * 320 + c.x + i;
                const uint8_t pixel = pointer.sprite().pixels()[j * 10 + i];
                expected[at] = pixel != 0 ? pixel : key[at];
                ASSERT_EQ(pointer.save().pixels()[j * 10 + i], key[at]);
            }
        }
        EXPECT_EQ(stage.sim.vga.screen_copy(), expected);

        // A block-coded frame guards the same rows.
        pointer.log.clear();
        stage.show_playing(stage.frame(0, fill_code(1000, 0x44)));
        EXPECT_EQ(pointer.log, std::vector<std::string>(c.log.begin() + 1, c.log.end()));
        pointer.hide_pointer();
        EXPECT_EQ(stage.sim.vga.screen_copy(), Bytes(64000, 0x44));
    }
}

TEST(Presenter, ResetGivesTheStartRolesAndMapsWithoutClearingThePictures) {
    Stage stage(16, 8);
    Presenter& presenter = *stage.presenter;
    presenter.show_frame(stage.key_frame(Bytes(128, 5), make_palette(0)));
    ASSERT_EQ(presenter.front_picture() + PICTURE_BYTES, presenter.back_picture());

    presenter.reset_pictures();
    EXPECT_EQ(presenter.back_picture() + PICTURE_BYTES, presenter.front_picture());
    EXPECT_EQ(presenter.back_picture()[stage.layout.offset], 5);  // the buffer keeps its picture
    EXPECT_TRUE(std::all_of(presenter.all_blocks_map().begin(), presenter.all_blocks_map().end(),
                            [](uint8_t entry) { return entry == 1; }));
    EXPECT_TRUE(std::all_of(presenter.no_blocks_map().begin(), presenter.no_blocks_map().end(),
                            [](uint8_t entry) { return entry == 0; }));
}

}  // namespace
}  // namespace qivo
