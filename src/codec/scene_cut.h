// Where a new scene begins in a run of truecolour pictures: there a key frame with a palette of
// its own pays. Motion is no cut, however fine the pattern that moves.
#pragma once

#include "codec/palette.h"

namespace qivo::codec {

// Whether `after` begins a new scene after `before` (pictures of one size): its colours are
// others (the two colour histograms share less than half their pixels), or the picture seen
// from afar (its 8x8 blocks' mean colours) has changed a great deal and its colours much.
bool is_scene_cut(const RgbPicture& before, const RgbPicture& after);

}  // namespace qivo::codec
