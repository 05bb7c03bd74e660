// How a drive that reads a movie at its data rate, into the player's read-ahead ring, sees the
// movie's records. The drive delivers `data_rate` bytes a second while the ring has room; the
// player shows a frame when its sound is due, and the frame must have been read by then. The
// ring holds the frame on the screen, the block before it and what has been read ahead: the
// read-ahead is kept within READ_AHEAD_BYTES (half the ring), so every run of frames takes at
// most the rate times its duration plus that much, and two neighbouring records always fit the
// ring together, wherever in a block the first of them starts.
//
// A key frame is a place the player may start at (the first frame, a seek): it has read nothing
// beyond the key frame then, so the read-ahead counts from nothing again after every key frame.
#pragma once

#include <cstdint>
#include <span>

namespace qivo::codec {

inline constexpr uint32_t SINGLE_SPEED_RATE = 150000;  // bytes a second
inline constexpr uint32_t DOUBLE_SPEED_RATE = 300000;
inline constexpr uint32_t READ_AHEAD_BYTES = 65536;
// The share of a drive's rate that the encoder plans with: a little below the whole, so that the
// moments the player spends on other things than reading never add up to a late frame.
inline constexpr double DRIVE_MARGIN = 0.97;

// The player's ring at one data rate and frame rate.
struct RingShape {
    uint32_t block_size = 0;  // data_rate * 100 / frame_rate: one frame's share, one read
    uint32_t ring_bytes = 0;  // the whole blocks of the 128 KB ring
    // The most that two neighbouring records may take together: the ring less the block kept
    // before the frame on the screen and the block it starts in.
    uint32_t pair_limit = 0;
};
RingShape ring_shape(uint32_t data_rate, uint16_t frame_rate);

// The read-ahead from one key frame to the next, frame after frame.
class ReadAhead {
public:
    // `per_frame`: the bytes the drive delivers in one frame's time.
    ReadAhead(double per_frame, uint32_t pair_limit);

    // The most bytes the next record may take: what the drive has read beyond the current frame
    // by the time the next one is due, within the ring beside the current record.
    double room() const;
    // The next record, of `length` bytes; a key frame starts the count again.
    void add(uint32_t length, bool key);

    double read_ahead() const { return read_ahead_; }
    double per_frame() const { return per_frame_; }
    uint32_t pair_limit() const { return pair_limit_; }
    uint32_t last_length() const { return last_length_; }

private:
    double per_frame_;
    uint32_t pair_limit_;
    double read_ahead_ = 0;  // bytes read beyond the frame on the screen when it is shown
    uint32_t last_length_ = 0;
    bool started_ = false;
};

struct RecordSize {
    uint32_t length = 0;
    bool key = false;
};

// Whether a drive at `data_rate` reads these records in time, into a ring that holds at most
// `pair_limit` bytes of two neighbouring records (the ring of the header's rate, which may be
// lower than the drive's; UINT32_MAX: the pairs aside).
bool reads_in_time(std::span<const RecordSize> records, uint32_t data_rate, uint16_t frame_rate,
                   uint32_t pair_limit = UINT32_MAX);

// The lowest data rate at which a drive reads every record in time: the rate of the movie's
// worst stretch.
uint32_t lowest_data_rate(std::span<const RecordSize> records, uint16_t frame_rate,
                          uint32_t pair_limit = UINT32_MAX);

// The most bytes that any second of the movie takes (its frames' records, a second's worth of
// frames at a time), as bytes a second.
uint64_t worst_second_bytes(std::span<const RecordSize> records, uint16_t frame_rate);

}  // namespace qivo::codec
