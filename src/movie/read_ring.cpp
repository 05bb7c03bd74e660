#include "movie/read_ring.h"

#include <cstring>

namespace qivo {

namespace {

constexpr uint16_t NO_BLOCK = 0xFFFF;  // keep_block while reset_ring reads block 0

// Where a piece of the ring lies, by the blocks that have been read.
enum class Piece { UNREAD, INSIDE, PAST_END };

// The availability test shared by ring_take and ring_has. `start` is take_pos's distance from
// ring_start, n the piece's length.
Piece locate_piece(uint64_t start, uint64_t n, uint16_t block_size, uint16_t block_count,
                   uint16_t keep_block, uint16_t fill_block) {
    if (block_size == 0) {
        return Piece::UNREAD;
    }
    const uint64_t sb = start / block_size;
    const uint64_t eb = (start + n) / block_size;  // the block just past the piece
    if (eb < block_count) {
        if (keep_block >= fill_block) {
            if ((sb < fill_block && eb < fill_block) || (sb >= keep_block && eb >= keep_block)) {
                return Piece::INSIDE;
            }
        } else if (keep_block <= eb && eb < fill_block) {
            return Piece::INSIDE;
        }
        return Piece::UNREAD;
    }
    const uint64_t wb = eb - block_count;
    if (keep_block >= fill_block && wb < fill_block && sb >= keep_block) {
        return Piece::PAST_END;
    }
    return Piece::UNREAD;
}

}  // namespace

void ReadRing::place(uint8_t* area) {
    ring_start_ = area + RING_MARGIN_BYTES;
    ring_end_ = ring_start_;
    read_pos_ = take_pos_ = ring_start_;
}

bool ReadRing::reset_ring(RingGeometry geometry, FileHandle file, uint64_t file_pos) {
    block_size_ = geometry.block_size;
    block_count_ = geometry.block_count;
    if (ring_start_ == nullptr || block_size_ == 0 || block_count_ == 0) {
        return false;
    }
    file_ = file;
    file_pos_ = file_pos;
    ring_end_ = ring_start_ + uint32_t{block_count_} * block_size_;
    file_ended_ = false;
    data_end_ = 0;
    keep_block_ = NO_BLOCK;
    fill_block_ = 0;
    read_block();
    keep_block_ = 0;
    return true;
}

void ReadRing::read_block() {
    if (fill_block_ == keep_block_ || block_size_ == 0) {
        return;
    }
    uint8_t* destination = ring_start_ + uint32_t{fill_block_} * block_size_;
    fill_block_ = static_cast<uint16_t>(fill_block_ + 1u);
    if (fill_block_ == block_count_) {
        fill_block_ = 0;
    }
    // The block counts as filled whatever the read gives. Once a read comes back short, what
    // follows in the ring is no longer the file, so the file's data is taken to end there and
    // nothing more is read until the ring is reset; a record reaching past that end is never
    // queued.
    if (file_ended_) {
        return;
    }
    const int32_t got = file_ == NO_FILE ? -1 : files_.read(file_, destination, block_size_);
    const uint32_t delivered = got > 0 ? static_cast<uint32_t>(got) : 0;
    if (delivered < block_size_) {
        file_ended_ = true;
        data_end_ = file_pos_ + delivered;
    }
    file_pos_ += delivered;
}

uint16_t ReadRing::block_of(const uint8_t* position) const {
    return static_cast<uint16_t>(static_cast<uint32_t>(position - ring_start_) / block_size_);
}

const uint8_t* ReadRing::ring_take(uint16_t n) {
    const auto start = static_cast<uint64_t>(take_pos_ - ring_start_);
    switch (locate_piece(start, n, block_size_, block_count_, keep_block_, fill_block_)) {
        case Piece::INSIDE: {
            const uint8_t* piece = take_pos_;
            take_pos_ += n;
            return piece;
        }
        case Piece::PAST_END: {
            // The part before ring_end goes into the margin just before ring_start, where the
            // rest of the piece was read; t < n <= 65535 fits the 64 KB margin.
            const auto t = static_cast<size_t>(ring_end_ - take_pos_);
            uint8_t* piece = ring_start_ - t;
            std::memcpy(piece, take_pos_, t);
            take_pos_ = piece + n;
            return piece;
        }
        case Piece::UNREAD:
            break;
    }
    return nullptr;
}

bool ReadRing::ring_has(uint32_t n) const {
    const auto start = static_cast<uint64_t>(take_pos_ - ring_start_);
    return locate_piece(start, n, block_size_, block_count_, keep_block_, fill_block_) !=
           Piece::UNREAD;
}

void ReadRing::release_before(const uint8_t* ring_after) {
    if (ring_after <= ring_start_ || block_of(ring_after) == 0) {
        keep_block_ = 0;
    } else {
        keep_block_ = static_cast<uint16_t>(block_of(ring_after) - 1u);
    }
}

}  // namespace qivo
