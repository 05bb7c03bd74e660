#include "codec/block_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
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
constexpr double NEVER = std::numeric_limits<double>::infinity();

// Sizes of the codes that do not depend on the pixels.
constexpr int COPY_BYTES = 2;
constexpr int FILL_BYTES = 2;
constexpr int SHADE_BYTES = 5;
constexpr int QUARTERS_BYTES = 5;
constexpr int SQUARES_BYTES = 17;
constexpr int RAW_BYTES = 65;
constexpr int COPY_HEAD_BYTES = 3;  // dots and runs: opcode, offset, first count
// Exact coding: what decoding a block of dots or runs costs beyond its bytes, counted as bytes.
// Its counts are walked one after another, with branches on them that the processor can seldom
// foresee, where a copy, a fill or a raw block moves its pixels in eight straight rows; on
// varied pictures such a block takes several times as long. So a literal block is taken only
// where it saves more than this over the next best exact code: the movie grows by a few
// percent and decodes a tenth to a quarter faster.
constexpr double LITERAL_DECODE_BYTES = 16;

enum class Code { COPY, DOTS, RUNS, SHADE, FILL, QUARTERS, SQUARES, RAW };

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

// Pixels whose index differs: bit i set when source pixel i (in a 320-wide buffer) is not
// wanted pixel i (64 contiguous bytes).
uint64_t mismatch_mask(const uint8_t* source, const uint8_t* wanted) {
    uint64_t mask = 0;
    for (int row = 0; row < 8; ++row) {
        const uint64_t x = load64(source + row * LINE) ^ load64(wanted + row * 8);
        mask |= static_cast<uint64_t>(nonzero_bytes(x)) << (row * 8);
    }
    return mask;
}

uint8_t source_pixel(const uint8_t* source, int i) {
    return source[(i / 8) * LINE + (i % 8)];
}

// The pixels of the three flat codes: the whole block, its 4x4 quarters and its 2x2 squares, each
// group in the order the code's colour bytes come.
struct PixelGroups {
    uint8_t whole[64];
    uint8_t quarter[4][16];
    uint8_t square[16][4];
    PixelGroups() {
        for (int i = 0; i < 64; ++i) {
            const int row = i / 8;
            const int column = i % 8;
            whole[i] = static_cast<uint8_t>(i);
            const int q = (row / 4) * 2 + column / 4;
            quarter[q][(row % 4) * 4 + column % 4] = static_cast<uint8_t>(i);
            const int s = (row / 2) * 4 + column / 2;
            square[s][(row % 2) * 2 + column % 2] = static_cast<uint8_t>(i);
        }
    }
};

const PixelGroups& pixel_groups() {
    static const PixelGroups groups;
    return groups;
}

void put_copy_head(std::vector<uint8_t>& out, uint8_t mode, int32_t offset) {
    const uint16_t raw = static_cast<uint16_t>(offset & 0x3FFF);
    out.push_back(static_cast<uint8_t>(mode | (raw >> 8)));
    out.push_back(static_cast<uint8_t>(raw & 0xFF));
}

// MODE_COPY_RUNS at its best for these per-pixel copy errors: a literal pixel shows exactly what
// is wanted for one byte, and each change between copying and literals costs a count byte. Two
// states, copying or literal, walked over the 64 pixels; the result is the cost and the pixels
// that go literal.
double best_runs(const uint32_t* errors, double lambda, double literal_cost, uint64_t& literals) {
    double copying = COPY_HEAD_BYTES * lambda + literal_cost;  // the first copy run may be empty
    double literal = NEVER;
    uint64_t came_from_literal_to_copy = 0;  // bit i: pixel i copied after a literal run
    uint64_t came_from_copy_to_literal = 0;  // bit i: pixel i starts a literal run
    for (int i = 0; i < 64; ++i) {
        const double stay_copy = copying + errors[i];
        const double switch_copy = literal + lambda + errors[i];
        const double stay_literal = literal + lambda;
        const double switch_literal = copying + 2 * lambda;
        if (switch_copy < stay_copy) {
            came_from_literal_to_copy |= uint64_t{1} << i;
        }
        if (switch_literal < stay_literal) {
            came_from_copy_to_literal |= uint64_t{1} << i;
        }
        copying = std::min(stay_copy, switch_copy);
        literal = std::min(stay_literal, switch_literal);
    }
    // Walk back from the better end state.
    bool in_literal = literal < copying;
    literals = 0;
    for (int i = 63; i >= 0; --i) {
        if (in_literal) {
            literals |= uint64_t{1} << i;
            in_literal = ((came_from_copy_to_literal >> i) & 1) == 0;
        } else {
            in_literal = ((came_from_literal_to_copy >> i) & 1) != 0;
        }
    }
    return std::min(copying, literal);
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

// One block being coded.
struct BlockEncoder::Block {
    int index = 0;
    int32_t start = 0;  // byte offset of its first pixel in the buffers
    uint8_t wanted[64];
    const uint8_t* reference = nullptr;
    const uint8_t* target = nullptr;
    const Distortion* distortion = nullptr;
    double lambda = 1;
    double literal_cost = 0;  // LITERAL_DECODE_BYTES in cost, for exact coding
};

// The best code found so far for a block.
struct BlockEncoder::Choice {
    double cost = NEVER;  // distortion + lambda * bytes
    uint64_t distortion = 0;
    Code code = Code::RAW;
    int32_t offset = 0;
    uint64_t literals = 0;  // DOTS and RUNS: the pixels shown as literals
    int16_t delta = 0;      // SHADE
    uint8_t colours[16] = {};
};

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

BlockEncoder::~BlockEncoder() = default;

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

namespace {

// A copy from `source` weighed pixel by pixel: the plain copy, and dots that fix the pixels
// whose error is worth more than a dot's two bytes. Stops early, with a cost of NEVER, once
// the dots cannot beat `bound`.
struct CopyWeighing {
    double copy_cost = NEVER;
    double dots_cost = NEVER;
    uint64_t copy_distortion = 0;
    uint64_t dots_distortion = 0;
    uint64_t dots = 0;
};

CopyWeighing weigh_copy(const uint8_t* source, const uint8_t* wanted, const Distortion& distortion,
                        double lambda, double literal_cost, double bound, uint32_t* errors) {
    CopyWeighing w;
    const uint64_t mask = mismatch_mask(source, wanted);
    std::memset(errors, 0, 64 * sizeof(uint32_t));
    const double dot = 2 * lambda;
    double dots_cost = COPY_HEAD_BYTES * lambda + literal_cost;
    uint64_t total = 0;
    for (uint64_t rest = mask; rest != 0; rest &= rest - 1) {
        const int i = std::countr_zero(rest);
        const uint32_t e = distortion(wanted[i], source_pixel(source, i));
        errors[i] = e;
        total += e;
        if (e > dot) {
            dots_cost += dot;
            w.dots |= uint64_t{1} << i;
        } else {
            dots_cost += e;
            w.dots_distortion += e;
        }
        if (dots_cost >= bound && static_cast<double>(total) + COPY_BYTES * lambda >= bound) {
            return CopyWeighing{};
        }
    }
    w.copy_distortion = total;
    w.copy_cost = static_cast<double>(total) + COPY_BYTES * lambda;
    w.dots_cost = w.dots != 0 ? dots_cost : NEVER;
    return w;
}

}  // namespace

void BlockEncoder::search_copies(Block& block, std::span<const int32_t> predictions, Choice& best) {
    uint32_t errors[64];
    uint32_t best_errors[64];
    int32_t best_offset = INT32_MIN;
    auto consider = [&](int32_t d) {
        if (!source_fits(block.start, d)) {
            return;
        }
        const CopyWeighing w =
            weigh_copy(block.reference + block.start + d, block.wanted, *block.distortion,
                       block.lambda, block.literal_cost, best.cost, errors);
        if (w.copy_cost < best.cost) {
            best.cost = w.copy_cost;
            best.code = Code::COPY;
            best.offset = d;
            best.distortion = w.copy_distortion;
        }
        if (w.dots_cost < best.cost) {
            best.cost = w.dots_cost;
            best.code = Code::DOTS;
            best.offset = d;
            best.literals = w.dots;
            best.distortion = w.dots_distortion;
        }
        if (best.offset == d && (best.code == Code::COPY || best.code == Code::DOTS)) {
            best_offset = d;
            std::memcpy(best_errors, errors, sizeof errors);
        }
    };
    const double perfect = COPY_BYTES * block.lambda;
    for (const int32_t d : predictions) {
        consider(d);
        if (best.cost <= perfect) {
            return;
        }
    }
    if (settings_.exhaustive_copy_search) {
        const int32_t d = find_exact_copy(block.reference, block.target, block.start);
        if (d != INT32_MIN) {
            best = Choice{};
            best.cost = perfect;
            best.code = Code::COPY;
            best.offset = d;
            return;
        }
    }
    if (settings_.search_radius > 0 && best.cost > SHADE_BYTES * block.lambda) {
        // Search around the best prediction; offsets are dy * 320 + dx with |dx| < 160.
        const int32_t centre = best_offset == INT32_MIN ? 0 : best_offset;
        const int centre_dy = (centre + 160 * (centre >= 0 ? 1 : -1)) / LINE;
        const int centre_dx = centre - centre_dy * LINE;
        const int radius = settings_.search_radius;
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                consider(picture_offset(centre_dx + dx, centre_dy + dy));
                if (best.cost <= perfect) {
                    return;
                }
            }
        }
    }
    // Runs rather than dots where the fixes come in stretches.
    if (best_offset != INT32_MIN && best.cost > (COPY_HEAD_BYTES + 2) * block.lambda) {
        uint64_t literals = 0;
        const double cost = best_runs(best_errors, block.lambda, block.literal_cost, literals);
        if (cost < best.cost && literals != 0) {
            uint64_t kept = 0;
            for (int i = 0; i < 64; ++i) {
                kept += ((literals >> i) & 1) != 0 ? 0 : best_errors[i];
            }
            best.cost = cost;
            best.code = Code::RUNS;
            best.offset = best_offset;
            best.literals = literals;
            best.distortion = kept;
        }
    }
}

void BlockEncoder::try_shade(Block& block, int32_t offset, Choice& best) const {
    if (!source_fits(block.start, offset) || best.cost <= SHADE_BYTES * block.lambda) {
        return;
    }
    const uint8_t* source = block.reference + block.start + offset;
    // The delta that most pixels need, from a pixel that the clamping cannot have touched.
    int sum = 0;
    int count = 0;
    for (int i = 0; i < 64; ++i) {
        if (block.wanted[i] != 0 && block.wanted[i] != 255) {
            sum += block.wanted[i] - source_pixel(source, i);
            ++count;
        }
    }
    if (count == 0) {
        return;
    }
    const int delta = static_cast<int>(std::lround(static_cast<double>(sum) / count));
    if (delta == 0) {
        return;  // a plain copy does it
    }
    uint64_t total = 0;
    for (int i = 0; i < 64; ++i) {
        const auto shown =
            static_cast<uint8_t>(std::clamp(source_pixel(source, i) + delta, 0, 255));
        total += (*block.distortion)(block.wanted[i], shown);
    }
    const double cost = static_cast<double>(total) + SHADE_BYTES * block.lambda;
    if (cost < best.cost) {
        best.cost = cost;
        best.code = Code::SHADE;
        best.offset = offset;
        best.delta = static_cast<int16_t>(delta);
        best.distortion = total;
    }
}

void BlockEncoder::try_flat_codes(Block& block, Choice& best) const {
    const PixelGroups& groups = pixel_groups();
    const Distortion& distortion = *block.distortion;
    // Each group's colour, and what showing the group in it costs.
    auto colour_of = [&](const uint8_t* pixels, int count, uint64_t& total) {
        const uint8_t colour = distortion.representative(block.wanted, pixels, count);
        for (int k = 0; k < count; ++k) {
            total += distortion(block.wanted[pixels[k]], colour);
        }
        return colour;
    };
    const double lambda = block.lambda;
    if (best.cost > FILL_BYTES * lambda) {
        uint64_t total = 0;
        const uint8_t colour = colour_of(groups.whole, 64, total);
        const double cost = static_cast<double>(total) + FILL_BYTES * lambda;
        if (cost < best.cost) {
            best.cost = cost;
            best.code = Code::FILL;
            best.colours[0] = colour;
            best.distortion = total;
        }
    }
    if (best.cost > QUARTERS_BYTES * lambda) {
        uint64_t total = 0;
        uint8_t colours[4];
        for (int q = 0; q < 4; ++q) {
            colours[q] = colour_of(groups.quarter[q], 16, total);
        }
        const double cost = static_cast<double>(total) + QUARTERS_BYTES * lambda;
        if (cost < best.cost) {
            best.cost = cost;
            best.code = Code::QUARTERS;
            std::memcpy(best.colours, colours, 4);
            best.distortion = total;
        }
    }
    if (best.cost > SQUARES_BYTES * lambda) {
        uint64_t total = 0;
        uint8_t colours[16];
        for (int s = 0; s < 16; ++s) {
            colours[s] = colour_of(groups.square[s], 4, total);
        }
        const double cost = static_cast<double>(total) + SQUARES_BYTES * lambda;
        if (cost < best.cost) {
            best.cost = cost;
            best.code = Code::SQUARES;
            std::memcpy(best.colours, colours, 16);
            best.distortion = total;
        }
    }
    if (best.cost > RAW_BYTES * lambda) {
        best.cost = RAW_BYTES * lambda;
        best.code = Code::RAW;
        best.distortion = 0;
    }
}

void BlockEncoder::choose(Block& block, std::span<const int32_t> predictions, Choice& best) {
    // A block of one index is at its best as a fill, or as a copy from where it stands still:
    // nothing is cheaper and nothing is closer.
    const uint64_t first_row = load64(block.wanted);
    bool flat = (first_row & 0xFF) * 0x0101010101010101ULL == first_row;
    for (int row = 1; row < 8 && flat; ++row) {
        flat = load64(block.wanted + row * 8) == first_row;
    }
    if (flat) {
        best.cost = FILL_BYTES * block.lambda;
        if (mismatch_mask(block.reference + block.start, block.wanted) == 0) {
            best.code = Code::COPY;
            best.offset = 0;
        } else {
            best.code = Code::FILL;
            best.colours[0] = block.wanted[0];
        }
        return;
    }
    search_copies(block, predictions, best);
    if (best.cost <= COPY_BYTES * block.lambda) {
        return;
    }
    try_shade(block, best.offset, best);
    if (best.offset != 0) {
        try_shade(block, 0, best);
    }
    try_flat_codes(block, best);
}

void BlockEncoder::emit(const Block& block, const Choice& choice, std::vector<uint8_t>& out,
                        uint8_t* shown) {
    const PixelGroups& groups = pixel_groups();
    const uint8_t* source = block.reference + block.start + choice.offset;
    switch (choice.code) {
        case Code::COPY:
            put_copy_head(out, MODE_COPY, choice.offset);
            gather_block(source, shown);
            ++pending_counts_.copy;
            return;
        case Code::DOTS: {
            put_copy_head(out, MODE_COPY_DOTS, choice.offset);
            gather_block(source, shown);
            int i = std::countr_zero(choice.literals);
            out.push_back(static_cast<uint8_t>(i));
            while (i < 64) {
                const uint64_t later = i < 63 ? choice.literals >> (i + 1) : 0;
                const int next = later != 0 ? i + 1 + std::countr_zero(later) : 64;
                out.push_back(block.wanted[i]);
                out.push_back(static_cast<uint8_t>(next - i - 1));
                shown[i] = block.wanted[i];
                i = next;
            }
            ++pending_counts_.dots;
            return;
        }
        case Code::RUNS: {
            put_copy_head(out, MODE_COPY_RUNS, choice.offset);
            gather_block(source, shown);
            const uint64_t literals = choice.literals;
            int i = std::countr_zero(literals);
            out.push_back(static_cast<uint8_t>(i));  // the first copy run
            while (i < 64) {
                // A literal run from i, then the copy run after it (if the block goes on).
                const uint64_t after = i < 63 ? ~literals >> (i + 1) : 0;
                const int end = std::min(64, i + 1 + (after != 0 ? std::countr_zero(after) : 64));
                out.push_back(static_cast<uint8_t>(end - i - 1));
                for (int k = i; k < end; ++k) {
                    out.push_back(block.wanted[k]);
                    shown[k] = block.wanted[k];
                }
                if (end >= 64) {
                    break;
                }
                const uint64_t rest = literals >> end;
                const int next = rest != 0 ? end + std::countr_zero(rest) : 64;
                out.push_back(static_cast<uint8_t>(next - end - 1));
                i = next;
            }
            ++pending_counts_.runs;
            return;
        }
        case Code::SHADE: {
            const uint16_t raw = static_cast<uint16_t>(choice.offset & 0x3FFF);
            const uint16_t word = static_cast<uint16_t>(choice.delta);
            out.insert(out.end(),
                       {OP_SHADE, static_cast<uint8_t>(raw >> 8), static_cast<uint8_t>(raw & 0xFF),
                        static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)});
            for (int i = 0; i < 64; ++i) {
                shown[i] = static_cast<uint8_t>(
                    std::clamp(source_pixel(source, i) + choice.delta, 0, 255));
            }
            ++pending_counts_.shade;
            return;
        }
        case Code::FILL:
            out.push_back(OP_FILL);
            out.push_back(choice.colours[0]);
            std::memset(shown, choice.colours[0], 64);
            ++pending_counts_.fill;
            return;
        case Code::QUARTERS:
            out.push_back(OP_QUARTERS);
            for (int q = 0; q < 4; ++q) {
                out.push_back(choice.colours[q]);
                for (const uint8_t i : groups.quarter[q]) {
                    shown[i] = choice.colours[q];
                }
            }
            ++pending_counts_.quarters;
            return;
        case Code::SQUARES:
            out.push_back(OP_SQUARES);
            for (int s = 0; s < 16; ++s) {
                out.push_back(choice.colours[s]);
                for (const uint8_t i : groups.square[s]) {
                    shown[i] = choice.colours[s];
                }
            }
            ++pending_counts_.squares;
            return;
        case Code::RAW:
            out.push_back(OP_RAW);
            out.insert(out.end(), block.wanted, block.wanted + 64);
            std::memcpy(shown, block.wanted, 64);
            ++pending_counts_.raw;
            return;
    }
}

namespace {

// The bytes a choice's block code takes, as emit() writes it.
size_t choice_bytes(Code code, uint64_t literals) {
    switch (code) {
        case Code::COPY:
            return COPY_BYTES;
        case Code::DOTS:
            return COPY_HEAD_BYTES + 2 * static_cast<size_t>(std::popcount(literals));
        case Code::RUNS: {
            // Each literal run is its count and its pixels; a copy run after it takes a count
            // unless the literal run ends the block.
            size_t bytes = COPY_HEAD_BYTES;
            for (int i = 0; i < 64;) {
                if (((literals >> i) & 1) == 0) {
                    ++i;
                    continue;
                }
                const uint64_t after = i < 63 ? ~literals >> (i + 1) : 0;
                const int end = std::min(64, i + 1 + (after != 0 ? std::countr_zero(after) : 64));
                bytes += 1 + static_cast<size_t>(end - i) + (end < 64 ? 1 : 0);
                i = end;
            }
            return bytes;
        }
        case Code::SHADE:
            return SHADE_BYTES;
        case Code::FILL:
            return FILL_BYTES;
        case Code::QUARTERS:
            return QUARTERS_BYTES;
        case Code::SQUARES:
            return SQUARES_BYTES;
        case Code::RAW:
            return RAW_BYTES;
    }
    return RAW_BYTES;
}

// The offset a block's code leaves for its neighbours to try: that of a copy, none otherwise.
int32_t carried_offset(Code code, int32_t offset) {
    return code == Code::COPY || code == Code::DOTS || code == Code::RUNS || code == Code::SHADE
               ? offset
               : 0;
}

}  // namespace

void BlockEncoder::choose_all(const uint8_t* reference, const uint8_t* target,
                              const Distortion& distortion, double lambda,
                              std::span<const int32_t> hints, std::vector<Choice>& choices) {
    hash_ready_ = false;
    std::vector<int32_t> predictions;
    predictions.reserve(16 + hints.size());
    Block block;
    block.reference = reference;
    block.target = target;
    block.distortion = &distortion;
    block.lambda = std::max(lambda, 1e-6);
    choices.assign(static_cast<size_t>(layout_.block_cols) * layout_.block_rows, Choice{});
    block.literal_cost = distortion.is_exact() && settings_.favour_fast_decoding
                             ? LITERAL_DECODE_BYTES * block.lambda
                             : 0;
    for (int r = 0; r < layout_.block_rows; ++r) {
        for (int c = 0; c < layout_.block_cols; ++c) {
            block.index = r * layout_.block_cols + c;
            block.start = layout_.offset + r * 8 * LINE + c * 8;
            gather_block(target + block.start, block.wanted);
            gather_predictions(block.index, hints, predictions);
            Choice& best = choices[static_cast<size_t>(block.index)];
            choose(block, predictions, best);
            current_offsets_[block.index] = carried_offset(best.code, best.offset);
        }
    }
}

CodedPicture BlockEncoder::emit_all(const uint8_t* reference, const uint8_t* target,
                                    std::span<const Choice* const> choices,
                                    std::vector<uint8_t>& out, uint8_t* decoded) {
    const size_t start_size = out.size();
    CodedPicture coded;
    pending_counts_ = {};
    Block block;
    block.reference = reference;
    block.target = target;
    for (int r = 0; r < layout_.block_rows; ++r) {
        for (int c = 0; c < layout_.block_cols; ++c) {
            block.index = r * layout_.block_cols + c;
            block.start = layout_.offset + r * 8 * LINE + c * 8;
            gather_block(target + block.start, block.wanted);
            const Choice& choice = *choices[static_cast<size_t>(block.index)];
            uint8_t shown[64];
            emit(block, choice, out, shown);
            scatter_block(shown, decoded + block.start);
            coded.distortion += choice.distortion;
        }
    }
    coded.bytes = out.size() - start_size;
    return coded;
}

CodedPicture BlockEncoder::encode(const uint8_t* reference, const uint8_t* target,
                                  const Distortion& distortion, double lambda,
                                  std::vector<uint8_t>& out, uint8_t* decoded,
                                  std::span<const int32_t> hints) {
    choose_all(reference, target, distortion, lambda, hints, choices_);
    std::vector<const Choice*> chosen(choices_.size());
    for (size_t b = 0; b < choices_.size(); ++b) {
        chosen[b] = &choices_[b];
    }
    return emit_all(reference, target, chosen, out, decoded);
}

CodedPicture BlockEncoder::encode_within(const uint8_t* reference, const uint8_t* target,
                                         const Distortion& distortion, double lambda,
                                         double cheaper_lambda, size_t budget,
                                         std::vector<uint8_t>& out, uint8_t* decoded,
                                         std::span<const int32_t> hints) {
    choose_all(reference, target, distortion, cheaper_lambda, hints, cheaper_choices_);
    choose_all(reference, target, distortion, lambda, hints, choices_);
    const size_t blocks = choices_.size();
    std::vector<const Choice*> chosen(blocks);
    // Every block starts at its cheaper code; the better codes come in while the bytes last,
    // those that save the most distortion for each byte they add first.
    struct Upgrade {
        size_t block;
        double gain;  // distortion saved
        double cost;  // bytes added
    };
    std::vector<Upgrade> upgrades;
    size_t bytes = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const Choice& cheap = cheaper_choices_[b];
        const Choice& better = choices_[b];
        chosen[b] = &cheap;
        const size_t cheap_bytes = choice_bytes(cheap.code, cheap.literals);
        bytes += cheap_bytes;
        if (better.distortion < cheap.distortion) {
            upgrades.push_back({b, static_cast<double>(cheap.distortion - better.distortion),
                                static_cast<double>(choice_bytes(better.code, better.literals)) -
                                    static_cast<double>(cheap_bytes)});
        }
    }
    std::sort(upgrades.begin(), upgrades.end(), [](const Upgrade& x, const Upgrade& y) {
        // gain / cost, descending, without dividing by a cost of zero or less.
        return x.gain * std::max(y.cost, 1e-9) > y.gain * std::max(x.cost, 1e-9);
    });
    for (const Upgrade& u : upgrades) {
        if (u.cost <= 0 || static_cast<double>(bytes) + u.cost <= static_cast<double>(budget)) {
            chosen[u.block] = &choices_[u.block];
            bytes = static_cast<size_t>(static_cast<double>(bytes) + u.cost);
        }
    }
    // The offsets the neighbours of the next picture are predicted from are those written.
    for (size_t b = 0; b < blocks; ++b) {
        current_offsets_[b] = carried_offset(chosen[b]->code, chosen[b]->offset);
    }
    return emit_all(reference, target, chosen, out, decoded);
}

void BlockEncoder::accept() {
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
    last_counts_ = pending_counts_;
    total_counts_ += pending_counts_;
}

BlockEncoder::Memory BlockEncoder::memory() const {
    return {previous_offsets_, global_offsets_, global_count_, last_counts_, total_counts_};
}

void BlockEncoder::restore(const Memory& memory) {
    previous_offsets_ = memory.previous_offsets;
    global_offsets_ = memory.global_offsets;
    global_count_ = memory.global_count;
    last_counts_ = memory.last_counts;
    total_counts_ = memory.total_counts;
}

}  // namespace qivo::codec
