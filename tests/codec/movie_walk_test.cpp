// The walk over a movie on the simulated machine: every frame in order with the picture, the
// palette and the sound that playing gives it, at the time its sound starts, with the sound never
// running dry and the machine left as it was found.
#include "codec/movie_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "platform/sim/sim_machine.h"
#include "sound/frame_sound.h"
#include "support/e2e_movies.h"
#include "support/movie_fixtures.h"

namespace qivo {
namespace {

using Bytes = std::vector<uint8_t>;
using codec::MovieWalk;
using codec::WalkFrame;

// Copies the PICTURE_BYTES of the frame's picture and hands them to test::picture_rect with the
// layout's width and height, so the result can be compared with the movie's own pictures.
Bytes rect_of(const WalkFrame& frame, const PictureLayout& layout) {
    return test::picture_rect(Bytes(frame.picture, frame.picture + PICTURE_BYTES), layout.width,
                              layout.height);
}

// Runs only after each walk has been destroyed, so open files and running sound would count
// against the walk. The front() in the message is safe because gtest streams a failure message
// only when the check fails, which here means misuse is not empty.
void expect_machine_left_clean(const SimMachine& sim) {
    EXPECT_TRUE(sim.kit.underruns().empty()) << "the sound ran dry";
    EXPECT_TRUE(sim.kit.misuse().empty()) << sim.kit.misuse().front();
    EXPECT_TRUE(sim.kit.nothing_running());
    EXPECT_EQ(sim.files.open_files(), 0);
}

// Each of the three sound kinds gets a fresh machine and a 13-frame movie with a key frame every 5
// frames. With NONE every frame hears the same 1764-byte silent block, so frame k starts at sample
// k * 1764.
TEST(MovieWalk, GivesEveryFrameAsPlayedAtTheTimeItsSoundStarts) {
    for (const test::Sound sound : {test::Sound::PLAIN, test::Sound::ADPCM, test::Sound::NONE}) {
        SCOPED_TRACE(static_cast<int>(sound));
        SimMachine sim;
        const test::ExpectedMovie movie =
            test::make_movie({.frames = 13, .key_every = 5, .sound = sound, .frame_rate = 1250});
        sim.put_file("M.QVO", movie.writer.bytes());
        {
            // The walk lives in its own block so that its destructor runs before
            // expect_machine_left_clean looks at the sound and the open files.
            MovieWalk walk(sim.machine());
            ASSERT_TRUE(walk.open("M.QVO"));
            // Without sound each frame plays one frame's time of silence: 22050 / 12.5 samples.
            const Bytes silence(silent_block_length(1250), SILENT_SAMPLE);
            uint64_t time = 0;
            for (uint32_t k = 0; k < 13; ++k) {
                SCOPED_TRACE(k);
                // The palette check compares only as many bytes as the movie's palette holds,
                // reading from the start of the frame's palette.
                const WalkFrame* frame = walk.next();
                ASSERT_NE(frame, nullptr);
                EXPECT_EQ(frame->frame_number(), k);
                EXPECT_EQ(rect_of(*frame, walk.layout()), movie.pictures[k]);
                EXPECT_TRUE(std::equal(movie.palette.begin(), movie.palette.end(),
                                       frame->palette->begin()));
                const Bytes& heard = sound == test::Sound::NONE ? silence : movie.sounds[k];
                EXPECT_EQ(Bytes(frame->sound.begin(), frame->sound.end()), heard);
                // start_sample is the sum of the lengths of all earlier frames' sound. With PLAIN
                // or ADPCM that sum comes from the movie's own blocks, and with NONE from the
                // silent block.
                EXPECT_EQ(frame->start_sample, time);
                time += heard.size();
            }
            // Asking past the last frame gives nullptr without marking the walk failed, and the
            // count stays at the 13 frames handed out.
            EXPECT_EQ(walk.next(), nullptr);
            EXPECT_FALSE(walk.failed());
            EXPECT_EQ(walk.frames_walked(), 13u);
        }
        expect_machine_left_clean(sim);
    }
}

// Frames whose blocks differ in length each last as long as their own block, an empty block
// lasting no time; a block above one buffer plays as much as the buffer holds; each key frame
// brings its palette in at its own frame.
TEST(MovieWalk, EachFrameLastsAsLongAsItsOwnBlock) {
    // Block lengths include empty ones (frames 1, 5 and 6) and ones that may exceed
    // SOUND_BUFFER_BYTES. The expected play length is clamped to that buffer.
    const std::vector<size_t> stored = {1470, 0, 4000, 5000, 10, 0, 0, 2205, 1};
    const Bytes second_palette(768, 21);
    MovieWriter writer(16, 8);
    for (size_t k = 0; k < stored.size(); ++k) {
        // Each ramp starts at k * 40 truncated to a byte, so no two frames share a block. Frame 8
        // starts at 320, which wraps to 64.
        const Bytes block = test::sample_ramp(stored[k], static_cast<uint8_t>(k * 40));
        // Frames 0 and 4 are the only key frames: 0 brings the grey palette and 4 brings
        // second_palette. Every other frame is a four-byte block frame whose last byte is k.
        if (k == 0 || k == 4) {
            writer.add_key_frame(k == 0 ? test::grey_palette() : second_palette,
                                 test::pattern_picture(16, 8, static_cast<uint8_t>(k)), block);
        } else {
            writer.add_block_frame({0x00, 0x00, 0xC0, static_cast<uint8_t>(k)}, block);
        }
    }
    SimMachine sim;
    sim.put_file("V.QVO", writer.bytes());
    {
        MovieWalk walk(sim.machine());
        ASSERT_TRUE(walk.open("V.QVO"));
        uint64_t time = 0;
        for (size_t k = 0; k < stored.size(); ++k) {
            SCOPED_TRACE(k);
            const WalkFrame* frame = walk.next();
            ASSERT_NE(frame, nullptr);
            const size_t played = std::min(stored[k], SOUND_BUFFER_BYTES);
            EXPECT_EQ(frame->sound.size(), played);
            EXPECT_EQ(Bytes(frame->sound.begin(), frame->sound.end()),
                      test::sample_ramp(played, static_cast<uint8_t>(k * 40)));
            // Empty blocks add nothing to the running time. If 1470 fits the buffer, frame 2
            // starts at 1470 just as frame 1 does.
            EXPECT_EQ(frame->start_sample, time);
            time += played;
            // Frames 1 to 3 keep the grey palette from frame 0, and frames 5 to 8 keep frame 4's
            // palette.
            EXPECT_EQ(Bytes(frame->palette->begin(), frame->palette->end()),
                      k < 4 ? test::grey_palette() : second_palette);
            // The byte at the picture offset plus 8 is expected to be 8 and 12 for key frames 0
            // and 4, and k for each block frame.
            EXPECT_EQ(frame->picture[walk.layout().offset + 8],
                      static_cast<uint8_t>(k == 0 || k == 4 ? 8 + k : k));
        }
        EXPECT_EQ(walk.next(), nullptr);
        EXPECT_FALSE(walk.failed());
    }
    expect_machine_left_clean(sim);
}

TEST(MovieWalk, EndsWhereTheFileOrTheMovieDoes) {
    // Frame 0's record is 4+1+2+100+768+128 = 1003 bytes and each block frame's is 4+1+2+100+4 =
    // 111 bytes.
    const auto movie_of = [](uint32_t frames) {
        MovieWriter writer(16, 8);
        writer.add_key_frame(test::grey_palette(), test::pattern_picture(16, 8), Bytes(100, 1));
        for (uint32_t k = 1; k < frames; ++k) {
            writer.add_block_frame({0x00, 0x00, 0x00, 0x00}, Bytes(100, 2));
        }
        return writer;
    };
    struct Case {
        const char* what;
        MovieWriter writer;
        bool opens;
        uint32_t frames;
        ErrorCode error;
    };
    MovieWriter cut = movie_of(6);
    // record_offset(4) = 256 + 1003 + 3 * 111 = 1592. Keeping 1592 - 256 + 5 = 1341 record bytes
    // ends the file five bytes into frame 4. The walk then stops after 4 frames without an error.
    cut.cut_records(cut.record_offset(4) - 256 + 5);  // frame 4's record cut short
    MovieWriter refused = movie_of(6);
    // Frame 3 declares a 3-byte length, so the walk hands out frames 0 to 2, then stops with
    // ERR_VIDEO_READ and reports failed.
    refused.frame(3).length = 3;  // a length that cannot hold the record's own fields
    MovieWriter no_index = movie_of(2);
    // With the index offset set to 0, open fails with ERR_INDEX_MISSING. next() is still drained
    // and must give nothing, leaving frames_walked at 0.
    no_index.set_index_offset(0);
    std::vector<Case> cases;
    cases.push_back({"whole", movie_of(6), true, 6, ERR_NONE});
    cases.push_back({"cut", cut, true, 4, ERR_NONE});
    cases.push_back({"refused record", refused, true, 3, ERR_VIDEO_READ});
    cases.push_back({"no index", no_index, false, 0, ERR_INDEX_MISSING});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimMachine sim;
        sim.put_file("F.QVO", c.writer.bytes());
        {
            MovieWalk walk(sim.machine());
            ASSERT_EQ(walk.open("F.QVO"), c.opens);
            while (walk.next() != nullptr) {
            }
            EXPECT_EQ(walk.frames_walked(), c.frames);
            EXPECT_EQ(walk.error(), c.error);
            EXPECT_EQ(walk.failed(), c.error != ERR_NONE);
        }
        expect_machine_left_clean(sim);
    }
    // A missing file fails open without any put_file, and the message is checked as exact text.
    SimMachine sim;
    MovieWalk walk(sim.machine());
    EXPECT_FALSE(walk.open("MISSING.QVO"));
    EXPECT_EQ(walk.error_message(), "open error video");
}

}  // namespace
}  // namespace qivo
