// The inputs with which the fuzz targets found faults, made in code so that they read as what
// they are. The robustness tests replay each through the code that failed, and the fuzz seed
// generator puts each into its target's seed corpus, so that every fuzz run (the short one of
// continuous integration too) starts by replaying them under its sanitizers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/movie_writer.h"
#include "movie/frame_record.h"

namespace qivo::test {

struct FuzzFinding {
    std::string name;
    std::string target;  // the fuzz target whose corpus it joins: "movie", "qvo", ...
    std::vector<uint8_t> input;
};

// A movie whose last record ends the file with an empty picture (its seek index lies in the
// header): `qvo info --stats` indexed the byte just past the file for that picture.
inline std::vector<uint8_t> movie_ending_in_empty_picture(uint8_t last_flags) {
    MovieWriter movie(8, 8);
    movie.add_key_frame(std::vector<uint8_t>(768, 5), std::vector<uint8_t>(64, 9));
    MovieFrame last;
    last.flags = last_flags;
    if ((last_flags & FRAME_KEY) != 0) {
        last.palette.assign(768, 6);
    }
    movie.add_frame(last);
    movie.index_in_header();
    return movie.bytes();
}

inline std::vector<FuzzFinding> fuzz_findings() {
    return {
        {"empty-last-key-picture", "qvo", movie_ending_in_empty_picture(FRAME_KEY)},
        {"empty-last-coded-picture", "qvo", movie_ending_in_empty_picture(0)},
    };
}

}  // namespace qivo::test
