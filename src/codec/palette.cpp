/*
 * Builds a 256-entry palette for a set of pictures and maps pictures onto it. make_palette counts
 * pixels into 5-bit-per-channel bins, each holding the mean colour of its pixels. It keeps the
 * panel colours fixed in the first entries, fills the rest by median cut, refines them by k-means
 * and sorts them dark to light. PaletteMapper compares against the palette's shown colours
 * (from_dac), and it caches, per cell of top-six-bit colours, the few entries that can be nearest.
 * map_dithered chooses plain or ordered-dither mapping per 8x8 block by comparing OkLab errors,
 * and the caller's flag vector carries each block's choice into the next call.
 */
#include "codec/palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace qivo::codec {

namespace {

// The top five bits of each channel pick a histogram bin: 32 levels per channel, 32768 bins in
// all.
constexpr int HISTOGRAM_BITS = 5;
constexpr int FREE_COLOURS = 256 - PANEL_COLOUR_COUNT;
// A fixed number of k-means passes, with no test for convergence.
constexpr int REFINE_PASSES = 16;

// A colour as red, green and blue, 0 to 255 each.
using Colour = std::array<float, 3>;

// Squared distance in 0..255 RGB; only comparisons use it, so no square root is taken.
float distance2(const Colour& x, const Colour& y) {
    const float dr = x[0] - y[0], dg = x[1] - y[1], db = x[2] - y[2];
    return dr * dr + dg * dg + db * db;
}

Colour dac_colour(uint8_t r, uint8_t g, uint8_t b) {
    return {static_cast<float>(from_dac(r)), static_cast<float>(from_dac(g)),
            static_cast<float>(from_dac(b))};
}

// One occupied cell of the colour histogram: how many pixels, and their mean colour.
struct Cell {
    double weight = 0;
    Colour colour{};
};

// A set of histogram cells, held as indices into the cell list, that median cut may split; weight
// is their total pixel count.
struct Box {
    std::vector<int> cells;
    double weight = 0;
    double error = 0;  // weighted squared spread along its widest axis: what a split can gain
    int axis = 0;
};

// The weighted variance per axis, from one pass of sums: spread = Σw·c² − (Σw·c)²/Σw. For example,
// two cells of weight 1 at red 0 and 10 give 100 − 100/2 = 50. A box of one cell, or with no
// weight, gets error 0, so median cut never picks it to split.
void measure(Box& box, const std::vector<Cell>& cells) {
    double weight = 0, sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
    for (const int i : box.cells) {
        const Cell& c = cells[i];
        weight += c.weight;
        for (int k = 0; k < 3; ++k) {
            sum[k] += c.weight * c.colour[k];
            squares[k] += c.weight * c.colour[k] * c.colour[k];
        }
    }
    box.weight = weight;
    box.error = 0;
    box.axis = 0;
    if (box.cells.size() < 2 || weight <= 0) {
        return;
    }
    for (int k = 0; k < 3; ++k) {
        const double spread = squares[k] - sum[k] * sum[k] / weight;
        if (spread > box.error) {
            box.error = spread;
            box.axis = k;
        }
    }
}

// Divides by box.weight as measure last set it. Every box median cut makes has at least one cell,
// and each cell has positive weight, so the divisor is never 0.
Colour mean_of(const Box& box, const std::vector<Cell>& cells) {
    double sum[3] = {0, 0, 0};
    for (const int i : box.cells) {
        for (int k = 0; k < 3; ++k) {
            sum[k] += cells[i].weight * cells[i].colour[k];
        }
    }
    return {static_cast<float>(sum[0] / box.weight), static_cast<float>(sum[1] / box.weight),
            static_cast<float>(sum[2] / box.weight)};
}

// The nearest of a set of colours, found from their order along the grey axis: no colour
// further along that axis than the nearest one found so far is any nearer, so the search stops
// there on each side.
class NearestColour {
public:
    // Holds a reference to centres, so that vector must outlive this object and stay unchanged
    // while it is used; make_palette builds a fresh one on each pass.
    explicit NearestColour(const std::vector<Colour>& centres) : centres_(centres) {
        order_.resize(centres.size());
        std::iota(order_.begin(), order_.end(), 0);
        std::sort(order_.begin(), order_.end(),
                  [&](int a, int b) { return along(centres[a]) < along(centres[b]); });
        positions_.reserve(centres.size());
        for (const int k : order_) {
            positions_.push_back(along(centres[k]));
        }
    }

    // Starts at the first centre whose projection is not below the colour's and walks outward both
    // ways. A side stops once the squared projection gap exceeds the best distance so far, because
    // that gap never exceeds the true distance. On equal distances the lower centre index wins.
    int operator()(const Colour& c) const {
        const float at = along(c);
        const auto start = static_cast<size_t>(
            std::lower_bound(positions_.begin(), positions_.end(), at) - positions_.begin());
        int best = 0;
        float best_d = std::numeric_limits<float>::max();
        auto look = [&](size_t i) {
            const float gap = positions_[i] - at;
            if (gap * gap > best_d) {
                return false;
            }
            const float d = distance2(centres_[order_[i]], c);
            if (d < best_d || (d == best_d && order_[i] < best)) {
                best_d = d;
                best = order_[i];
            }
            return true;
        };
        bool up = start < positions_.size();
        bool down = start > 0;
        // Takes one step up and one down per round; a side ends at its end of the array or when
        // look refuses a centre.
        for (size_t u = start, d = start; up || down;) {
            if (up) {
                up = look(u) && ++u < positions_.size();
            }
            if (down) {
                down = look(d - 1) && --d > 0;
            }
        }
        return best;
    }

private:
    // Projection onto the grey axis (1,1,1): 0.57735 is 1/√3, so the difference between two
    // projections is never more than the distance between the colours.
    static float along(const Colour& c) { return (c[0] + c[1] + c[2]) * 0.57735027f; }

    const std::vector<Colour>& centres_;
    std::vector<int> order_;
    std::vector<float> positions_;
};

// Median cut: split the box whose spread is largest, at the weighted median of its widest axis.
std::vector<Colour> median_cut(const std::vector<Cell>& cells, int count) {
    // Starts from one box that holds every cell.
    std::vector<Box> boxes(1);
    boxes[0].cells.resize(cells.size());
    std::iota(boxes[0].cells.begin(), boxes[0].cells.end(), 0);
    measure(boxes[0], cells);
    // Stops at count boxes, or earlier when no box has any spread left; fewer than count colours
    // can then come back.
    while (static_cast<int>(boxes.size()) < count) {
        size_t pick = 0;
        for (size_t k = 1; k < boxes.size(); ++k) {
            if (boxes[k].error > boxes[pick].error) {
                pick = k;
            }
        }
        Box& box = boxes[pick];
        if (box.error <= 0) {
            break;
        }
        const int axis = box.axis;
        std::sort(box.cells.begin(), box.cells.end(),
                  [&](int a, int b) { return cells[a].colour[axis] < cells[b].colour[axis]; });
        double half = 0;
        size_t cut = 0;
        // Takes cells in axis order while adding the next would stay below half the weight, never
        // taking the last cell. For example, weights 1, 1 and 5 (total 7, half 3.5): 1 < 3.5 and 2
        // < 3.5 are taken, but 2 + 5 is not, so cut = 2 and the upper box holds only the 5.
        while (cut + 1 < box.cells.size() && half + cells[box.cells[cut]].weight < box.weight / 2) {
            half += cells[box.cells[cut]].weight;
            ++cut;
        }
        // When the first cell alone already reaches half, cut is raised to 1, so the lower box is
        // never empty.
        cut = std::max<size_t>(cut, 1);
        Box upper;
        upper.cells.assign(box.cells.begin() + static_cast<std::ptrdiff_t>(cut), box.cells.end());
        box.cells.resize(cut);
        measure(box, cells);
        measure(upper, cells);
        // The reference box is not touched after this point, which matters because push_back may
        // move the boxes.
        boxes.push_back(std::move(upper));
    }
    std::vector<Colour> centres;
    centres.reserve(boxes.size());
    for (const Box& box : boxes) {
        centres.push_back(mean_of(box, cells));
    }
    return centres;
}

// Marks a 6-bit cell whose candidate list has not been built yet.
constexpr uint32_t UNKNOWN_CELL = UINT32_MAX;

// A 4x4 ordered-dither matrix in which each threshold from 0 to 15 appears once.
constexpr int BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
constexpr int DITHER_AMPLITUDE = 16;  // 8-bit steps from the darkest to the lightest offset
// A block changes between plain and dithered only when the other way leaves this share of the
// error seen from a little way off, or less.
constexpr double DITHER_GAIN = 0.5;
// Switching back to plain needs plain error below 0.8 of the pattern error. Between this and
// DITHER_GAIN a block keeps its previous way, so the choice does not flicker from frame to frame.
constexpr double UNDITHER_GAIN = 0.8;

uint8_t shifted(uint8_t v, int offset) {
    return static_cast<uint8_t>(std::clamp(v + offset, 0, 255));
}

Lab dac_lab(uint8_t r, uint8_t g, uint8_t b) {
    return oklab_from_srgb(from_dac(r), from_dac(g), from_dac(b));
}

}  // namespace

void put_panel_colours(Palette& palette) {
    for (int i = 0; i < PANEL_COLOUR_COUNT; ++i) {
        for (int k = 0; k < 3; ++k) {
            palette[i * 3 + k] = PANEL_COLOURS[i][k];
        }
    }
}

// A cache keyed on the top six bits of each channel (2^18 entries), with each entry filled the
// first time it is asked for. Because it is thread_local, each thread fills its own copy without
// locking, and the reference returned stays valid for the thread's life. Colours sharing their top
// bits share one Lab: red 200 and 203 both become 50.
const Lab& pixel_lab(uint8_t r, uint8_t g, uint8_t b) {
    struct Table {
        std::vector<Lab> labs;
        std::vector<uint8_t> known;
    };
    static thread_local Table table{std::vector<Lab>(size_t{1} << 18),
                                    std::vector<uint8_t>(size_t{1} << 18, 0)};
    const int key = ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2);
    if (table.known[key] == 0) {
        table.labs[key] = dac_lab(static_cast<uint8_t>(r >> 2), static_cast<uint8_t>(g >> 2),
                                  static_cast<uint8_t>(b >> 2));
        table.known[key] = 1;
    }
    return table.labs[key];
}

Palette make_palette(std::span<const RgbPicture* const> pictures) {
    constexpr int SIDE = 1 << HISTOGRAM_BITS;
    struct Bin {
        uint32_t count = 0;
        uint64_t r = 0, g = 0, b = 0;
    };
    // 32768 bins. The 64-bit sums keep channel totals from overflowing on large or many pictures.
    std::vector<Bin> histogram(SIDE * SIDE * SIDE);
    for (const RgbPicture* picture : pictures) {
        const uint8_t* p = picture->pixels.data();
        const size_t count = static_cast<size_t>(picture->width) * picture->height;
        // Expects three bytes per pixel and width × height pixels in each picture.
        for (size_t i = 0; i < count; ++i, p += 3) {
            constexpr int DROP = 8 - HISTOGRAM_BITS;
            Bin& bin = histogram[((p[0] >> DROP) << (2 * HISTOGRAM_BITS)) |
                                 ((p[1] >> DROP) << HISTOGRAM_BITS) | (p[2] >> DROP)];
            ++bin.count;
            bin.r += p[0];
            bin.g += p[1];
            bin.b += p[2];
        }
    }
    // Each occupied bin becomes a cell at the mean colour of its pixels rather than at the bin's
    // corner, weighted by its pixel count.
    std::vector<Cell> cells;
    for (const Bin& bin : histogram) {
        if (bin.count > 0) {
            const auto n = static_cast<double>(bin.count);
            cells.push_back({n,
                             {static_cast<float>(static_cast<double>(bin.r) / n),
                              static_cast<float>(static_cast<double>(bin.g) / n),
                              static_cast<float>(static_cast<double>(bin.b) / n)}});
        }
    }

    Palette palette{};
    put_panel_colours(palette);
    std::vector<Colour> centres;
    centres.reserve(PANEL_COLOUR_COUNT + FREE_COLOURS);
    for (int i = 0; i < PANEL_COLOUR_COUNT; ++i) {
        centres.push_back(
            dac_colour(PANEL_COLOURS[i][0], PANEL_COLOURS[i][1], PANEL_COLOURS[i][2]));
    }
    // With no pixels at all, only the panel colours are set and every other entry stays 0.
    if (cells.empty()) {
        return palette;
    }
    // Median cut can return fewer than FREE_COLOURS centres; the palette entries past them stay 0,
    // because the final loop covers only centres.size().
    const std::vector<Colour> cut = median_cut(cells, FREE_COLOURS);
    centres.insert(centres.end(), cut.begin(), cut.end());

    // k-means over the histogram; the panel colours take part but stay where they are.
    for (int pass = 0; pass < REFINE_PASSES; ++pass) {
        std::vector<std::array<double, 4>> sums(centres.size(), {0, 0, 0, 0});
        const NearestColour nearest(centres);
        for (const Cell& cell : cells) {
            // The panel colours are among the candidates, so cells close to them pull no free
            // colour toward themselves.
            auto& s = sums[nearest(cell.colour)];
            for (int k = 0; k < 3; ++k) {
                s[k] += cell.weight * cell.colour[k];
            }
            s[3] += cell.weight;
        }
        // Panel entries are skipped so they never move. A free centre that drew no cells keeps its
        // previous place.
        for (size_t k = PANEL_COLOUR_COUNT; k < centres.size(); ++k) {
            if (sums[k][3] > 0) {
                for (int j = 0; j < 3; ++j) {
                    centres[k][j] = static_cast<float>(sums[k][j] / sums[k][3]);
                }
            }
        }
    }
    // Dark to light, so that neighbouring indices tend to be neighbouring shades.
    std::sort(centres.begin() + PANEL_COLOUR_COUNT, centres.end(),
              [](const Colour& a, const Colour& b) {
                  // Orders by a 2:5:1 weighting of red, green and blue as a measure of brightness.
                  return 2 * a[0] + 5 * a[1] + a[2] < 2 * b[0] + 5 * b[1] + b[2];
              });
    for (size_t k = PANEL_COLOUR_COUNT; k < centres.size(); ++k) {
        for (int j = 0; j < 3; ++j) {
            palette[k * 3 + j] =
                to_dac(static_cast<uint8_t>(std::lround(std::clamp(centres[k][j], 0.0f, 255.0f))));
        }
    }
    return palette;
}

// Keeps the shown colour of each entry both interleaved (shown_) and per channel (channels_), plus
// its OkLab value. The repeat check compares all earlier entries, which is 256²/2 comparisons at
// most.
PaletteMapper::PaletteMapper(const Palette& palette)
    : cells_(size_t{1} << 18, UNKNOWN_CELL), counts_(size_t{1} << 18, 0) {
    for (int i = 0; i < 256; ++i) {
        for (int k = 0; k < 3; ++k) {
            shown_[i * 3 + k] = from_dac(palette[i * 3 + k]);
            channels_[k][i] = shown_[i * 3 + k];
        }
        labs_[i] = dac_lab(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]);
        // An entry that repeats an earlier one is never the nearest: the first is taken.
        repeated_[i] = false;
        for (int j = 0; j < i && !repeated_[i]; ++j) {
            repeated_[i] = std::equal(&palette[i * 3], &palette[i * 3 + 3], &palette[j * 3]);
        }
    }
}

// Chooses by squared RGB distance to the shown colours. The candidates are stored in increasing
// index order and only a strictly smaller distance replaces the best, so ties go to the lower
// index.
uint8_t PaletteMapper::nearest(uint8_t r, uint8_t g, uint8_t b) {
    const int cell = ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2);
    if (cells_[cell] == UNKNOWN_CELL) {
        find_candidates(cell);
    }
    // The cell stores an offset, not a pointer, because candidates_ grows by push_back and may
    // reallocate; the pointer is taken after any growth.
    const uint8_t* candidates = candidates_.data() + cells_[cell];
    const uint32_t count = counts_[cell];
    if (count == 1) {
        return candidates[0];
    }
    uint8_t best = candidates[0];
    int best_d = std::numeric_limits<int>::max();
    for (uint32_t k = 0; k < count; ++k) {
        const int i = candidates[k];
        const int dr = shown_[i * 3] - r, dg = shown_[i * 3 + 1] - g, db = shown_[i * 3 + 2] - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
            best_d = d;
            best = static_cast<uint8_t>(i);
        }
    }
    return best;
}

void PaletteMapper::find_candidates(int cell) {
    // The cell holds the colours whose red, green and blue share their top six bits: a box four
    // steps wide. An entry can be the nearest to some colour in it only if its least distance
    // to the box is no more than the greatest distance of the entry that is nearest at worst.
    const int low[3] = {(cell >> 12) << 2, ((cell >> 6) & 63) << 2, (cell & 63) << 2};
    std::array<int, 256> least{};
    std::array<int, 256> most{};
    for (int k = 0; k < 3; ++k) {
        const int a = low[k];
        const int z = low[k] + 3;
        const std::array<int, 256>& v = channels_[k];
        for (int i = 0; i < 256; ++i) {
            // For example, in a box with red 40..43 and an entry with red 50: inside = 50 − 43 = 7
            // and across = 50 − 40 = 10.
            const int inside = std::max(a - v[i], 0) + std::max(v[i] - z, 0);
            const int across = std::max(v[i] - a, z - v[i]);
            least[i] += inside * inside;
            most[i] += across * across;
        }
    }
    // Every colour in the box lies within bound of the entry with the smallest worst case, so any
    // entry nearer to some colour has least ≤ bound. Since least ≤ most for every entry, the first
    // entry reaching that minimum always qualifies, and the list is never empty.
    const int bound = *std::min_element(most.begin(), most.end());
    // The list's start is recorded before it is appended; counts_ for the cell begins at 0.
    cells_[cell] = static_cast<uint32_t>(candidates_.size());
    for (int i = 0; i < 256; ++i) {
        if (least[i] <= bound && !repeated_[i]) {
            candidates_.push_back(static_cast<uint8_t>(i));
            ++counts_[cell];
        }
    }
}

// indices must have room for width × height bytes.
void PaletteMapper::map(const RgbPicture& picture, uint8_t* indices) {
    const uint8_t* p = picture.pixels.data();
    const size_t count = static_cast<size_t>(picture.width) * picture.height;
    for (size_t i = 0; i < count; ++i, p += 3) {
        indices[i] = nearest(p[0], p[1], p[2]);
    }
}

// Works only on whole 8x8 blocks: widths and heights are divided by 8 with truncation, and pixels
// past the last whole block are not written. resize keeps the existing flags, so passing the same
// vector for successive frames carries each block's plain or dithered choice forward.
void PaletteMapper::map_dithered(const RgbPicture& picture, uint8_t* indices,
                                 std::vector<uint8_t>& dithered) {
    const int width = picture.width;
    const int columns = width / 8;
    const int rows = picture.height / 8;
    dithered.resize(static_cast<size_t>(columns) * rows, 0);
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < columns; ++bx) {
            uint8_t plain[64];
            uint8_t pattern[64];
            // The mean colour of each 4x4 area of the block: as the picture, plainly mapped,
            // and mapped through the pattern.
            Lab wanted[4] = {}, shown_plain[4] = {}, shown_pattern[4] = {};
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const int px = bx * 8 + x, py = by * 8 + y;
                    const uint8_t* c = &picture.pixels[(static_cast<size_t>(py) * width + px) * 3];
                    // Maps threshold t to a signed offset: t = 0 gives −15·16/30 = −8, t = 15
                    // gives +8, and t = 7 gives −16/30, which truncates to 0.
                    const int offset = (BAYER[py & 3][px & 3] * 2 - 15) * DITHER_AMPLITUDE / 30;
                    const int i = y * 8 + x;
                    plain[i] = nearest(c[0], c[1], c[2]);
                    pattern[i] = nearest(shifted(c[0], offset), shifted(c[1], offset),
                                         shifted(c[2], offset));
                    const int area = (y / 4) * 2 + x / 4;
                    const Lab& s = pixel_lab(c[0], c[1], c[2]);
                    const Lab& a = labs_[plain[i]];
                    const Lab& b = labs_[pattern[i]];
                    wanted[area] = {wanted[area].l + s.l, wanted[area].a + s.a,
                                    wanted[area].b + s.b};
                    shown_plain[area] = {shown_plain[area].l + a.l, shown_plain[area].a + a.a,
                                         shown_plain[area].b + a.b};
                    shown_pattern[area] = {shown_pattern[area].l + b.l, shown_pattern[area].a + b.a,
                                           shown_pattern[area].b + b.b};
                }
            }
            // The areas hold sums of 16 Lab values rather than means. Both errors carry the same
            // scale, so the ratio tests below are unaffected.
            float plain_error = 0, pattern_error = 0;
            for (int area = 0; area < 4; ++area) {
                plain_error += lab_distance2(wanted[area], shown_plain[area]);
                pattern_error += lab_distance2(wanted[area], shown_pattern[area]);
            }
            uint8_t& way = dithered[static_cast<size_t>(by) * columns + bx];
            // For example, plain 1.0 and pattern 0.4 turns dithering on, since 0.4 < 0.5. If later
            // the pattern error is 1.0 and the plain error 0.9, the block stays dithered, since
            // 0.9 is not below 0.8.
            if (way == 0 && pattern_error < DITHER_GAIN * plain_error) {
                way = 1;
            } else if (way != 0 && plain_error < UNDITHER_GAIN * pattern_error) {
                way = 0;
            }
            const uint8_t* chosen = way != 0 ? pattern : plain;
            // Copies the chosen block back row by row into picture layout, eight indices per row.
            for (int y = 0; y < 8; ++y) {
                std::memcpy(indices + static_cast<size_t>(by * 8 + y) * width + bx * 8,
                            chosen + y * 8, 8);
            }
        }
    }
}

}  // namespace qivo::codec
