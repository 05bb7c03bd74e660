#include "codec/palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qivo::codec {

namespace {

constexpr int HISTOGRAM_BITS = 5;
constexpr int HISTOGRAM_SIDE = 1 << HISTOGRAM_BITS;
constexpr int FREE_COLOURS = 256 - PANEL_COLOUR_COUNT;
constexpr int REFINE_PASSES = 5;

struct Bin {
    double count = 0;
    double r = 0, g = 0, b = 0;  // sums
};

struct Colour {
    double r, g, b;
};

double distance2(const Colour& a, const Colour& b) {
    const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

struct Box {
    std::vector<int> bins;  // indices into the list of used bins
    double weight = 0;
    double spread = 0;  // weight times the widest channel range: how much splitting it gains
    int channel = 0;
};

void measure(Box& box, const std::vector<Colour>& means, const std::vector<double>& weights) {
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    box.weight = 0;
    for (const int i : box.bins) {
        const double c[3] = {means[i].r, means[i].g, means[i].b};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
        box.weight += weights[i];
    }
    box.channel = 0;
    for (int k = 1; k < 3; ++k) {
        if (hi[k] - lo[k] > hi[box.channel] - lo[box.channel]) {
            box.channel = k;
        }
    }
    const double range = box.bins.size() < 2 ? 0 : hi[box.channel] - lo[box.channel];
    box.spread = range * std::sqrt(box.weight);
}

double channel_of(const Colour& c, int channel) {
    return channel == 0 ? c.r : channel == 1 ? c.g : c.b;
}

int nearest_of(const std::vector<Colour>& centres, const Colour& c) {
    int best = 0;
    double best_d = std::numeric_limits<double>::max();
    for (size_t k = 0; k < centres.size(); ++k) {
        const double d = distance2(centres[k], c);
        if (d < best_d) {
            best_d = d;
            best = static_cast<int>(k);
        }
    }
    return best;
}

constexpr int BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
constexpr int DITHER_AMPLITUDE = 20;  // 8-bit steps from the darkest to the lightest offset

}  // namespace

void put_panel_colours(Palette& palette) {
    for (int i = 0; i < PANEL_COLOUR_COUNT; ++i) {
        for (int k = 0; k < 3; ++k) {
            palette[i * 3 + k] = PANEL_COLOURS[i][k];
        }
    }
}

Palette make_palette(std::span<const RgbPicture* const> pictures) {
    std::vector<Bin> histogram(HISTOGRAM_SIDE * HISTOGRAM_SIDE * HISTOGRAM_SIDE);
    for (const RgbPicture* picture : pictures) {
        const uint8_t* p = picture->pixels.data();
        const size_t count = static_cast<size_t>(picture->width) * picture->height;
        for (size_t i = 0; i < count; ++i, p += 3) {
            const int index = ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3);
            Bin& bin = histogram[index];
            bin.count += 1;
            bin.r += p[0];
            bin.g += p[1];
            bin.b += p[2];
        }
    }
    std::vector<Colour> means;
    std::vector<double> weights;
    for (const Bin& bin : histogram) {
        if (bin.count > 0) {
            means.push_back({bin.r / bin.count, bin.g / bin.count, bin.b / bin.count});
            weights.push_back(bin.count);
        }
    }

    Palette palette{};
    put_panel_colours(palette);
    std::vector<Colour> centres;
    centres.reserve(PANEL_COLOUR_COUNT);
    for (int i = 0; i < PANEL_COLOUR_COUNT; ++i) {
        centres.push_back({static_cast<double>(from_dac(PANEL_COLOURS[i][0])),
                           static_cast<double>(from_dac(PANEL_COLOURS[i][1])),
                           static_cast<double>(from_dac(PANEL_COLOURS[i][2]))});
    }
    if (means.empty()) {
        return palette;
    }

    // Median cut: split the box that gains most at the weighted median of its widest channel.
    std::vector<Box> boxes(1);
    for (size_t i = 0; i < means.size(); ++i) {
        boxes[0].bins.push_back(static_cast<int>(i));
    }
    measure(boxes[0], means, weights);
    while (static_cast<int>(boxes.size()) < FREE_COLOURS) {
        size_t pick = 0;
        for (size_t k = 1; k < boxes.size(); ++k) {
            if (boxes[k].spread > boxes[pick].spread) {
                pick = k;
            }
        }
        Box& box = boxes[pick];
        if (box.spread <= 0) {
            break;
        }
        const int channel = box.channel;
        std::sort(box.bins.begin(), box.bins.end(), [&](int a, int b) {
            return channel_of(means[a], channel) < channel_of(means[b], channel);
        });
        double half = 0;
        size_t cut = 0;
        while (cut + 1 < box.bins.size() && half + weights[box.bins[cut]] < box.weight / 2) {
            half += weights[box.bins[cut]];
            ++cut;
        }
        cut = std::max<size_t>(cut, 1);
        Box upper;
        upper.bins.assign(box.bins.begin() + static_cast<std::ptrdiff_t>(cut), box.bins.end());
        box.bins.resize(cut);
        measure(box, means, weights);
        measure(upper, means, weights);
        boxes.push_back(std::move(upper));
    }
    for (const Box& box : boxes) {
        Colour sum{0, 0, 0};
        for (const int i : box.bins) {
            sum.r += means[i].r * weights[i];
            sum.g += means[i].g * weights[i];
            sum.b += means[i].b * weights[i];
        }
        centres.push_back({sum.r / box.weight, sum.g / box.weight, sum.b / box.weight});
    }

    // k-means over the histogram; the panel colours take part but stay where they are.
    std::vector<int> owner(means.size());
    for (int pass = 0; pass < REFINE_PASSES; ++pass) {
        std::vector<Colour> sums(centres.size(), Colour{0, 0, 0});
        std::vector<double> totals(centres.size(), 0);
        for (size_t i = 0; i < means.size(); ++i) {
            owner[i] = nearest_of(centres, means[i]);
            sums[owner[i]].r += means[i].r * weights[i];
            sums[owner[i]].g += means[i].g * weights[i];
            sums[owner[i]].b += means[i].b * weights[i];
            totals[owner[i]] += weights[i];
        }
        for (size_t k = PANEL_COLOUR_COUNT; k < centres.size(); ++k) {
            if (totals[k] > 0) {
                centres[k] = {sums[k].r / totals[k], sums[k].g / totals[k], sums[k].b / totals[k]};
            }
        }
    }
    for (size_t k = PANEL_COLOUR_COUNT; k < centres.size(); ++k) {
        const double c[3] = {centres[k].r, centres[k].g, centres[k].b};
        for (int j = 0; j < 3; ++j) {
            const long v = std::lround(std::clamp(c[j], 0.0, 255.0));
            palette[k * 3 + j] = to_dac(static_cast<uint8_t>(v));
        }
    }
    return palette;
}

PaletteMapper::PaletteMapper(const Palette& palette, bool dither)
    : dither_(dither), cache_(size_t{1} << 18, -1) {
    for (int i = 0; i < 768; ++i) {
        shown_[i] = from_dac(palette[i]);
    }
}

uint8_t PaletteMapper::nearest(uint8_t r, uint8_t g, uint8_t b) {
    // The lookup is by the colour the DAC could show at best: finer steps never change the
    // answer by more than one DAC step.
    const int key = ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2);
    if (cache_[key] >= 0) {
        return static_cast<uint8_t>(cache_[key]);
    }
    const int cr = from_dac(static_cast<uint8_t>(r >> 2));
    const int cg = from_dac(static_cast<uint8_t>(g >> 2));
    const int cb = from_dac(static_cast<uint8_t>(b >> 2));
    int best = 0;
    int best_d = std::numeric_limits<int>::max();
    for (int i = 0; i < 256; ++i) {
        const int dr = shown_[i * 3] - cr, dg = shown_[i * 3 + 1] - cg, db = shown_[i * 3 + 2] - cb;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    cache_[key] = static_cast<int16_t>(best);
    return static_cast<uint8_t>(best);
}

void PaletteMapper::map(const RgbPicture& picture, uint8_t* indices) {
    const uint8_t* p = picture.pixels.data();
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x, p += 3) {
            if (!dither_) {
                *indices++ = nearest(p[0], p[1], p[2]);
                continue;
            }
            const int offset = (BAYER[y & 3][x & 3] * 2 - 15) * DITHER_AMPLITUDE / 30;
            auto shift = [&](uint8_t v) {
                return static_cast<uint8_t>(std::clamp(v + offset, 0, 255));
            };
            *indices++ = nearest(shift(p[0]), shift(p[1]), shift(p[2]));
        }
    }
}

std::vector<uint8_t> closeness_table(const Palette& palette, double distance) {
    std::vector<uint8_t> table(65536, 0);
    const double limit = distance * distance;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            double d = 0;
            for (int k = 0; k < 3; ++k) {
                const double step = palette[a * 3 + k] - palette[b * 3 + k];
                d += step * step;
            }
            table[a * 256 + b] = d <= limit ? 1 : 0;
        }
    }
    return table;
}

double quality_distance(int quality) {
    return (100.0 - std::clamp(quality, 0, 100)) * 12.0 / 100.0;
}

}  // namespace qivo::codec
