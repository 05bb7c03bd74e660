/*
 * Pulls each frame from the walk into the sink, reporting progress, and finishes the sink only
 * when the walk ended without failure.
 */
#include "codec/frame_sink.h"

namespace qivo::codec {

bool export_walk(MovieWalk& walk, FrameSink& sink,
                 const std::function<void(uint32_t done)>& progress) {
    while (const WalkFrame* frame = walk.next()) {
        sink.frame(*frame);
        if (progress) {
            progress(walk.frames_walked());
        }
    }
    if (walk.failed()) {
        return false;
    }
    sink.finish();
    return true;
}

}  // namespace qivo::codec
