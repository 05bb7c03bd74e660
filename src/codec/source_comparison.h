// How near the pictures a movie shows come to the pictures it was made from: the figures that
// qvo encode reports at its end, measured again from the movie file (qvo info --sources).
#pragma once

#include <cstdint>

#include "codec/movie_walk.h"
#include "codec/picture_quality.h"
#include "codec/picture_source.h"

namespace qivo::codec {

struct SourceComparison {
    PictureQuality quality;        // over the pictures that both have
    uint32_t movie_frames = 0;     // frames the walk gave
    uint32_t source_pictures = 0;  // pictures read from the sources
    bool sources_left = false;     // the sources went on past the movie's last frame
};

// Walks an opened movie to its end beside its sources, each frame against the next source
// picture. The walk's own failure leaves walk.failed() set; the sources' throws InputError.
SourceComparison compare_with_sources(MovieWalk& walk, const PictureSource& sources);

}  // namespace qivo::codec
