#include "codec/movie_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/audio_input.h"
#include "codec/movie_stats.h"
#include "movie/movie_header.h"
#include "sound/adpcm.h"
#include "video/block_decoder.h"

namespace qivo::codec {
namespace {

using Picture = std::vector<uint8_t>;  // width * height indices

struct Sequence {
    const char* name;
    uint16_t width, height;
    std::vector<Picture> pictures;
    std::vector<Palette> palettes;  // one per picture
};

Palette ramp_palette(int tint) {
    Palette palette{};
    for (int i = 0; i < 256; ++i) {
        palette[i * 3] = static_cast<uint8_t>(i / 4);
        palette[i * 3 + 1] = static_cast<uint8_t>((i / 4 + tint) % 64);
        palette[i * 3 + 2] = static_cast<uint8_t>(63 - i / 4);
    }
    return palette;
}

// Sequences with motion, fades, fills and noise, each with its own kind of change.
std::vector<Sequence> sequences() {
    std::vector<Sequence> all;
    auto make = [&](const char* name, uint16_t w, uint16_t h, int frames, auto colour,
                    auto palette_of) {
        Sequence s{name, w, h, {}, {}};
        std::mt19937 random(42);
        for (int t = 0; t < frames; ++t) {
            Picture p(size_t{w} * h);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    p[y * w + x] = colour(x, y, t, random);
                }
            }
            s.pictures.push_back(std::move(p));
            s.palettes.push_back(palette_of(t));
        }
        all.push_back(std::move(s));
    };
    auto texture = [](int x, int y) { return (x * 5 + y * 3 + (x * y) % 7) & 0xFF; };
    make(
        "motion", 320, 200, 12,
        [&](int x, int y, int t, std::mt19937&) {
            const int bx = x - 20 - 9 * t, by = y - 60 - 4 * t;
            if (bx >= 0 && bx < 40 && by >= 0 && by < 30) {
                return static_cast<uint8_t>(200 + (bx + by) % 8);  // a moving sprite
            }
            return static_cast<uint8_t>(texture(x + 2 * t, y));  // over a scrolling backdrop
        },
        [](int) { return ramp_palette(0); });
    make(
        "fade", 160, 96, 10,
        [&](int x, int y, int t, std::mt19937&) {
            return static_cast<uint8_t>(std::max(0, texture(x, y) - 12 * t));
        },
        [](int) { return ramp_palette(0); });
    make(
        "fills and palette change", 64, 48, 10,
        [](int x, int y, int t, std::mt19937&) {
            return static_cast<uint8_t>((x / 8 + y / 8 + t) % 3 * 40 + ((x / 4 + t) % 2) * 5);
        },
        [](int t) { return ramp_palette(t < 5 ? 0 : 30); });
    make(
        "noise", 64, 48, 8,
        [&](int x, int y, int t, std::mt19937& random) {
            if (x >= 16 && x < 48 && y >= 8 && y < 40) {
                return static_cast<uint8_t>(random());
            }
            return static_cast<uint8_t>(texture(x, y + t));
        },
        [](int) { return ramp_palette(5); });
    make(
        "doubled pixels", 96, 32, 8,
        [&](int x, int y, int t, std::mt19937&) {
            return static_cast<uint8_t>(texture(x / 2 + t, y));
        },
        [](int) { return ramp_palette(9); });
    return all;
}

// Plays the movie's records as the player's decoding does: each picture and its palette.
struct Played {
    std::vector<Picture> pictures;
    std::vector<Palette> palettes;
};
Played play_back(const MovieWriter& movie, const Sequence& s) {
    const PictureLayout layout = make_picture_layout(s.width, s.height);
    std::vector<uint8_t> front(64000, 0), back(64000, 0);
    Palette palette{};
    ChangeMap map{};
    NoPointer pointer;
    Played played;
    for (uint32_t i = 0; i < movie.frame_total(); ++i) {
        const MovieFrame& record = movie.frame(i);
        if ((record.flags & FRAME_KEY) != 0) {
            const bool half = (record.flags & FRAME_HALF_WIDTH) != 0;
            const size_t line = half ? s.width / 2 : s.width;
            if (record.palette.size() != 768u || record.picture.size() != line * s.height) {
                ADD_FAILURE() << "key frame " << i << " is not a palette and a picture";
                return played;
            }
            std::copy(record.palette.begin(), record.palette.end(), palette.begin());
            for (size_t y = 0; y < s.height; ++y) {
                for (size_t x = 0; x < s.width; ++x) {
                    back[layout.offset + y * 320 + x] =
                        record.picture[y * line + (half ? x / 2 : x)];
                }
            }
        } else {
            const size_t used =
                decode_block_frame(layout, front.data(), record.picture.data(),
                                   record.picture.size(), back.data(), nullptr, map, pointer);
            EXPECT_EQ(used, record.picture.size()) << "frame " << i;
        }
        std::swap(front, back);
        Picture picture(size_t{s.width} * s.height);
        for (size_t y = 0; y < s.height; ++y) {
            std::memcpy(picture.data() + y * s.width, front.data() + layout.offset + y * 320,
                        s.width);
        }
        played.pictures.push_back(std::move(picture));
        played.palettes.push_back(palette);
    }
    return played;
}

// Checks that every picture and palette comes back exactly.
void expect_plays_back(const MovieWriter& movie, const Sequence& s) {
    ASSERT_EQ(movie.frame_total(), s.pictures.size());
    const Played played = play_back(movie, s);
    for (size_t i = 0; i < s.pictures.size(); ++i) {
        ASSERT_EQ(played.palettes[i], s.palettes[i]) << "frame " << i;
        ASSERT_EQ(played.pictures[i], s.pictures[i]) << "frame " << i;
    }
}

// A sequence through the encoder, each picture with its palette (and, if asked, the colours it
// shows as its source).
struct Encoded {
    MovieWriter movie;
    EncodeSummary summary;
    std::vector<std::string> notes;
};
Encoded encode_sequence(const Sequence& s, const EncodeSettings& settings, bool sources = false) {
    MovieEncoder encoder(s.width, s.height, settings);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < s.pictures.size(); ++i) {
        IndexedFrame frame;
        frame.pixels = s.pictures[i];
        frame.palette = &s.palettes[i];
        if (sources) {
            rgb.clear();
            for (const uint8_t index : s.pictures[i]) {
                for (int c = 0; c < 3; ++c) {
                    rgb.push_back(from_dac(s.palettes[i][index * 3 + c]));
                }
            }
            frame.source = rgb;
        }
        encoder.add_frame(frame);
    }
    EncodeSummary summary;
    MovieWriter movie = encoder.finish(&summary);
    return {std::move(movie), summary, encoder.notes()};
}

TEST(MovieEncoder, IndexedPicturesPlayBackExactly) {
    for (const Sequence& s : sequences()) {
        for (const bool half : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (half ? " with half-width keys" : ""));
            EncodeSettings settings;
            settings.data_rate = 0;
            settings.key_width = half ? KeyWidth::HALF : KeyWidth::AUTOMATIC;
            settings.key_interval = 0.4;  // a key frame every 6 frames
            MovieEncoder encoder(s.width, s.height, settings);
            for (size_t i = 0; i < s.pictures.size(); ++i) {
                IndexedFrame frame;
                frame.pixels = s.pictures[i];
                frame.palette = &s.palettes[i];
                encoder.add_frame(frame);
            }
            EncodeSummary summary;
            const MovieWriter movie = encoder.finish(&summary);
            expect_plays_back(movie, s);

            // Keys at frame 0, every 6 frames and at the palette change, each in the index.
            std::vector<uint32_t> keys;
            for (uint32_t i = 0; i < movie.frame_total(); ++i) {
                if ((movie.frame(i).flags & FRAME_KEY) != 0) {
                    keys.push_back(i);
                    const bool pairs = std::string(s.name) == "doubled pixels" ||
                                       std::string(s.name) == "fills and palette change";
                    EXPECT_EQ(pairs, (movie.frame(i).flags & FRAME_HALF_WIDTH) != 0);
                }
            }
            // The interval counts from the last key frame, whatever made it.
            const bool palette_change = std::string(s.name) == "fills and palette change";
            const std::vector<uint32_t> wanted_keys =
                palette_change ? std::vector<uint32_t>{0, 5} : std::vector<uint32_t>{0, 6};
            EXPECT_EQ(keys, wanted_keys);
            const auto index = movie.index_entries();
            ASSERT_EQ(index.size(), keys.size());
            for (size_t k = 0; k < keys.size(); ++k) {
                EXPECT_EQ(index[k].frame_number, keys[k]);
                EXPECT_EQ(index[k].record_offset, movie.record_offset(keys[k]));
            }

            // The header carries the rate of the worst stretch (with the encoder's margin): a
            // drive any slower would be late.
            const MovieHeader header = movie.header();
            std::vector<RecordSize> sizes;
            for (uint32_t i = 0; i < movie.frame_total(); ++i) {
                sizes.push_back({movie.record_length(i), (movie.frame(i).flags & FRAME_KEY) != 0});
            }
            const auto planned = static_cast<uint32_t>(header.data_rate * DRIVE_MARGIN);
            EXPECT_TRUE(reads_in_time(sizes, planned, 1500));
            EXPECT_FALSE(reads_in_time(sizes, planned - 2, 1500));
            EXPECT_EQ(header.frame_rate, 1500);
            EXPECT_EQ(header.sound_mode, 0);

            // The statistics read back from the file agree with the encoder's.
            const MovieStats stats = movie_stats(movie.bytes());
            EXPECT_EQ(stats.problem, "");
            EXPECT_EQ(stats.frames, movie.frame_total());
            EXPECT_EQ(stats.key_frames, summary.key_frames);
            EXPECT_EQ(stats.codes.total(), summary.codes.total());
            EXPECT_EQ(stats.codes.copy, summary.codes.copy);
            EXPECT_EQ(stats.codes.runs, summary.codes.runs);
            EXPECT_EQ(stats.picture_bytes(), summary.picture_bytes);
        }
    }
}

TEST(MovieEncoder, SceneChangeBecomesAKeyFrame) {
    const Palette palette = ramp_palette(0);
    EncodeSettings settings;
    settings.data_rate = 0;
    settings.key_interval = 0;
    MovieEncoder encoder(64, 48, settings);
    std::mt19937 random(1);
    Picture calm(64 * 48, 7), noise(64 * 48);
    for (uint8_t& p : noise) {
        p = static_cast<uint8_t>(random());
    }
    for (const Picture* p : {&calm, &calm, &noise, &noise}) {
        IndexedFrame frame;
        frame.pixels = *p;
        frame.palette = &palette;
        encoder.add_frame(frame);
    }
    const MovieWriter movie = encoder.finish();
    EXPECT_EQ(movie.frame(1).flags, 0);
    EXPECT_EQ(movie.frame(1).picture.size(), 48u * 2);
    EXPECT_EQ(movie.frame(2).flags, FRAME_KEY);  // raw is smaller than 48 raw blocks
    EXPECT_EQ(movie.frame(3).flags, 0);
}

// Sound: each frame takes its share of the track from a running total, so nothing drifts;
// plain blocks carry the samples as they are, ADPCM blocks decode close to them.
TEST(MovieEncoder, SoundIsCutOneBlockPerFrame) {
    struct Case {
        uint16_t frame_rate;
        std::vector<uint32_t> counts;  // the first frames' samples
    };
    for (const Case& c : {Case{1500, {1470, 1470, 1470}}, Case{700, {3150, 3150}},
                          Case{2997, {735, 736, 736, 735}}, Case{1200, {1837, 1838, 1837}}}) {
        for (uint64_t f = 0; f < c.counts.size(); ++f) {
            EXPECT_EQ(frame_sample_count(f, c.frame_rate), c.counts[f]) << c.frame_rate;
        }
        // After 1000 seconds the pictures and the sound still meet to the sample.
        const uint64_t frames = uint64_t{c.frame_rate} * 10;
        EXPECT_EQ(frame_sample_start(frames, c.frame_rate), 1000u * 22050) << c.frame_rate;
    }
    EXPECT_EQ(min_frame_rate_with_sound(), 552u);

    const Palette palette = ramp_palette(0);
    const Picture picture(16 * 8, 3);
    std::vector<uint8_t> samples(22050 / 15 * 3 + 100);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<uint8_t>(
            128 + 100 * std::sin(static_cast<double>(i) * 2 * M_PI * 440 / 22050));
    }
    for (const bool adpcm : {false, true}) {
        EncodeSettings settings;
        settings.adpcm = adpcm;
        MovieEncoder encoder(16, 8, settings);
        encoder.set_sound(samples);
        for (int f = 0; f < 5; ++f) {  // the track covers 3 frames and a bit
            IndexedFrame frame;
            frame.pixels = picture;
            frame.palette = &palette;
            encoder.add_frame(frame);
        }
        const MovieWriter movie = encoder.finish();
        EXPECT_EQ(movie.header().sound_mode, 1);
        EXPECT_EQ(movie.header().adpcm, adpcm ? 1 : 0);
        std::vector<uint8_t> played;
        for (uint32_t f = 0; f < movie.frame_total(); ++f) {
            const std::vector<uint8_t>& block = movie.frame(f).sound;
            if (!adpcm) {
                played.insert(played.end(), block.begin(), block.end());
                continue;
            }
            std::array<uint8_t, SOUND_BUFFER_BYTES> out{};
            const size_t n = decode_adpcm_block(block, out);
            ASSERT_EQ(n, 1470u);
            played.insert(played.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
        }
        ASSERT_EQ(played.size(), 5u * 1470);
        double signal = 0, noise = 0;
        for (size_t i = 0; i < played.size(); ++i) {
            const int wanted = i < samples.size() ? samples[i] : 128;  // silence after the track
            if (!adpcm) {
                ASSERT_EQ(played[i], wanted) << i;
            }
            signal += (wanted - 128.0) * (wanted - 128.0);
            noise += (played[i] - wanted) * static_cast<double>(played[i] - wanted);
        }
        if (adpcm) {
            EXPECT_GT(10 * std::log10(signal / noise), 30.0);
        }
    }
}

// A key frame is of half width where its pixel pairs are alike, even after pictures that came
// out exactly; a fine texture that the frames before it kept well stays whole. So it is whether
// the width is judged from the key picture or tried with the frames around it.
TEST(MovieEncoder, KeyFramesAreOfHalfWidthWherePixelPairsAreAlike) {
    for (const bool tried : {false, true}) {
        for (const Sequence& s : sequences()) {
            const std::string name = s.name;
            if (name != "doubled pixels" && name != "motion") {
                continue;
            }
            SCOPED_TRACE(name + (tried ? ", widths tried" : ""));
            EncodeSettings settings;
            settings.key_interval = 0.4;  // a key frame every 6 frames
            settings.try_key_widths = tried;
            const EncodeSummary summary = encode_sequence(s, settings).summary;
            EXPECT_EQ(summary.key_frames, 2u);
            EXPECT_EQ(summary.half_width_keys, name == "doubled pixels" ? 2u : 0u);
        }
    }
}

// Trying both widths of a key frame codes pictures that are then taken back: the movie written
// is the one the encoder measured, picture for picture.
TEST(MovieEncoder, TriedKeyWidthsLeaveTheMovieAsMeasured) {
    // Noise over a drifting texture: no rate carries it exactly.
    Sequence s{"noise", 320, 200, {}, {}};
    std::mt19937 random(7);
    for (int t = 0; t < 36; ++t) {
        Picture p(size_t{s.width} * s.height);
        for (size_t i = 0; i < p.size(); ++i) {
            const size_t x = i % s.width, y = i / s.width;
            p[i] = static_cast<uint8_t>(((x + t) * 3 + y) % 160 + random() % 64);
        }
        s.pictures.push_back(std::move(p));
        s.palettes.push_back(ramp_palette(0));
    }
    EncodeSettings settings;
    settings.key_interval = 0.5;
    settings.try_key_widths = true;
    const Encoded encoded = encode_sequence(s, settings, true);
    ASSERT_EQ(encoded.movie.frame_total(), s.pictures.size());
    EXPECT_GE(encoded.summary.key_frames, 4u);
    const Played played = play_back(encoded.movie, s);
    PictureQuality quality;
    for (size_t i = 0; i < s.pictures.size(); ++i) {
        std::vector<uint8_t> wanted, shown;
        for (size_t p = 0; p < s.pictures[i].size(); ++p) {
            for (int c = 0; c < 3; ++c) {
                wanted.push_back(from_dac(s.palettes[i][s.pictures[i][p] * 3 + c]));
                shown.push_back(from_dac(played.palettes[i][played.pictures[i][p] * 3 + c]));
            }
        }
        quality.add(wanted, shown, s.width, s.height);
    }
    EXPECT_EQ(quality.psnr(), encoded.summary.quality.psnr());
    EXPECT_EQ(quality.ssim(), encoded.summary.quality.ssim());
}

// A faster drive never gives a worse movie: above some rate the player's ring has too few blocks
// for a full-width key frame beside the frame after it, and the movie is made for the rate below
// that whose ring holds them.
TEST(MovieEncoder, AFasterDriveNeverGivesAWorsePicture) {
    const Sequence s = sequences()[0];  // fine texture: a half-width key frame would blur it
    double last_psnr = 0;
    for (const uint32_t rate : {300000u, 330000u, 400000u, 2000000u}) {
        SCOPED_TRACE(rate);
        EncodeSettings settings;
        settings.data_rate = rate;
        const Encoded encoded = encode_sequence(s, settings, true);
        const MovieWriter& movie = encoded.movie;
        const EncodeSummary& summary = encoded.summary;
        EXPECT_LE(movie.header().data_rate, rate);
        EXPECT_EQ(encoded.notes.empty(), movie.header().data_rate == rate);
        EXPECT_EQ(summary.half_width_keys, 0u);
        EXPECT_GE(summary.quality.psnr(), last_psnr);
        last_psnr = summary.quality.psnr();
    }
}

// Where every block changes alike (the game of life, one cell a pixel), the bytes fall from far
// over a picture's share to far under it within a small step of lambda. No picture may then
// keep much more than its share: the pictures after it would be left short.
TEST(MovieEncoder, PicturesWhoseBlocksAllChangeAlikeKeepNearTheirShare) {
    Sequence s{"life", 320, 200, {}, {}};
    const int w = s.width, h = s.height;
    std::mt19937 random(3);
    Picture cells(size_t{s.width} * s.height);
    for (uint8_t& cell : cells) {
        cell = random() % 2 != 0 ? 255 : 0;
    }
    for (int t = 0; t < 45; ++t) {
        s.pictures.push_back(cells);
        s.palettes.push_back(ramp_palette(0));
        if (t % 3 != 2) {
            continue;  // each generation is held for three frames: lambda falls meanwhile
        }
        Picture next(cells.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int alive = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int at = (y + dy + h) % h * w + (x + dx + w) % w;
                        alive += (dx != 0 || dy != 0) && cells[at] != 0 ? 1 : 0;
                    }
                }
                const bool live = cells[y * w + x] != 0;
                next[y * w + x] = alive == 3 || (live && alive == 2) ? 255 : 0;
            }
        }
        cells = std::move(next);
    }
    EncodeSettings settings;
    settings.data_rate = SINGLE_SPEED_RATE;
    const Encoded encoded = encode_sequence(s, settings);
    // The frames before the second key frame save for it: each has less than a frame's share
    // of the drive. (Those after it, the last, may spend what the still frames saved.)
    const double share = SINGLE_SPEED_RATE / 15.0;
    ASSERT_EQ(encoded.summary.key_frames, 2u);
    for (uint32_t i = 1; (encoded.movie.frame(i).flags & FRAME_KEY) == 0; ++i) {
        EXPECT_LE(encoded.movie.frame(i).picture.size(), 1.1 * share) << "frame " << i;
    }
}

// A cut or damaged file is walked up to the damage, and its rates are those of the records
// before it, however the damage shows.
TEST(MovieEncoder, StatisticsOfADamagedMovieKeepTheRatesOfItsWholeRecords) {
    const Sequence s = sequences()[0];
    EncodeSettings settings;
    settings.data_rate = 0;
    settings.key_interval = 0;
    const MovieWriter movie = encode_sequence(s, settings).movie;
    constexpr uint32_t DAMAGED = 5;
    std::vector<RecordSize> whole;
    for (uint32_t i = 0; i < DAMAGED; ++i) {
        whole.push_back({movie.record_length(i), (movie.frame(i).flags & FRAME_KEY) != 0});
    }
    const size_t at = movie.record_offset(DAMAGED);
    const std::vector<uint8_t> bytes = movie.bytes();
    struct Case {
        const char* problem;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> long_record = bytes;
    long_record[at] = long_record[at + 1] = long_record[at + 2] = 0xFF;  // its length field
    for (const Case& c : {
             Case{"the file ends inside the record", {bytes.begin(), bytes.begin() + at + 2}},
             Case{"does not fit the file",
                  {bytes.begin(), bytes.begin() + at + movie.record_length(DAMAGED) - 1}},
             Case{"does not fit the file", long_record},
         }) {
        SCOPED_TRACE(c.file.size());
        const MovieStats stats = movie_stats(c.file);
        EXPECT_EQ(stats.problem.rfind("frame 5: ", 0), 0u) << stats.problem;
        EXPECT_NE(stats.problem.find(c.problem), std::string::npos) << stats.problem;
        EXPECT_EQ(stats.frames, DAMAGED);
        uint64_t total = 0;
        for (const RecordSize& record : whole) {
            total += record.length;
        }
        EXPECT_DOUBLE_EQ(stats.mean_rate, static_cast<double>(total) * 15.0 / DAMAGED);
        EXPECT_EQ(stats.worst_second, worst_second_bytes(whole, 1500));
        EXPECT_GT(stats.worst_second, 0u);
    }
}

TEST(MovieEncoder, RingFitRefusesWhatThePlayerCannotRead) {
    // Block size 20000: 6 blocks, a ring of 120000 bytes, two records take at most 80000.
    struct Case {
        std::vector<uint32_t> lengths;
        bool fits;
    };
    for (const Case& c : {Case{{20000, 20000, 20000}, true}, Case{{65000, 15000, 20000}, true},
                          Case{{65000, 15001}, false}, Case{{119999}, true}, Case{{120000}, false},
                          Case{{10000, 70001}, false}}) {
        EXPECT_EQ(ring_fit_problem(c.lengths, 20000).empty(), c.fits) << c.lengths.size();
    }
}

}  // namespace
}  // namespace qivo::codec
