// Where an export puts a movie's frames: a folder of pictures and a sound file, or a video file.
// Each kind takes the frames the walk gives, in order, and makes its output whole only at
// finish(); a sink dropped before that leaves nothing that looks finished.
#pragma once

#include <cstdint>
#include <functional>

#include "codec/movie_walk.h"

namespace qivo::codec {

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Each throws std::runtime_error naming the file and the reason.
    virtual void frame(const WalkFrame& frame) = 0;
    virtual void finish() = 0;
};

// Every frame the walk gives into the sink, then finish(); `progress` hears the frames done so
// far. False, with the sink left unfinished, when the movie cannot be played to its end (the
// walk says why). The sink's own failures pass through.
bool export_walk(MovieWalk& walk, FrameSink& sink,
                 const std::function<void(uint32_t done)>& progress = {});

}  // namespace qivo::codec
