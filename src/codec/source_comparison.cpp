/*
 * Replays a movie and compares each frame it shows with the next source picture, adding each pair
 * into PictureQuality. Frames are still counted after the sources run out. At the end, one more
 * source read tells whether the sources outlast the movie.
 */
#include "codec/source_comparison.h"

#include <optional>
#include <vector>

#include "codec/palette.h"

namespace qivo::codec {

namespace {

// The screen buffer has 320 one-byte pixels a line.
constexpr size_t LINE = 320;

// The movie's rectangle of the screen as the player shows it, red, green and blue bytes.
void shown_picture(const WalkFrame& frame, const PictureLayout& layout, std::vector<uint8_t>& rgb) {
    rgb.resize(size_t{layout.width} * layout.height * 3);
    size_t at = 0;
    for (size_t y = 0; y < layout.height; ++y) {
        // layout.offset is where the movie's rectangle starts in the screen buffer, and each row
        // steps down by a whole screen line.
        const uint8_t* line = frame.picture + layout.offset + y * LINE;
        for (size_t x = 0; x < layout.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Each pixel's index picks three palette bytes, which from_dac turns into 8-bit
                // values.
                rgb[at++] = from_dac((*frame.palette)[line[x] * 3 + c]);
            }
        }
    }
}

}  // namespace

SourceComparison compare_with_sources(MovieWalk& walk, const PictureSource& sources) {
    SourceComparison result;
    std::vector<uint8_t> shown;
    bool sources_ended = false;
    while (const WalkFrame* frame = walk.next()) {
        ++result.movie_frames;
        // Once the sources have ended, none are read again, but frames are still counted.
        if (sources_ended) {
            continue;
        }
        const std::optional<RgbPicture> source = sources();
        if (!source) {
            sources_ended = true;
            continue;
        }
        ++result.source_pictures;
        shown_picture(*frame, walk.layout(), shown);
        result.quality.add(source->pixels, shown, walk.layout().width, walk.layout().height);
    }
    // The extra sources() call runs only when neither side has ended or failed, and it uses up one
    // picture.
    result.sources_left = !sources_ended && !walk.failed() && sources().has_value();
    return result;
}

}  // namespace qivo::codec
