/*
 * Builds the demonstration set and writes it to disk. make_demo_movie draws each frame of a
 * DemoScene with that frame's music levels and feeds it to a MovieEncoder. It forces a key frame
 * every 30 frames and switches to the night palette at the key frame nearest the middle.
 * write_demo_set makes the directory, then encodes and writes each movie of demo_movies in turn,
 * followed by the play list and the panel picture. It returns each file's name and size, and each
 * failure comes out as an EncodeError naming the path.
 */
#include "codec/demo_set.h"

#include <cmath>
#include <fstream>
#include <system_error>

#include "codec/audio_input.h"
#include "codec/panel_image.h"

namespace qivo::codec {

namespace {

// Hundredths of a frame per second, so this is 15 frames a second.
constexpr uint16_t DEMO_FRAME_RATE = 1500;
constexpr uint32_t DEMO_KEY_INTERVAL = 30;  // two seconds

DemoSceneStyle style(uint16_t width, uint16_t height, uint16_t plasma_width, uint16_t plasma_height,
                     uint32_t seed) {
    DemoSceneStyle s;
    s.width = width;
    s.height = height;
    s.plasma_width = plasma_width;
    s.plasma_height = plasma_height;
    // Matches the key frames forced at t % DEMO_KEY_INTERVAL, so the plasma rests next to them.
    s.key_interval = DEMO_KEY_INTERVAL;
    s.seed = seed;
    return s;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    // Checked after close, so a failure to open, write or flush is caught.
    if (!file) {
        throw EncodeError(path.string() + ": cannot write the file");
    }
}

}  // namespace

const std::vector<DemoMovieSpec>& demo_movies() {
    static const std::vector<DemoMovieSpec> movies = {
        {"SLOW.QVO", style(160, 96, 32, 24, 3), 24.0, true, false, 3},
        {"SINGLE.QVO", style(256, 160, 80, 64, 2), 24.0, true, false, 2},
        {"DOUBLE.QVO", style(320, 200, 160, 96, 1), 24.0, true, true, 1},
        {"SINGLE.TST", style(256, 160, 80, 64, 4), 3.0, true, false, 4},
        {"DOUBLE.TST", style(320, 200, 160, 96, 5), 3.0, true, true, 5},
    };
    return movies;
}

MovieWriter make_demo_movie(const DemoMovieSpec& spec, EncodeSummary* summary) {
    EncodeSettings settings;
    settings.frame_rate = DEMO_FRAME_RATE;
    settings.key_interval = 0;  // the scene places its key frames itself
    settings.data_rate = 0;     // exact: the scenes are drawn in their own palettes
    settings.adpcm = spec.adpcm;
    // The scene tells how it moves, so the predicted offsets are all the search it needs.
    settings.block.search_radius = 0;
    settings.block.exhaustive_copy_search = false;
    // Each movie is drawn for the drives of its speed class: the fewest bytes, so that its
    // worst stretch stays within the class's rate.
    settings.block.favour_fast_decoding = false;

    const DemoScene scene(spec.style);
    // 24 s at 1500 gives 360 frames; the 3 s tests give 45.
    const uint32_t frames =
        static_cast<uint32_t>(std::lround(spec.seconds * DEMO_FRAME_RATE / 100.0));
    const DemoMusic music = make_demo_music(spec.seconds, DEMO_FRAME_RATE, spec.music_seed);
    MovieEncoder encoder(spec.style.width, spec.style.height, settings);
    if (spec.sound) {
        encoder.set_sound(to_player_samples(music.samples, SAMPLE_RATE));
    }
    // Night falls at the key frame nearest the middle.
    const uint32_t night_at = frames / 2 / DEMO_KEY_INTERVAL * DEMO_KEY_INTERVAL;
    const Palette day = scene.palette(false);
    const Palette night = scene.palette(true);
    std::vector<uint8_t> pixels;
    std::vector<int32_t> hints;
    for (uint32_t t = 0; t < frames; ++t) {
        // Clamped to the last level frame in case the music holds fewer level frames than
        // pictures.
        scene.draw(t, music.levels[std::min<size_t>(t, music.levels.size() - 1)], pixels, hints);
        IndexedFrame frame;
        frame.pixels = pixels;
        frame.palette = night_at > 0 && t >= night_at ? &night : &day;
        frame.hints = hints;
        frame.force_key = t % DEMO_KEY_INTERVAL == 0;
        encoder.add_frame(frame);
    }
    return encoder.finish(summary);
}

std::string demo_play_list() {
    return "# QIVO demonstration: the three movies, from the smallest to the largest\r\n"
           "SLOW.QVO\r\n"
           "SINGLE.QVO\r\n"
           "DOUBLE.QVO\r\n";
}

std::vector<DemoFile> write_demo_set(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        throw EncodeError(directory.string() + ": cannot make the directory: " + error.message());
    }
    std::vector<DemoFile> written;
    for (const DemoMovieSpec& spec : demo_movies()) {
        DemoFile file;
        file.name = spec.name;
        const MovieWriter movie = make_demo_movie(spec, &file.summary);
        try {
            movie.write(directory / spec.name);
        } catch (const std::exception& e) {
            throw EncodeError((directory / spec.name).string() + ": " + e.what());
        }
        file.bytes = file.summary.file_bytes;
        written.push_back(file);
    }
    const std::string list = demo_play_list();
    write_file(directory / "DEMO.LST", list);
    // The list is written in binary, so the CRLF text's length is its size on disk.
    written.push_back({"DEMO.LST", list.size(), {}});
    std::string why;
    if (!write_panel_pcx(directory / "vcr.pcx", why)) {
        throw EncodeError((directory / "vcr.pcx").string() + ": " + why);
    }
    written.push_back({"vcr.pcx", std::filesystem::file_size(directory / "vcr.pcx", error), {}});
    return written;
}

}  // namespace qivo::codec
