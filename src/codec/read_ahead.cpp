/*
 * Models how a drive fills the player's read-ahead ring. ring_shape derives the block size and the
 * pair limit from the header's rates. ReadAhead follows, record by record, how far the drive has
 * read past the frame on the screen. reads_in_time runs ReadAhead over a movie, and
 * lowest_data_rate binary-searches the lowest rate that passes it. worst_second_bytes is a
 * separate sliding-window measure.
 */
#include "codec/read_ahead.h"

#include <algorithm>
#include <cmath>

#include "movie/movie_header.h"

namespace qivo::codec {

RingShape ring_shape(uint32_t data_rate, uint16_t frame_rate) {
    RingShape shape;
    // With a zero frame rate every field stays 0.
    if (frame_rate == 0) {
        return shape;
    }
    // As the player computes it: a 32-bit product, an unsigned division.
    shape.block_size = static_cast<uint32_t>(data_rate * 100u) / frame_rate;
    // A zero block, or one over 65535 bytes, keeps block_size but leaves ring_bytes and pair_limit
    // at 0.
    if (shape.block_size == 0 || shape.block_size > 65535) {
        return shape;
    }
    const uint32_t blocks = RING_BYTES / shape.block_size;
    shape.ring_bytes = blocks * shape.block_size;
    // If the ring held 13 blocks, pairs get 11 of them. Fewer than two blocks leave no room for
    // any pair.
    shape.pair_limit = blocks >= 2 ? (blocks - 2) * shape.block_size : 0;
    return shape;
}

ReadAhead::ReadAhead(double per_frame, uint32_t pair_limit)
    : per_frame_(per_frame), pair_limit_(pair_limit) {}

double ReadAhead::room() const {
    // Before the first record, only the ring bounds it.
    if (!started_) {
        return pair_limit_;
    }
    // What was read ahead is kept within READ_AHEAD_BYTES; the next frame's time adds its share.
    const double ring = static_cast<double>(pair_limit_) - last_length_;
    // With per_frame 10000, read-ahead 70000, pair_limit 110000 and last record 30000, room is
    // min(min(70000, 65536) + 10000, 80000) = 75536.
    return std::min(std::min(read_ahead_, double{READ_AHEAD_BYTES}) + per_frame_, ring);
}

void ReadAhead::add(uint32_t length, bool key) {
    // The new read-ahead is what is left of the room after this record, never below 0. A key frame
    // resets it to 0.
    read_ahead_ = key ? 0.0 : std::max(0.0, room() - length);
    last_length_ = length;
    started_ = true;
}

bool reads_in_time(std::span<const RecordSize> records, uint32_t data_rate, uint16_t frame_rate,
                   uint32_t pair_limit) {
    ReadAhead drive(data_rate * 100.0 / frame_rate, pair_limit);
    for (size_t i = 0; i < records.size(); ++i) {
        // The first record is never checked against the room.
        if (i > 0 && records[i].length > drive.room()) {
            return false;
        }
        drive.add(records[i].length, records[i].key);
    }
    return true;
}

uint32_t lowest_data_rate(std::span<const RecordSize> records, uint16_t frame_rate,
                          uint32_t pair_limit) {
    uint32_t low = 1;
    // 67108864 bytes a second is the top of the search. If even that rate fails, it is returned as
    // it is.
    uint32_t high = 1u << 26;
    if (!reads_in_time(records, high, frame_rate, pair_limit)) {
        return high;
    }
    // A passing rate becomes the new top and a failing one moves the bottom above it, so low ends
    // on the lowest passing rate, provided passing holds for every higher rate.
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (reads_in_time(records, middle, frame_rate, pair_limit)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

uint64_t worst_second_bytes(std::span<const RecordSize> records, uint16_t frame_rate) {
    if (records.empty() || frame_rate == 0) {
        return 0;
    }
    // One second's worth of records: frame_rate / 100, rounded, so 2997 gives 30. The result is
    // clamped to between 1 and the record count.
    const size_t window =
        std::clamp<size_t>(static_cast<size_t>(std::lround(frame_rate / 100.0)), 1, records.size());
    uint64_t sum = 0;
    uint64_t worst = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        sum += records[i].length;
        if (i >= window) {
            sum -= records[i - window].length;
        }
        worst = std::max(worst, sum);
    }
    // Scales the worst window to one second. A 30-record window at 2997 gives worst * 2997 / 3000.
    return static_cast<uint64_t>(std::llround(static_cast<double>(worst) * frame_rate /
                                              (100.0 * static_cast<double>(window))));
}

}  // namespace qivo::codec
