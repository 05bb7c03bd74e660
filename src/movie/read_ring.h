// The read-ahead ring: 128 KB of conventional memory that the open movie file is read into one
// block at a time, with a 64 KB margin before it. Records are cut out of the ring where they lie;
// a piece that runs past the ring's end has its first part copied into the margin, so that every
// piece handed out is contiguous and nothing is copied out of the ring otherwise.
//
// Blocks are numbered from ring_start. Reading fills fill_block next and never fills keep_block:
// the readable blocks run from keep_block up to fill_block - 1, wrapping at the ring's end, and the
// ring is full when the two are equal.
#pragma once

#include <cstdint>

#include "movie/movie_header.h"
#include "platform/files.h"

namespace qivo {

inline constexpr uint32_t RING_MARGIN_BYTES = 65536;

class ReadRing {
public:
    explicit ReadRing(Files& files) : files_(files) {}

    // Lays the ring into `area`, RING_MARGIN_BYTES of margin followed by RING_BYTES of ring.
    void place(uint8_t* area);
    bool placed() const { return ring_start_ != nullptr; }

    // Sets the ring up for `geometry` and fills block 0 from `file`, whose position is
    // `file_pos`. False, with nothing readable, when the ring is not placed or the geometry has
    // no blocks. The caller sets where the next record begins (start_at_ring_start).
    bool reset_ring(RingGeometry geometry, FileHandle file, uint64_t file_pos);
    // The file is closed: later reads fill blocks with nothing of it.
    void forget_file() { file_ = NO_FILE; }

    // Reads the next block unless the ring is full.
    void read_block();

    // Cutting out a record: begin_record starts taking at the first byte after the last record
    // cut out; end_record makes the next record begin where taking stopped.
    void start_at_ring_start() { read_pos_ = ring_start_; }
    void begin_record() { take_pos_ = read_pos_; }
    void end_record() { read_pos_ = take_pos_; }
    // n contiguous bytes from take_pos, or null when they are not all readable yet.
    const uint8_t* ring_take(uint16_t n);
    // True when ring_take of n bytes would succeed.
    bool ring_has(uint32_t n) const;

    // The records before `ring_after`, the position just past the last of them, are let go:
    // reading may refill every block up to, but not including, the one before the block that
    // holds ring_after.
    void release_before(const uint8_t* ring_after);

    bool full() const { return fill_block_ == keep_block_; }
    // True when the file's data is known to end before `offset`: a read came back short.
    bool file_ends_before(uint64_t offset) const { return file_ended_ && offset > data_end_; }

    const uint8_t* ring_start() const { return ring_start_; }
    const uint8_t* ring_end() const { return ring_end_; }
    const uint8_t* read_pos() const { return read_pos_; }
    const uint8_t* take_pos() const { return take_pos_; }
    uint16_t block_size() const { return block_size_; }
    uint16_t block_count() const { return block_count_; }
    uint16_t fill_block() const { return fill_block_; }
    uint16_t keep_block() const { return keep_block_; }

private:
    uint16_t block_of(const uint8_t* position) const;

    Files& files_;
    FileHandle file_ = NO_FILE;

    uint8_t* ring_start_ = nullptr;
    uint8_t* ring_end_ = nullptr;
    uint16_t block_size_ = 0;
    uint16_t block_count_ = 0;
    uint16_t fill_block_ = 0;
    uint16_t keep_block_ = 0;
    uint8_t* read_pos_ = nullptr;
    uint8_t* take_pos_ = nullptr;

    // Where the ring's bytes come from in the file. Blocks are filled in file order from the
    // position reading was restarted at; once a read comes back short the file's data ends at
    // data_end_, and the blocks filled after it hold nothing of the file.
    uint64_t file_pos_ = 0;
    uint64_t data_end_ = 0;
    bool file_ended_ = false;
};

}  // namespace qivo
