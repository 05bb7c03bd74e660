// The movie writer: builds a movie file from frames described in code. The encoder writes its
// movies with it, and every test makes its fixtures with it, so a fixture reads like its
// description:
//
//     MovieWriter movie(16, 8);                          // 16x8 picture, 15 frames/s, no sound
//     movie.add_key_frame(grey_palette(), pixels);        // frame 0: palette and raw picture
//     movie.add_block_frame({0x00, 0x2A});                // frame 1: block codes as given
//     movie.add_block_frame(codes, samples);              // frame 2, with a sound block
//     movie.write(sim.cwd_path("THREE.QVO"));             // or movie.bytes()
//
// What is written:
//  - the 256-byte header: the picture size, frame_rate (default 1500), sound_mode (default 1 when
//    any frame carries a sound block, else 0), adpcm (default 0), first_frame (default 0),
//    last_frame (default first_frame + frames - 1), data_rate (default: the rate at which the
//    read-ahead block is the average record, so that one block read brings in about one frame),
//    index_offset and index_size; every other header byte is 0;
//  - the records from byte 256, in the order the frames were added. A record is its length,
//    flags, the sound length and sound block (in a movie with sound), the palette (with
//    FRAME_KEY) and the picture bytes exactly as given: nothing is encoded here;
//  - the seek index right after the records (or inside the header: index_in_header): one entry
//    per key frame unless entries are given (index_frames, add_index_entry); frame 0 alone when
//    no frame is a key frame.
//
// Broken files for tests: a frame's `length` written instead of its true length, raw header
// values (set_index_offset(0), patch_header_u16/u32 at any offset, applied last), and
// cut_records to drop the end of the records while keeping the index after them.
//
// Inconsistent input (a key frame without a 768-byte palette, a palette on a frame that is not a
// key frame, sound in a movie whose sound_mode was set to 0, a record longer than 4 GB) throws
// std::invalid_argument.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "movie/frame_record.h"
#include "movie/movie_header.h"

namespace qivo {

struct MovieFrame {
    uint8_t flags = 0;               // FRAME_KEY, FRAME_HALF_WIDTH, any other bits as given
    std::vector<uint8_t> sound;      // the sound block as stored (plain samples or one ADPCM block)
    std::vector<uint8_t> palette;    // 768 bytes when flags has FRAME_KEY, else empty
    std::vector<uint8_t> picture;    // raw pixels of a key frame, or block codes
    std::optional<uint32_t> length;  // written as the record's length instead of the true one
};

class MovieWriter {
public:
    MovieWriter(uint16_t width, uint16_t height);

    // --- Header fields ------------------------------------------------------------------
    MovieWriter& set_frame_rate(uint16_t frame_rate);  // frames per second times 100
    MovieWriter& set_sound_mode(uint16_t sound_mode);
    MovieWriter& set_adpcm(uint16_t adpcm);
    MovieWriter& set_first_frame(uint32_t first_frame);
    MovieWriter& set_last_frame(uint32_t last_frame);
    MovieWriter& set_data_rate(uint32_t data_rate);
    // The data_rate that gives this read-ahead block size at the movie's frame rate.
    MovieWriter& set_block_size(uint16_t block_size);
    MovieWriter& set_spare_word(uint16_t value);

    // --- Frames: each returns the new frame's number (0 for the first) ------------------
    uint32_t add_key_frame(std::vector<uint8_t> palette, std::vector<uint8_t> pixels,
                           std::vector<uint8_t> sound = {});
    // A raw picture of width / 2 bytes per line, each byte shown as two pixels.
    uint32_t add_half_width_key_frame(std::vector<uint8_t> palette, std::vector<uint8_t> pixels,
                                      std::vector<uint8_t> sound = {});
    uint32_t add_block_frame(std::vector<uint8_t> codes, std::vector<uint8_t> sound = {});
    uint32_t add_frame(MovieFrame frame);
    // A record of exactly `record_length` bytes whose sound block (of `sound_bytes` bytes),
    // palette (with FRAME_KEY) and picture hold a pattern that differs from frame to frame;
    // for tests that care about sizes and places more than about pictures. In a movie with
    // sound, set_sound_mode before adding fillers without sound, so that their sizes count the
    // sound length field.
    uint32_t add_filler_frame(uint32_t record_length, uint8_t flags = 0, uint16_t sound_bytes = 0);

    MovieFrame& frame(uint32_t number) { return frames_.at(number); }
    const MovieFrame& frame(uint32_t number) const { return frames_.at(number); }
    uint32_t frame_total() const { return static_cast<uint32_t>(frames_.size()); }

    // --- Seek index ---------------------------------------------------------------------
    // Entries at the records of these frames (in the order given), instead of the key frames.
    MovieWriter& index_frames(std::vector<uint32_t> frames);
    // An entry written as given, after those of index_frames; with any of these, the key frames
    // no longer make entries.
    MovieWriter& add_index_entry(uint32_t frame_number, uint32_t record_offset);

    // Writes the seek index into the header's unused bytes from 0x94 (at most 13 entries)
    // instead of after the records, so that a file cut anywhere past its header keeps its index.
    MovieWriter& index_in_header();

    // --- Deliberately broken files ------------------------------------------------------
    MovieWriter& set_index_offset(uint32_t offset);  // header value; the index stays where it is
    MovieWriter& set_index_size(uint32_t size);      // header value; the entries written stay
    // Keeps only the first `bytes` bytes of the records; the index follows what is kept.
    MovieWriter& cut_records(uint32_t bytes);
    // Raw header bytes, written over everything else.
    MovieWriter& patch_header_u16(uint32_t offset, uint16_t value);
    MovieWriter& patch_header_u32(uint32_t offset, uint32_t value);

    // --- What is written ----------------------------------------------------------------
    // The header as written (before patches) and the seek index as written.
    MovieHeader header() const;
    std::vector<IndexEntry> index_entries() const;
    // Place and true size of a frame's record in the file (as if nothing were cut).
    uint32_t record_offset(uint32_t frame) const;
    uint32_t record_length(uint32_t frame) const;
    // Picture bytes of a frame as the reader counts them from the record's fields.
    uint32_t picture_length(uint32_t frame) const;
    uint16_t sound_mode() const;

    std::vector<uint8_t> bytes() const;
    // Writes bytes() to a host file; throws std::system_error with the system's reason when it
    // cannot.
    void write(const std::filesystem::path& path) const;

private:
    uint32_t records_bytes() const;  // after cut_records
    std::vector<uint8_t> record_bytes(uint32_t frame) const;

    uint16_t width_;
    uint16_t height_;
    uint16_t frame_rate_ = 1500;
    std::optional<uint16_t> sound_mode_;
    uint16_t adpcm_ = 0;
    uint16_t spare_word_ = 0;
    uint32_t first_frame_ = 0;
    std::optional<uint32_t> last_frame_;
    std::optional<uint32_t> data_rate_;
    std::optional<uint16_t> block_size_;
    std::vector<MovieFrame> frames_;
    std::vector<uint32_t> index_frames_;
    std::vector<IndexEntry> extra_entries_;
    bool explicit_index_ = false;
    bool index_in_header_ = false;
    std::optional<uint32_t> index_offset_;
    std::optional<uint32_t> index_size_;
    std::optional<uint32_t> cut_;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> patches_;
};

}  // namespace qivo
