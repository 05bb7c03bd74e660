// Movies that qvo encode makes for a drive's rate play on a drive of that rate without the sound
// ever running dry, whatever the options: every combination of a table, over short clips of
// the kinds of picture that ask most of the encoder. A drive slower than the movie's rate does
// starve, so the drive has teeth.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/encode_job.h"
#include "codec/movie_stats.h"
#include "platform/sim/sim_machine.h"
#include "shell/player.h"
#include "support/e2e_movies.h"
#include "support/programs.h"
#include "support/test_clips.h"

namespace qivo {
namespace {

using codec::KeyWidth;
using test::Clip;

struct Row {
    const char* name;
    Clip clip;
    uint32_t rate = codec::DOUBLE_SPEED_RATE;  // 0: --lossless
    bool sound = true;
    bool adpcm = false;
    uint16_t frame_rate = 1500;
    double key_interval = 2.0;
    bool half_width_keys = false;
    bool dither = false;
    int effort = codec::DEFAULT_EFFORT;
    int quality = codec::DEFAULT_QUALITY;
    uint16_t width = 320;
    uint16_t height = 200;
    uint32_t frames = 40;
};

struct Played {
    int exit = -1;
    uint16_t late = 0;
    size_t underruns = 0;
    size_t heard = 0;
};

Played play_on_drive(const std::vector<uint8_t>& movie, uint32_t drive_rate) {
    SimMachine sim;
    sim.put_file("MOVIE.QVO", movie);
    test::write_configuration(sim);
    sim.costs.drive_rate = drive_rate;
    Player player(sim.machine());
    Played played;
    played.exit = player.run("MOVIE.QVO");
    played.late = player.engine().late_count();
    played.underruns = sim.kit.underruns().size();
    played.heard = sim.kit.heard().size();
    return played;
}

// The lengths of a movie's records, in file order.
std::vector<uint32_t> record_lengths(const std::vector<uint8_t>& movie) {
    std::vector<uint32_t> lengths;
    for (size_t at = FIRST_RECORD_OFFSET;
         at + 4 <= movie.size() &&
         lengths.size() < header_frame_count(parse_movie_header(movie.data()));
         at += lengths.back()) {
        lengths.push_back(read_u32_le(&movie[at]));
    }
    return lengths;
}

// Every run of consecutive frames takes at most what the drive reads in its time, and half the
// ring besides.
void expect_runs_within_rate(const std::vector<uint32_t>& lengths, uint32_t rate,
                             uint16_t frame_rate) {
    for (size_t first = 0; first < lengths.size(); ++first) {
        uint64_t bytes = 0;
        for (size_t last = first; last < lengths.size(); ++last) {
            bytes += lengths[last];
            const double allowed = static_cast<double>(rate) *
                                       static_cast<double>(last - first + 1) * 100.0 / frame_rate +
                                   65536.0;
            ASSERT_LE(static_cast<double>(bytes), allowed) << "frames " << first << " to " << last;
        }
    }
}

class DriveRate : public ::testing::Test {
protected:
    test::TempDir temp_;
    const std::filesystem::path& dir_ = temp_.path();

    struct Encoded {
        std::vector<uint8_t> bytes;
        codec::EncodeSummary summary;
    };

    Encoded encode(const Row& row) {
        const std::string clip = std::to_string(static_cast<int>(row.clip)) + "_" +
                                 std::to_string(row.width) + "x" + std::to_string(row.height);
        codec::EncodeJob job;
        job.frames = test::write_clip(dir_ / clip, row.clip, row.width, row.height, row.frames);
        if (row.sound) {
            job.audio = dir_ / "sound.wav";
            test::write_sound(*job.audio, row.frames / (row.frame_rate / 100.0) + 1);
        }
        job.output = dir_ / "MOVIE.QVO";
        job.settings.data_rate = row.rate;
        job.settings.adpcm = row.adpcm;
        job.settings.frame_rate = row.frame_rate;
        job.settings.key_interval = row.key_interval;
        job.settings.key_width = row.half_width_keys ? KeyWidth::HALF : KeyWidth::AUTOMATIC;
        codec::set_effort(job.settings, row.effort);
        job.dither = row.dither;
        job.quality = row.quality;
        const codec::EncodeReport report = codec::run_encode_job(job);
        EXPECT_EQ(report.summary.frames, row.frames);
        std::ifstream file(job.output, std::ios::binary);
        return {{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()},
                report.summary};
    }
};

TEST_F(DriveRate, EveryOptionPlaysOnADriveOfItsRate) {
    const Row rows[] = {
        {.name = "defaults, zooming", .clip = Clip::ZOOM},
        {.name = "single, zooming", .clip = Clip::ZOOM, .rate = codec::SINGLE_SPEED_RATE},
        {.name = "single, zooming, key widths tried",
         .clip = Clip::ZOOM,
         .rate = codec::SINGLE_SPEED_RATE,
         .key_interval = 0.5,
         .effort = codec::KEY_WIDTH_TRIAL_EFFORT},
        {.name = "single, noise, ADPCM",
         .clip = Clip::NOISE,
         .rate = codec::SINGLE_SPEED_RATE,
         .adpcm = true},
        {.name = "double, noise at 30 frames/s",
         .clip = Clip::NOISE,
         .frame_rate = 3000,
         .frames = 60},
        {.name = "single, cuts, keys every half second",
         .clip = Clip::CUTS,
         .rate = codec::SINGLE_SPEED_RATE,
         .key_interval = 0.5},
        {.name = "single, cuts, scene changes only, least effort",
         .clip = Clip::CUTS,
         .rate = codec::SINGLE_SPEED_RATE,
         .key_interval = 0,
         .effort = 0},
        {.name = "single, half-width keys, dithered",
         .clip = Clip::ZOOM,
         .rate = codec::SINGLE_SPEED_RATE,
         .half_width_keys = true,
         .dither = true},
        {.name = "double, most effort, low quality",
         .clip = Clip::ZOOM,
         .effort = 9,
         .quality = 40},
        {.name = "2000000: made for the rate below whose ring holds a full-width key",
         .clip = Clip::ZOOM,
         .rate = 2000000},
        {.name = "200000 at 10 frames/s", .clip = Clip::ZOOM, .rate = 200000, .frame_rate = 1000},
        {.name = "80000, 160x96, silent",
         .clip = Clip::CUTS,
         .rate = 80000,
         .sound = false,
         .width = 160,
         .height = 96},
        {.name = "lossless, cuts", .clip = Clip::CUTS, .rate = 0},
        {.name = "lossless, noise", .clip = Clip::NOISE, .rate = 0, .adpcm = true},
        {.name = "lossless, still", .clip = Clip::STILL, .rate = 0, .frames = 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Encoded movie = encode(row);
        const MovieHeader header = parse_movie_header(movie.bytes.data());
        // A lossless movie is made for the drive its worst stretch needs, which its header
        // says unless the ring's blocks could not then hold its largest frames.
        uint32_t drive = header.data_rate;
        if (row.rate != 0) {
            // A rate whose ring is poorer than that of a lower one is lowered.
            EXPECT_EQ(header.data_rate, row.rate == 2000000 ? 393210 : row.rate);
            expect_runs_within_rate(record_lengths(movie.bytes), header.data_rate, row.frame_rate);
        } else {
            drive = std::max(
                drive, static_cast<uint32_t>(movie.summary.lowest_rate / codec::DRIVE_MARGIN) + 1);
        }
        const Played played = play_on_drive(movie.bytes, drive);
        EXPECT_EQ(played.exit, EXIT_OK);
        EXPECT_EQ(played.late, 0);
        EXPECT_EQ(played.underruns, 0u);
        if (row.sound) {
            // Every frame's sound but the last one's, which stops as its picture is shown.
            const uint64_t frame = 22050 * 100 / row.frame_rate;
            EXPECT_GE(played.heard, (row.frames - 1) * frame);
        }
    }
}

// A movie made for a double-speed drive runs dry on a single-speed one.
TEST_F(DriveRate, ASlowerDriveStarves) {
    const Encoded movie = encode({.name = "double", .clip = Clip::NOISE});
    EXPECT_GT(play_on_drive(movie.bytes, codec::SINGLE_SPEED_RATE).late, 0);
}

}  // namespace
}  // namespace qivo
