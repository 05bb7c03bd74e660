// The block encoder: turns the next picture into one block code per 8x8 block, each coded against
// the reference picture (the picture the player presented last) or by itself. For every block it
// takes the code that costs least in distortion + lambda * bytes, among copies at the best
// motion offset found (with literal pixels fixed by dots or runs where they pay), shaded copies,
// fills, quarters, squares and raw pixels. With exact distortion and a small lambda every block
// reproduces its pixels exactly, in the fewest bytes but for blocks of dots or runs: those are
// taken only where they save enough bytes to be worth their slower decoding.
//
// Pictures are 64000-byte buffers in the screen's layout (320 bytes per line); the movie picture
// is the rectangle that the PictureLayout places in them. The encoder reads source blocks only
// inside that rectangle: what lies around it in the player's buffers belongs to earlier movies.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/distortion.h"
#include "movie/picture_layout.h"

namespace qivo::codec {

// How many block codes of each kind a picture (or a movie) used.
struct BlockCodeCounts {
    uint64_t copy = 0;       // MODE_COPY
    uint64_t dots = 0;       // MODE_COPY_DOTS
    uint64_t runs = 0;       // MODE_COPY_RUNS
    uint64_t fill = 0;       // OP_FILL
    uint64_t shade = 0;      // OP_SHADE
    uint64_t quarters = 0;   // OP_QUARTERS
    uint64_t squares = 0;    // OP_SQUARES
    uint64_t raw = 0;        // OP_RAW
    uint64_t undefined = 0;  // any other MODE_SPECIAL opcode (never written by this encoder)

    uint64_t total() const {
        return copy + dots + runs + fill + shade + quarters + squares + raw + undefined;
    }
    BlockCodeCounts& operator+=(const BlockCodeCounts& other);
};

struct BlockEncoderSettings {
    // Half-width, in pixels, of the window searched around the best predicted offset for the
    // blocks that no predicted offset reproduces well. 0 searches only the predictions.
    int search_radius = 3;
    // Look for an exact copy of each block anywhere within the offsets' reach (a hash of every
    // 8x8 window of the reference).
    bool exhaustive_copy_search = true;
    // Exact coding: take a block of dots or runs only where it saves enough bytes to be worth
    // its slower decoding. Off where every byte counts, as in a movie that must stay within
    // a drive's rate.
    bool favour_fast_decoding = true;
};

// Offsets are plain byte distances in the 320-wide layout: dy * 320 + dx.
constexpr int32_t picture_offset(int dx, int dy) {
    return dy * 320 + dx;
}
inline constexpr int32_t MIN_BLOCK_OFFSET = -8192;
inline constexpr int32_t MAX_BLOCK_OFFSET = 8191;

// What one coded picture came to.
struct CodedPicture {
    size_t bytes = 0;
    uint64_t distortion = 0;  // summed over the picture's pixels, in DISTORTION_UNITs
};

class BlockEncoder {
public:
    BlockEncoder(const PictureLayout& layout, const BlockEncoderSettings& settings);
    ~BlockEncoder();

    // Codes `target` (the wanted palette indices) against `reference` and appends the coded
    // picture to `out`. `decoded` (64000 bytes, may be `target` when the coding is exact)
    // receives the picture rectangle as the player will decode it; the rest of it is left
    // alone. `lambda` is what a byte is worth in distortion units. `hints` are offsets worth
    // trying for every block (known motion of the scene).
    CodedPicture encode(const uint8_t* reference, const uint8_t* target,
                        const Distortion& distortion, double lambda, std::vector<uint8_t>& out,
                        uint8_t* decoded, std::span<const int32_t> hints = {});

    // As encode(), within `budget` bytes where coding every block at `lambda` would take more:
    // each block takes its code at `lambda` or at `cheaper_lambda` (whose codes fit), the
    // blocks whose better code saves the most distortion for each byte it adds first. So a
    // picture whose blocks all change alike (every block flips at the same lambda) still gets
    // as much of it right as the bytes allow.
    CodedPicture encode_within(const uint8_t* reference, const uint8_t* target,
                               const Distortion& distortion, double lambda, double cheaper_lambda,
                               size_t budget, std::vector<uint8_t>& out, uint8_t* decoded,
                               std::span<const int32_t> hints = {});

    // Makes the last encode the one that stands: its motion predicts the next picture's and its
    // codes count. A picture coded again (at another lambda) replaces the earlier attempt.
    void accept();

    // The codes of the last accepted picture and of all accepted pictures so far.
    const BlockCodeCounts& last_counts() const { return last_counts_; }
    const BlockCodeCounts& total_counts() const { return total_counts_; }

    // What accepted pictures leave for the next one (the motion it is predicted from, the code
    // counts): taken before pictures coded on trial and given back after them.
    struct Memory {
        std::vector<int32_t> previous_offsets;
        std::array<int32_t, 4> global_offsets{};
        int global_count = 0;
        BlockCodeCounts last_counts;
        BlockCodeCounts total_counts;
    };
    Memory memory() const;
    void restore(const Memory& memory);

private:
    struct Block;
    struct Choice;
    void build_window_hash(const uint8_t* reference);
    bool source_fits(int32_t block_start, int32_t offset) const;
    int32_t find_exact_copy(const uint8_t* reference, const uint8_t* target, int32_t block_start);
    void gather_predictions(int block_index, std::span<const int32_t> hints,
                            std::vector<int32_t>& offsets) const;
    void choose(Block& block, std::span<const int32_t> predictions, Choice& best);
    void search_copies(Block& block, std::span<const int32_t> predictions, Choice& best);
    void try_shade(Block& block, int32_t offset, Choice& best) const;
    void try_flat_codes(Block& block, Choice& best) const;
    void emit(const Block& block, const Choice& choice, std::vector<uint8_t>& out, uint8_t* shown);
    // Each block's best code at `lambda`, in block order.
    void choose_all(const uint8_t* reference, const uint8_t* target, const Distortion& distortion,
                    double lambda, std::span<const int32_t> hints, std::vector<Choice>& choices);
    CodedPicture emit_all(const uint8_t* reference, const uint8_t* target,
                          std::span<const Choice* const> choices, std::vector<uint8_t>& out,
                          uint8_t* decoded);

    PictureLayout layout_;
    BlockEncoderSettings settings_;
    // Valid source top-left positions: the source block lies inside the picture rectangle.
    int32_t first_source_ = 0;
    int32_t last_source_ = 0;
    // The offset each block of the previous picture was copied with, and the most used ones.
    std::vector<int32_t> previous_offsets_;
    std::vector<int32_t> current_offsets_;
    std::array<int32_t, 4> global_offsets_{};
    int global_count_ = 0;
    // Window hash of the reference: bucket heads, chains and the full hashes.
    bool hash_ready_ = false;
    std::vector<int32_t> bucket_head_;
    std::vector<int32_t> chain_next_;
    std::vector<uint64_t> window_hash_;
    std::vector<Choice> choices_;
    std::vector<Choice> cheaper_choices_;
    BlockCodeCounts pending_counts_;
    BlockCodeCounts last_counts_;
    BlockCodeCounts total_counts_;
};

}  // namespace qivo::codec
