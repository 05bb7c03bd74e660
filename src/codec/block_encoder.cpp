#include "codec/block_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "video/block_decoder.h"

namespace qivo::codec {

namespace {

constexpr int32_t BUFFER_BYTES = 64000;
constexpr int32_t LINE = 320;
constexpr int32_t BLOCK_SPAN = 7 * LINE + 7;  // from a block's first byte to its last
constexpr int BUCKET_BITS = 16;
constexpr int MAX_CHAIN_STEPS = 48;

// Sizes of the codes that do not depend on the pixels.
constexpr size_t COPY_BYTES = 2;
constexpr size_t FILL_BYTES = 2;
constexpr size_t FIVE_BYTES = 5;  // OP_QUARTERS, OP_SHADE, and the cheapest dots or runs
constexpr size_t SQUARES_BYTES = 17;
constexpr size_t RAW_BYTES = 65;

uint64_t load64(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// One bit per byte of x that is nonzero, byte 0 to bit 0.
uint8_t nonzero_bytes(uint64_t x) {
    x |= x >> 4;
    x |= x >> 2;
    x |= x >> 1;
    x &= 0x0101010101010101ULL;
    return static_cast<uint8_t>((x * 0x0102040810204080ULL) >> 56);
}

// The 64 pixels of a block, row after row, taken from a 320-wide buffer.
void gather_block(const uint8_t* source, uint8_t* block) {
    for (int row = 0; row < 8; ++row) {
        std::memcpy(block + row * 8, source + row * LINE, 8);
    }
}

void scatter_block(const uint8_t* block, uint8_t* destination) {
    for (int row = 0; row < 8; ++row) {
        std::memcpy(destination + row * LINE, block + row * 8, 8);
    }
}

uint64_t window_hash_at(const uint8_t* p) {
    // Odd multipliers per row so that equal rows in different places give different sums.
    constexpr uint64_t K[8] = {0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL,
                               0xD6E8FEB86659FD93ULL, 0xFF51AFD7ED558CCDULL, 0xC4CEB9FE1A85EC53ULL,
                               0x94D049BB133111EBULL, 0xBF58476D1CE4E5B9ULL};
    uint64_t h = 0;
    for (int row = 0; row < 8; ++row) {
        h += load64(p + row * LINE) * K[row];
    }
    h ^= h >> 31;
    h *= 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29);
}

int bucket_of(uint64_t hash) {
    return static_cast<int>(hash >> (64 - BUCKET_BITS));
}

// Pixels of the block whose code must carry a literal: bit i set when reference pixel i (in a
// 320-wide buffer) cannot stand for wanted pixel i (64 contiguous bytes).
uint64_t mismatch_mask(const uint8_t* source, const uint8_t* wanted, Closeness closeness) {
    uint64_t mask = 0;
    if (closeness == nullptr) {
        for (int row = 0; row < 8; ++row) {
            const uint64_t x = load64(source + row * LINE) ^ load64(wanted + row * 8);
            mask |= static_cast<uint64_t>(nonzero_bytes(x)) << (row * 8);
        }
        return mask;
    }
    for (int i = 0; i < 64; ++i) {
        const uint8_t shown = source[(i / 8) * LINE + (i % 8)];
        if (closeness[wanted[i] * 256 + shown] == 0) {
            mask |= uint64_t{1} << i;
        }
    }
    return mask;
}

bool close_enough(Closeness closeness, uint8_t wanted, uint8_t shown) {
    return closeness == nullptr ? wanted == shown : closeness[wanted * 256 + shown] != 0;
}

// The run structure of MODE_COPY_RUNS for a mismatch mask: literal runs, with copy runs of one or
// two pixels between them folded into the literal run (a separate copy run costs its count byte
// and the next literal run's count byte, so folding one or two pixels costs no more).
struct LiteralRun {
    int first;
    int end;  // one past the last pixel
};

int gather_literal_runs(uint64_t mask, LiteralRun* runs) {
    int count = 0;
    int i = 0;
    while (i < 64 && (mask >> i) != 0) {
        const int first = i + std::countr_zero(mask >> i);
        int end = first;
        for (;;) {
            const uint64_t rest = end < 64 ? ~(mask >> end) : 0;
            end = end < 64 ? std::min(64, end + std::countr_zero(rest)) : 64;
            if (end >= 64 || (mask >> end) == 0) {
                break;
            }
            const int next = end + std::countr_zero(mask >> end);
            if (next - end > 2) {
                break;
            }
            end = next;
        }
        runs[count++] = {first, end};
        i = end;
    }
    return count;
}

size_t runs_cost(uint64_t mask) {
    LiteralRun runs[64];
    const int count = gather_literal_runs(mask, runs);
    size_t cost = 3;
    for (int k = 0; k < count; ++k) {
        cost += 1 + static_cast<size_t>(runs[k].end - runs[k].first);
        if (runs[k].end < 64) {
            cost += 1;  // the copy run after it
        }
    }
    return cost;
}

size_t dots_cost(uint64_t mask) {
    return 3 + 2 * static_cast<size_t>(std::popcount(mask));
}

void put_copy_head(std::vector<uint8_t>& out, uint8_t mode, int32_t offset) {
    const uint16_t raw = static_cast<uint16_t>(offset & 0x3FFF);
    out.push_back(static_cast<uint8_t>(mode | (raw >> 8)));
    out.push_back(static_cast<uint8_t>(raw & 0xFF));
}

// A single colour that can stand for every pixel listed, or -1.
int common_colour(const uint8_t* block, const int* pixels, int count, Closeness closeness) {
    if (closeness == nullptr) {
        const uint8_t first = block[pixels[0]];
        for (int k = 1; k < count; ++k) {
            if (block[pixels[k]] != first) {
                return -1;
            }
        }
        return first;
    }
    // Any pixel of the group may be the one that stands for the others; try each distinct one.
    for (int c = 0; c < count; ++c) {
        const uint8_t colour = block[pixels[c]];
        bool seen = false;
        for (int k = 0; k < c && !seen; ++k) {
            seen = block[pixels[k]] == colour;
        }
        if (seen) {
            continue;
        }
        bool fits = true;
        for (int k = 0; k < count && fits; ++k) {
            fits = close_enough(closeness, block[pixels[k]], colour);
        }
        if (fits) {
            return colour;
        }
    }
    return -1;
}

struct PixelGroups {
    int whole[64];
    int quarter[4][16];
    int square[16][4];
    PixelGroups() {
        for (int i = 0; i < 64; ++i) {
            const int row = i / 8;
            const int column = i % 8;
            whole[i] = i;
            const int q = (row / 4) * 2 + column / 4;
            quarter[q][(row % 4) * 4 + column % 4] = i;
            const int s = (row / 2) * 4 + column / 2;
            square[s][(row % 2) * 2 + column % 2] = i;
        }
    }
};

const PixelGroups& pixel_groups() {
    static const PixelGroups groups;
    return groups;
}

// The delta that OP_SHADE needs to turn the source block into the wanted one, if one exists.
bool find_shade(const uint8_t* source, const uint8_t* wanted, Closeness closeness, int16_t& delta) {
    // Take the delta from a pixel that the clamping cannot have touched.
    int anchor = -1;
    for (int i = 0; i < 64 && anchor < 0; ++i) {
        if (wanted[i] != 0 && wanted[i] != 255) {
            anchor = i;
        }
    }
    if (anchor < 0) {
        return false;
    }
    const int t = wanted[anchor] - source[(anchor / 8) * LINE + anchor % 8];
    if (t == 0) {
        return false;  // a plain copy, or dots, does it at least as well
    }
    for (int i = 0; i < 64; ++i) {
        const int s = std::clamp(source[(i / 8) * LINE + i % 8] + t, 0, 255);
        if (!close_enough(closeness, wanted[i], static_cast<uint8_t>(s))) {
            return false;
        }
    }
    delta = static_cast<int16_t>(t);
    return true;
}

}  // namespace

BlockCodeCounts& BlockCodeCounts::operator+=(const BlockCodeCounts& other) {
    copy += other.copy;
    dots += other.dots;
    runs += other.runs;
    fill += other.fill;
    shade += other.shade;
    quarters += other.quarters;
    squares += other.squares;
    raw += other.raw;
    undefined += other.undefined;
    return *this;
}

BlockEncoder::BlockEncoder(const PictureLayout& layout, const BlockEncoderSettings& settings)
    : layout_(layout), settings_(settings) {
    if (layout.width == 0 || layout.height == 0 || layout.width % 8 != 0 ||
        layout.height % 8 != 0 || layout.width > 320 || layout.height > 200) {
        throw std::invalid_argument("picture size must be a multiple of 8, at most 320x200");
    }
    first_source_ = layout.offset;
    last_source_ = layout.offset + (layout.height - 1) * LINE + layout.width - 1 - BLOCK_SPAN;
    const size_t blocks = static_cast<size_t>(layout.block_cols) * layout.block_rows;
    previous_offsets_.assign(blocks, 0);
    current_offsets_.assign(blocks, 0);
    bucket_head_.assign(size_t{1} << BUCKET_BITS, -1);
    chain_next_.assign(BUFFER_BYTES, -1);
    window_hash_.assign(BUFFER_BYTES, 0);
}

bool BlockEncoder::source_fits(int32_t block_start, int32_t offset) const {
    if (offset < MIN_BLOCK_OFFSET || offset > MAX_BLOCK_OFFSET) {
        return false;
    }
    const int32_t source = block_start + offset;
    if (source < first_source_ || source > last_source_) {
        return false;
    }
    if (layout_.width == 320) {
        return true;  // lines follow one another inside the rectangle
    }
    const int32_t x = source % LINE;
    return x >= layout_.left && x + 8 <= layout_.left + layout_.width;
}

void BlockEncoder::build_window_hash(const uint8_t* reference) {
    std::fill(bucket_head_.begin(), bucket_head_.end(), -1);
    for (int32_t s = last_source_; s >= first_source_; --s) {
        if (layout_.width != 320) {
            const int32_t x = s % LINE;
            if (x < layout_.left || x + 8 > layout_.left + layout_.width) {
                continue;
            }
        }
        const uint64_t h = window_hash_at(reference + s);
        window_hash_[s] = h;
        const int bucket = bucket_of(h);
        // Walking down means each chain lists positions from the lowest up.
        chain_next_[s] = bucket_head_[bucket];
        bucket_head_[bucket] = s;
    }
    hash_ready_ = true;
}

int32_t BlockEncoder::find_exact_copy(const uint8_t* reference, const uint8_t* target,
                                      int32_t block_start) {
    if (!hash_ready_) {
        build_window_hash(reference);
    }
    const uint64_t h = window_hash_at(target + block_start);
    const int32_t low = std::max(first_source_, block_start + MIN_BLOCK_OFFSET);
    const int32_t high = std::min(last_source_, block_start + MAX_BLOCK_OFFSET);
    int steps = 0;
    for (int32_t s = bucket_head_[bucket_of(h)]; s >= 0 && steps < MAX_CHAIN_STEPS;
         s = chain_next_[s], ++steps) {
        if (s > high) {
            break;
        }
        if (s < low || window_hash_[s] != h) {
            continue;
        }
        bool same = true;
        for (int row = 0; row < 8 && same; ++row) {
            same =
                std::memcmp(reference + s + row * LINE, target + block_start + row * LINE, 8) == 0;
        }
        if (same && source_fits(block_start, s - block_start)) {
            return s - block_start;
        }
    }
    return INT32_MIN;
}

void BlockEncoder::gather_predictions(int block_index, std::span<const int32_t> hints,
                                      std::vector<int32_t>& offsets) const {
    offsets.clear();
    auto add = [&](int32_t offset) {
        if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end()) {
            offsets.push_back(offset);
        }
    };
    add(0);
    for (const int32_t hint : hints) {
        add(hint);
    }
    const int column = block_index % layout_.block_cols;
    if (column > 0) {
        add(current_offsets_[block_index - 1]);
    }
    if (block_index >= layout_.block_cols) {
        add(current_offsets_[block_index - layout_.block_cols]);
    }
    add(previous_offsets_[block_index]);
    for (int k = 0; k < global_count_; ++k) {
        add(global_offsets_[k]);
    }
}

size_t BlockEncoder::encode(const uint8_t* reference, const uint8_t* target,
                            std::vector<uint8_t>& out, uint8_t* decoded,
                            std::span<const int32_t> hints) {
    const size_t start_size = out.size();
    const Closeness closeness = settings_.closeness;
    const PixelGroups& groups = pixel_groups();
    hash_ready_ = false;
    last_counts_ = {};
    std::vector<int32_t> predictions;
    predictions.reserve(16 + hints.size());

    int block_index = 0;
    for (int r = 0; r < layout_.block_rows; ++r) {
        for (int c = 0; c < layout_.block_cols; ++c, ++block_index) {
            const int32_t start = layout_.offset + r * 8 * LINE + c * 8;
            uint8_t wanted[64];
            gather_block(target + start, wanted);
            uint8_t shown[64];
            current_offsets_[block_index] = 0;
            gather_predictions(block_index, hints, predictions);

            // Two bytes: a copy that needs no literal, or a fill.
            int32_t copy_offset = INT32_MIN;
            for (const int32_t d : predictions) {
                if (source_fits(start, d) &&
                    mismatch_mask(reference + start + d, wanted, closeness) == 0) {
                    copy_offset = d;
                    break;
                }
            }
            int fill = -1;
            if (copy_offset == INT32_MIN) {
                fill = common_colour(wanted, groups.whole, 64, closeness);
            }
            if (copy_offset == INT32_MIN && fill < 0 && settings_.exhaustive_copy_search) {
                copy_offset = find_exact_copy(reference, target, start);
            }
            if (copy_offset != INT32_MIN) {
                put_copy_head(out, MODE_COPY, copy_offset);
                gather_block(reference + start + copy_offset, shown);
                current_offsets_[block_index] = copy_offset;
                ++last_counts_.copy;
                scatter_block(shown, decoded + start);
                continue;
            }
            if (fill >= 0) {
                out.push_back(OP_FILL);
                out.push_back(static_cast<uint8_t>(fill));
                std::memset(shown, fill, 64);
                ++last_counts_.fill;
                scatter_block(shown, decoded + start);
                continue;
            }

            // Five bytes: quarters, or a shaded copy.
            int quarter[4];
            bool quarters = true;
            for (int q = 0; q < 4 && quarters; ++q) {
                quarter[q] = common_colour(wanted, groups.quarter[q], 16, closeness);
                quarters = quarter[q] >= 0;
            }
            if (quarters) {
                out.push_back(OP_QUARTERS);
                for (int q = 0; q < 4; ++q) {
                    out.push_back(static_cast<uint8_t>(quarter[q]));
                    for (int k = 0; k < 16; ++k) {
                        shown[groups.quarter[q][k]] = static_cast<uint8_t>(quarter[q]);
                    }
                }
                ++last_counts_.quarters;
                scatter_block(shown, decoded + start);
                continue;
            }
            bool shaded = false;
            for (const int32_t d : predictions) {
                int16_t delta = 0;
                if (source_fits(start, d) &&
                    find_shade(reference + start + d, wanted, closeness, delta)) {
                    const uint16_t raw = static_cast<uint16_t>(d & 0x3FFF);
                    const uint16_t word = static_cast<uint16_t>(delta);
                    out.insert(
                        out.end(),
                        {OP_SHADE, static_cast<uint8_t>(raw >> 8), static_cast<uint8_t>(raw & 0xFF),
                         static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)});
                    for (int i = 0; i < 64; ++i) {
                        shown[i] = static_cast<uint8_t>(std::clamp(
                            reference[start + d + (i / 8) * LINE + i % 8] + delta, 0, 255));
                    }
                    current_offsets_[block_index] = d;
                    ++last_counts_.shade;
                    shaded = true;
                    break;
                }
            }
            if (shaded) {
                scatter_block(shown, decoded + start);
                continue;
            }

            // Copies with literals against the best reference found.
            int32_t best_offset = INT32_MIN;
            uint64_t best_mask = 0;
            size_t best_cost = SIZE_MAX;
            auto consider = [&](int32_t d) {
                if (!source_fits(start, d)) {
                    return;
                }
                const uint64_t mask = mismatch_mask(reference + start + d, wanted, closeness);
                const size_t cost = std::min(dots_cost(mask), runs_cost(mask));
                if (cost < best_cost) {
                    best_cost = cost;
                    best_offset = d;
                    best_mask = mask;
                }
            };
            for (const int32_t d : predictions) {
                consider(d);
            }
            if (best_cost > FIVE_BYTES && settings_.search_radius > 0) {
                // Search around the best prediction; offsets are dy * 320 + dx with |dx| < 160.
                const int32_t centre = best_offset == INT32_MIN ? 0 : best_offset;
                int centre_dy = (centre + 160 * (centre >= 0 ? 1 : -1)) / LINE;
                int centre_dx = centre - centre_dy * LINE;
                const int radius = settings_.search_radius;
                for (int dy = -radius; dy <= radius && best_cost > FIVE_BYTES; ++dy) {
                    for (int dx = -radius; dx <= radius && best_cost > FIVE_BYTES; ++dx) {
                        consider(picture_offset(centre_dx + dx, centre_dy + dy));
                    }
                }
            }

            const size_t squares_cost = SQUARES_BYTES;
            int square[16];
            bool squares = best_cost > squares_cost;
            for (int s = 0; s < 16 && squares; ++s) {
                square[s] = common_colour(wanted, groups.square[s], 4, closeness);
                squares = square[s] >= 0;
            }
            if (squares) {
                out.push_back(OP_SQUARES);
                for (int s = 0; s < 16; ++s) {
                    out.push_back(static_cast<uint8_t>(square[s]));
                    for (int k = 0; k < 4; ++k) {
                        shown[groups.square[s][k]] = static_cast<uint8_t>(square[s]);
                    }
                }
                ++last_counts_.squares;
                scatter_block(shown, decoded + start);
                continue;
            }
            if (best_cost >= RAW_BYTES) {
                out.push_back(OP_RAW);
                out.insert(out.end(), wanted, wanted + 64);
                ++last_counts_.raw;
                scatter_block(wanted, decoded + start);
                continue;
            }

            const uint8_t* source = reference + start + best_offset;
            gather_block(source, shown);
            for (int i = 0; i < 64; ++i) {
                if ((best_mask >> i) & 1) {
                    shown[i] = wanted[i];
                }
            }
            current_offsets_[block_index] = best_offset;
            if (dots_cost(best_mask) <= runs_cost(best_mask)) {
                put_copy_head(out, MODE_COPY_DOTS, best_offset);
                int i = std::countr_zero(best_mask);
                out.push_back(static_cast<uint8_t>(i));
                while (i < 64) {
                    const uint64_t later = i < 63 ? best_mask >> (i + 1) : 0;
                    const int next = later != 0 ? i + 1 + std::countr_zero(later) : 64;
                    out.push_back(wanted[i]);
                    out.push_back(static_cast<uint8_t>(next - i - 1));
                    i = next;
                }
                ++last_counts_.dots;
            } else {
                put_copy_head(out, MODE_COPY_RUNS, best_offset);
                LiteralRun runs[64];
                const int count = gather_literal_runs(best_mask, runs);
                out.push_back(static_cast<uint8_t>(runs[0].first));
                for (int k = 0; k < count; ++k) {
                    out.push_back(static_cast<uint8_t>(runs[k].end - runs[k].first - 1));
                    out.insert(out.end(), wanted + runs[k].first, wanted + runs[k].end);
                    if (runs[k].end < 64) {
                        const int next = k + 1 < count ? runs[k + 1].first : 64;
                        out.push_back(static_cast<uint8_t>(next - runs[k].end - 1));
                    }
                }
                ++last_counts_.runs;
            }
            scatter_block(shown, decoded + start);
        }
    }

    // The offsets most used in this picture are worth trying everywhere in the next one: a
    // scrolling scene moves most of its blocks alike.
    std::swap(previous_offsets_, current_offsets_);
    std::vector<int32_t> moved;
    for (const int32_t d : previous_offsets_) {
        if (d != 0) {
            moved.push_back(d);
        }
    }
    std::sort(moved.begin(), moved.end());
    std::vector<std::pair<int, int32_t>> tally;
    for (size_t i = 0; i < moved.size();) {
        size_t j = i;
        while (j < moved.size() && moved[j] == moved[i]) {
            ++j;
        }
        tally.emplace_back(-static_cast<int>(j - i), moved[i]);
        i = j;
    }
    std::sort(tally.begin(), tally.end());
    global_count_ = static_cast<int>(std::min<size_t>(tally.size(), global_offsets_.size()));
    for (int k = 0; k < global_count_; ++k) {
        global_offsets_[k] = tally[k].second;
    }
    total_counts_ += last_counts_;
    return out.size() - start_size;
}

}  // namespace qivo::codec
