// A movie reader on a fresh simulated machine, with what the reader tests share: opening a
// writer-made movie, walking the queue, checking a slot against the frame that was written,
// and consuming a whole movie the way the playback engine does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/error_record.h"
#include "codec/movie_writer.h"
#include "movie/movie_reader.h"
#include "movie/play_list.h"
#include "platform/sim/sim_machine.h"

namespace qivo::test {

class RecordingListener : public ReaderListener {
public:
    void set_audio_format(const MovieSound& sound) override { formats.push_back(sound); }
    void slot_freed(const FrameSlot* slot) override { freed.push_back(slot); }

    std::vector<MovieSound> formats;
    std::vector<const FrameSlot*> freed;
};

struct ReaderRig {
    ReaderRig() {
        EXPECT_TRUE(reader.alloc_ring_area());
        reader.reset_playback_state();
        reader.set_listener(&listener);
    }

    // Puts the bytes into the machine's current directory as a one-movie play list and opens it.
    bool open(const std::vector<uint8_t>& bytes, const std::string& movie = "TEST.QVO") {
        name = movie;
        sim.put_file(name, bytes);
        list.set_single_movie(name.c_str());
        return reader.open_movie(0);
    }
    bool open(const MovieWriter& writer) { return open(writer.bytes()); }

    std::vector<FrameSlot*> queue() const {
        std::vector<FrameSlot*> slots;
        for (FrameSlot* slot = reader.queue_head(); slot != nullptr && slots.size() <= 60;
             slot = slot->next) {
            slots.push_back(slot);
        }
        return slots;
    }

    // The queued slot of a frame, or null.
    FrameSlot* queued(uint32_t frame) const {
        for (FrameSlot* slot : queue()) {
            if (slot->frame_number == frame) {
                return slot;
            }
        }
        return nullptr;
    }

    void release_before(const FrameSlot* slot) {
        InterruptGuard guard(sim.clock);
        reader.release_frames_before(slot);
    }

    std::string error() const { return error_text(errors.code()); }

    SimMachine sim;
    ErrorRecord errors{sim.console};
    PlayList list{sim.files, errors};
    MovieReader reader{sim.machine(), errors, list};
    RecordingListener listener;
    std::string name;
};

inline bool same_bytes(const uint8_t* data, const std::vector<uint8_t>& expected) {
    return expected.empty() ||
           (data != nullptr && std::memcmp(data, expected.data(), expected.size()) == 0);
}

// Everything a queued slot says about its frame equals what the writer wrote.
inline void expect_slot_is_frame(const FrameSlot& slot, const MovieWriter& writer) {
    const uint32_t f = slot.frame_number;
    ASSERT_LT(f, writer.frame_total());
    const MovieFrame& frame = writer.frame(f);
    SCOPED_TRACE("frame " + std::to_string(f));
    EXPECT_EQ(slot.record_offset, writer.record_offset(f));
    EXPECT_EQ(slot.flags, frame.flags);
    EXPECT_EQ(slot.sound_bytes, frame.sound.size());
    uint16_t sound_length = static_cast<uint16_t>(frame.sound.size());
    if (writer.header().adpcm != 0) {
        sound_length = frame.sound.size() >= 2
                           ? static_cast<uint16_t>(frame.sound[0] | (frame.sound[1] << 8))
                           : 0;
    }
    EXPECT_EQ(slot.sound_length, sound_length);
    EXPECT_TRUE(same_bytes(slot.sound_data, frame.sound)) << "sound block differs";
    if ((frame.flags & FRAME_KEY) != 0) {
        EXPECT_TRUE(same_bytes(slot.palette, frame.palette)) << "palette differs";
    } else {
        EXPECT_EQ(slot.palette, nullptr);
    }
    EXPECT_EQ(slot.picture_length, frame.picture.size());
    ASSERT_NE(slot.picture, nullptr);
    EXPECT_TRUE(same_bytes(slot.picture, frame.picture)) << "picture differs";
}

struct Consumed {
    std::vector<uint32_t> frames;  // in the order they were checked and released
    bool finished = false;         // every frame of frame_count was read
    size_t steps = 0;
    size_t margin_pieces = 0;  // frames with a piece copied into the margin before the ring
};

inline bool in_margin(const ReaderRig& rig, const uint8_t* piece) {
    return piece != nullptr && piece < rig.reader.ring().ring_start();
}

// Reads the open movie to its end as the engine does: a read-ahead step at a time, releasing
// the frames before the newest whenever `hold` frames are queued (the newest stays queued, as
// the frame on the screen does), or when a step could neither read nor queue. Each frame is checked
// against the writer just before its slot is released, so its bytes must have stayed intact for as
// long as it was queued (frames from `check_below` on, which a damaged file describes wrongly, are
// only counted). Stops when the movie is read, when the reader records an error, or after
// `step_limit` steps.
inline Consumed consume_movie(ReaderRig& rig, const MovieWriter& writer, size_t hold,
                              size_t step_limit, uint32_t check_below = UINT32_MAX) {
    Consumed result;
    auto check = [&](const FrameSlot& slot) {
        if (slot.frame_number < check_below) {
            expect_slot_is_frame(slot, writer);
        }
        result.frames.push_back(slot.frame_number);
    };
    auto check_and_release_all_but_newest = [&]() {
        std::vector<FrameSlot*> slots = rig.queue();
        if (slots.size() < 2) {
            return;
        }
        for (size_t i = 0; i + 1 < slots.size(); ++i) {
            check(*slots[i]);
            result.margin_pieces += in_margin(rig, slots[i]->picture) ||
                                    in_margin(rig, slots[i]->palette) ||
                                    in_margin(rig, slots[i]->sound_data);
        }
        rig.release_before(slots.back());
    };
    while (result.steps < step_limit && rig.errors.ok()) {
        if (rig.reader.next_frame() >= rig.reader.frame_count()) {
            result.finished = true;
            break;
        }
        ++result.steps;
        const uint32_t frame_before = rig.reader.next_frame();
        const uint16_t fill_before = rig.reader.ring().fill_block();
        rig.reader.read_next_frame();
        // A step that neither read nor queued waits for the engine to let frames go.
        const bool stalled = rig.reader.next_frame() == frame_before &&
                             rig.reader.ring().fill_block() == fill_before;
        if (rig.queue().size() >= hold || stalled) {
            check_and_release_all_but_newest();
        }
    }
    for (FrameSlot* slot : rig.queue()) {
        check(*slot);
    }
    return result;
}

// Reads ahead until `frame` is queued, letting the frames before the newest go only when
// reading can make no progress otherwise. False when it is not queued within `step_limit` steps.
inline bool read_until_queued(ReaderRig& rig, uint32_t frame, size_t step_limit = 1000) {
    for (size_t step = 0; step < step_limit && rig.errors.ok(); ++step) {
        if (rig.queued(frame) != nullptr) {
            return true;
        }
        const uint32_t frame_before = rig.reader.next_frame();
        const uint16_t fill_before = rig.reader.ring().fill_block();
        rig.reader.read_next_frame();
        if (rig.reader.next_frame() == frame_before &&
            rig.reader.ring().fill_block() == fill_before && rig.reader.queue_tail() != nullptr) {
            rig.release_before(rig.reader.queue_tail());
        }
    }
    return rig.queued(frame) != nullptr;
}

}  // namespace qivo::test
