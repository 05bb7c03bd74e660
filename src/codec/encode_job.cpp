/*
 * Turns an EncodeJob of PNG frames or a video file into a written movie. run_encode_job checks the
 * quality, encodes through encode_video or encode_pictures, and adds notes. It then writes beside
 * the output and renames the file into place. Indexed frames coded without a data rate keep their
 * own indices and palettes, frame by frame. Every other input goes through encode_truecolour,
 * which gathers pictures into runs that share a palette built from the whole run, each opening
 * with a forced key frame. FrameReader holds every frame to the first one's size.
 */
#include "codec/encode_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <system_error>

#include "codec/audio_input.h"
#include "codec/distortion.h"
#include "codec/picture_source.h"
#include "codec/png_input.h"
#include "codec/scene_cut.h"
#include "codec/video_input.h"
#include "movie/movie_header.h"

namespace qivo::codec {

namespace {

// Pictures sharing one palette when key frames come only at scene changes.
constexpr uint32_t MAX_PALETTE_RUN = 150;

Palette dac_palette(const InputPicture& picture) {
    Palette palette{};
    for (int i = 0; i < 768; ++i) {
        palette[i] = to_dac(picture.palette[i]);
    }
    return palette;
}

// read(0) must come first, because it sets the size later frames are held to. The file list is
// kept by reference, so it must outlive the reader.
class FrameReader {
public:
    explicit FrameReader(const std::vector<std::filesystem::path>& files) : files_(files) {}

    InputPicture read(size_t i) {
        InputPicture picture = read_png(files_[i]);
        if (i == 0) {
            width_ = picture.width;
            height_ = picture.height;
        } else if (picture.width != width_ || picture.height != height_) {
            throw InputError(files_[i].string() + ": picture is " + std::to_string(picture.width) +
                             "x" + std::to_string(picture.height) + ", but the first frame is " +
                             std::to_string(width_) + "x" + std::to_string(height_) +
                             "; every frame must have the same size");
        }
        return picture;
    }

private:
    const std::vector<std::filesystem::path>& files_;
    uint16_t width_ = 0;
    uint16_t height_ = 0;
};

void encode_indexed(const EncodeJob& job, FrameReader& reader, MovieEncoder& encoder,
                    InputPicture first, const EncodeProgress& progress) {
    const uint32_t total = static_cast<uint32_t>(job.frames.size());
    InputPicture picture = std::move(first);
    // Frame 0 is the picture the caller already read, so reader.read is called only from 1 on.
    for (uint32_t i = 0; i < total; ++i) {
        if (i > 0) {
            picture = reader.read(i);
        }
        if (!picture.indexed) {
            throw InputError(job.frames[i].string() +
                             ": a truecolour frame among indexed ones (give all frames the same "
                             "kind)");
        }
        // Each frame carries its own palette and its RGB picture as source; this palette lives
        // until the end of the iteration.
        const Palette palette = dac_palette(picture);
        const RgbPicture source = to_rgb(picture);
        IndexedFrame frame;
        frame.pixels = picture.pixels;
        frame.palette = &palette;
        frame.source = source.pixels;
        encoder.add_frame(frame);
        if (progress) {
            progress(i + 1, total);
        }
    }
}

// Truecolour frames, or indexed ones coded for a rate: runs of frames that share a palette, each
// from a key frame to the next scene change or the key interval, but never shorter than the
// rate can pay for.
// `total` is the pictures expected, for the progress report.
void encode_truecolour(const EncodeJob& job, const PictureSource& source, uint32_t total,
                       MovieEncoder& encoder, const EncodeProgress& progress) {
    const uint32_t shortest = encoder.min_key_distance();
    // key_interval times frames per second, at least 1: 2 at rate 1500 gives 30 pictures. Without
    // a key interval, runs may reach MAX_PALETTE_RUN.
    const uint32_t interval =
        job.settings.key_interval == 0
            ? MAX_PALETTE_RUN
            : std::max<uint32_t>(
                  1, static_cast<uint32_t>(
                         std::lround(job.settings.key_interval * job.settings.frame_rate / 100.0)));
    // A run is never cut before it holds shortest pictures, even when the interval asks for fewer.
    const uint32_t longest = std::max(interval, shortest);
    std::vector<RgbPicture> run;
    std::optional<RgbPicture> next = source();
    std::vector<uint8_t> dithered;
    uint32_t done = 0;
    while (next) {
        run.clear();
        run.push_back(std::move(*next));
        next.reset();
        // The picture that ends a run is kept in next to open the following run. A scene cut
        // counts only once the run holds shortest pictures, so with shortest 10 a cut at the fifth
        // picture is ignored.
        while (std::optional<RgbPicture> picture = source()) {
            if (run.size() >= longest ||
                (run.size() >= shortest && is_scene_cut(run.back(), *picture))) {
                next = std::move(picture);
                break;
            }
            run.push_back(std::move(*picture));
        }
        std::vector<const RgbPicture*> pointers;
        pointers.reserve(run.size());
        for (const RgbPicture& picture : run) {
            pointers.push_back(&picture);
        }
        // The palette is built from every picture of the run, which is why the whole run is held
        // in memory first.
        const Palette palette = make_palette(pointers);
        PaletteMapper mapper(palette);
        // One index buffer serves the whole run, sized from its first picture.
        std::vector<uint8_t> indices(size_t{run[0].width} * run[0].height);
        for (size_t k = 0; k < run.size(); ++k) {
            if (job.dither) {
                mapper.map_dithered(run[k], indices.data(), dithered);
            } else {
                mapper.map(run[k], indices.data());
            }
            IndexedFrame frame;
            frame.pixels = indices;
            frame.palette = &palette;
            frame.force_key = k == 0;
            frame.source = run[k].pixels;
            encoder.add_frame(frame);
            ++done;
            if (progress) {
                // The reported total never falls below done, for sources that yield more pictures
                // than expected.
                progress(done, std::max(done, total));
            }
        }
    }
}

// Finishes the movie and says what the user should know of it. A sound track cut by less than a
// second is the video's own, which ends a little after its last picture.
MovieWriter finish_movie(MovieEncoder& encoder, EncodeReport& report, uint64_t cut_to_tell) {
    MovieWriter writer = encoder.finish(&report.summary);
    report.notes = encoder.notes();
    // sound_cut is compared with cut_to_tell and reported in whole seconds, so a cut of 1.5
    // seconds reads as 1 s. With cut_to_tell at SAMPLE_RATE, only a cut of at least a second is
    // reported.
    if (encoder.sound_cut() >= cut_to_tell && encoder.sound_cut() > 0) {
        report.notes.push_back("the sound runs " +
                               std::to_string(encoder.sound_cut() / SAMPLE_RATE) +
                               " s longer than the pictures; the rest was left out");
    }
    if (report.summary.inexact_frames > 0) {
        report.notes.push_back(std::to_string(report.summary.inexact_frames) +
                               " frames could not be kept exact: two neighbouring frames were "
                               "more than the player's read-ahead ring holds");
    }
    return writer;
}

MovieWriter encode_pictures(const EncodeJob& job, EncodeReport& report,
                            const EncodeProgress& progress) {
    // Checked before read(0), which would index an empty list.
    if (job.frames.empty()) {
        throw InputError("no frames to encode");
    }
    FrameReader reader(job.frames);
    InputPicture first = reader.read(0);
    // One truecolour frame makes the whole movie truecolour: its palettes are then our own.
    bool all_indexed = first.indexed;
    // The loop stops at the first frame that is not indexed.
    if (all_indexed) {
        for (size_t i = 1; i < job.frames.size() && all_indexed; ++i) {
            all_indexed = png_is_indexed(job.frames[i]);
        }
    }
    report.truecolour = !all_indexed;

    EncodeSettings settings = job.settings;
    // Only all-indexed input with no data rate keeps its indices; with a data rate, indexed input
    // also goes through the runs.
    const bool exact_indices = all_indexed && settings.data_rate == 0;
    if (!exact_indices) {
        settings.key_interval = 0;  // the runs of frames place the key frames
    }
    settings.least_lambda = settings.data_rate == 0 ? 0 : quality_lambda(job.quality);
    MovieEncoder encoder(first.width, first.height, settings);
    if (job.audio) {
        encoder.set_sound(read_sound_file(*job.audio));
    }
    if (exact_indices) {
        encode_indexed(job, reader, encoder, std::move(first), progress);
    } else {
        const auto total = static_cast<uint32_t>(job.frames.size());
        std::optional<InputPicture> held = std::move(first);
        uint32_t loaded = 0;
        // Yields the held first picture, then reads files 1 onward, and ends after total. It
        // captures locals by reference, so it is only valid while this block runs.
        const PictureSource source = [&]() -> std::optional<RgbPicture> {
            if (loaded >= total) {
                return std::nullopt;
            }
            const InputPicture picture = loaded == 0 ? std::move(*held) : reader.read(loaded);
            ++loaded;
            return to_rgb(picture);
        };
        encode_truecolour(job, source, total, encoder, progress);
    }
    // A cut_to_tell of 1 reports any sound that outlasts the pictures.
    return finish_movie(encoder, report, 1);
}

// A video file's pictures at the movie's rate, and its own sound unless the job says otherwise.
MovieWriter encode_video(const EncodeJob& job, EncodeReport& report,
                         const EncodeProgress& progress) {
    EncodeSettings settings = job.settings;
    VideoInputOptions options = job.video_options;
    // The video is read at the movie's rate, whatever the options said.
    options.frame_rate = settings.frame_rate;
    VideoInput input(*job.video, options);
    report.truecolour = true;
    settings.key_interval = 0;  // the runs of frames place the key frames
    settings.least_lambda = settings.data_rate == 0 ? 0 : quality_lambda(job.quality);
    MovieEncoder encoder(input.width(), input.height(), settings);
    uint64_t cut_to_tell = 1;
    // A separate sound file takes precedence over the video's own sound.
    if (job.audio) {
        encoder.set_sound(read_sound_file(*job.audio));
    } else if (job.video_sound) {
        if (std::optional<std::vector<uint8_t>> sound = input.sound()) {
            encoder.set_sound(std::move(*sound));
            cut_to_tell = SAMPLE_RATE;
        }
    }
    encode_truecolour(
        job, [&input] { return input.next_picture(); }, input.expected_pictures(), encoder,
        progress);
    // encode_truecolour adds nothing when the source yields no picture, so an empty part is caught
    // here.
    if (encoder.frames() == 0) {
        throw InputError(job.video->string() + ": no pictures in the part asked for");
    }
    return finish_movie(encoder, report, cut_to_tell);
}

std::string rounded(double value, int decimals) {
    char text[32];
    // %.*f takes the decimals from the argument, so 2 gives e.g. 31.47.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

// Effort 0 to 9 becomes the search radius, and any effort above 0 turns on the exhaustive copy
// search; an effort of 12 is clamped to 9.
BlockEncoderSettings effort_settings(int effort) {
    BlockEncoderSettings settings;
    effort = std::clamp(effort, 0, 9);
    settings.search_radius = effort;
    settings.exhaustive_copy_search = effort > 0;
    return settings;
}

void set_effort(EncodeSettings& settings, int effort) {
    settings.block = effort_settings(effort);
    // Compared before clamping, unlike the block settings.
    settings.try_key_widths = effort >= KEY_WIDTH_TRIAL_EFFORT;
}

// Quality 90 gives error 0.01, and 0.0001 * 1048576 / 2 ≈ 52.4. Quality 100 gives 0, and quality 0
// about 5243.
double quality_lambda(int quality) {
    const double error = (100 - std::clamp(quality, 0, 100)) / 1000.0;
    return error * error * DISTORTION_UNIT / 2;
}

std::string report_line(const EncodeSummary& summary) {
    std::string line = std::to_string(summary.frames) + " frames (" +
                       std::to_string(summary.key_frames) + " key, " +
                       std::to_string(summary.half_width_keys) + " of half width), " +
                       std::to_string(summary.file_bytes) + " bytes, " +
                       std::to_string(std::llround(summary.mean_rate)) + " bytes/s, worst second " +
                       std::to_string(summary.worst_second) + " bytes, drive " +
                       std::to_string(summary.data_rate) + " bytes/s";
    // Quality figures appear only when pictures were measured. An infinite PSNR, which identical
    // pictures give, is shown as exact.
    if (summary.quality.pictures() > 0) {
        const double psnr = summary.quality.psnr();
        line += ", PSNR " +
                (std::isfinite(psnr) ? rounded(psnr, 2) + " dB" : std::string("exact")) +
                ", SSIM " + rounded(summary.quality.ssim(), 4);
    }
    return line;
}

EncodeReport run_encode_job(const EncodeJob& job, const EncodeProgress& progress) {
    // Checked before any frame is read.
    if (job.quality < 0 || job.quality > 100) {
        throw EncodeError("--quality must be 0 to 100");
    }
    EncodeReport report;
    MovieWriter writer =
        job.video ? encode_video(job, report, progress) : encode_pictures(job, report, progress);
    // Only a note: the movie is still written.
    if (report.summary.key_frames > INDEX_CAPACITY) {
        report.notes.push_back("the movie has " + std::to_string(report.summary.key_frames) +
                               " key frames; the player seeks only to the first " +
                               std::to_string(INDEX_CAPACITY) +
                               " (a longer --key-interval spreads them over the whole movie)");
    }

    // Write beside the output and move it into place, so that a failure loses nothing.
    std::filesystem::path temporary = job.output;
    // For example, MOVIE.QVO becomes MOVIE.QVO.part.
    temporary += ".part";
    try {
        writer.write(temporary);
    } catch (const std::system_error& error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw EncodeError(job.output.string() +
                          ": cannot write the movie: " + error.code().message());
    }
    std::error_code error;
    // rename replaces an existing output; on failure the .part file is removed so none is left
    // behind.
    std::filesystem::rename(temporary, job.output, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw EncodeError(job.output.string() + ": cannot write the movie: " + error.message());
    }
    return report;
}

}  // namespace qivo::codec
