// The demonstration set, made entirely in code: three movies of the demonstration scene at the
// player's three speed classes, two short test movies for the speed test, a play list of the
// three movies, and the control strip's picture. The same build writes the same bytes every time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec/demo_scene.h"
#include "codec/movie_encoder.h"

namespace qivo::codec {

struct DemoMovieSpec {
    const char* name;
    DemoSceneStyle style;
    double seconds;
    bool sound = true;
    bool adpcm = false;
    uint32_t music_seed = 1;
};

// SLOW.QVO, SINGLE.QVO, DOUBLE.QVO, SINGLE.TST and DOUBLE.TST, in that order.
const std::vector<DemoMovieSpec>& demo_movies();

// Makes one movie of the set (without writing it).
MovieWriter make_demo_movie(const DemoMovieSpec& spec, EncodeSummary* summary = nullptr);

struct DemoFile {
    std::string name;
    uint64_t bytes = 0;
    EncodeSummary summary;  // movies only
};

// Writes the whole set into `directory` (created when missing). Throws EncodeError naming the
// file that could not be written. `vcr.pcx` is written when the panel image is part of the build.
std::vector<DemoFile> write_demo_set(const std::filesystem::path& directory);

// The play list's text.
std::string demo_play_list();

}  // namespace qivo::codec
