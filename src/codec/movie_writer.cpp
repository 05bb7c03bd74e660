/*
 * Assembles movie files in memory from frames given one by one, including files whose header,
 * index or records do not add up. The setters only store choices and return the writer for
 * chaining. Nothing is laid out until header() or bytes() is called, so settings and frames may
 * come in any order. header() derives every field left unset from the frames, and record_offset()
 * sums record lengths to place each frame. bytes() writes the header, an optional index in its
 * spare bytes, the header patches, the records, an optional cut and then an index after the
 * records; write() saves that to a file.
 */
#include "codec/movie_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qivo {

namespace {

// Little-endian, low byte first, at a position already inside `out`; the append forms below push
// onto the end instead.
void put_u16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void append_u16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void append_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The data_rate whose block size (data_rate * 100 / frame_rate) is at least `block_size`, and
// exactly it whenever the frame rate is 1 frame per second or more.
uint32_t data_rate_for(uint32_t block_size, uint16_t frame_rate) {
    // Rounds up: block size 1001 at frame_rate 1499 gives (1500499 + 99) / 100 = 15005, and 15005
    // * 100 / 1499 gives 1001 back.
    const uint64_t product = uint64_t{block_size} * frame_rate;
    return static_cast<uint32_t>((product + 99) / 100);
}

// Deterministic filler: the same count and seed always give the same bytes, each taken from bits
// 16 to 23 of a linear congruential state. Records therefore differ from frame to frame, yet a
// test can rebuild them.
std::vector<uint8_t> pattern(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

// The header's unused bytes from here to its end can hold a small seek index.
constexpr uint32_t HEADER_INDEX_SPACE = 0x94;

}  // namespace

MovieWriter::MovieWriter(uint16_t width, uint16_t height) : width_(width), height_(height) {}

MovieWriter& MovieWriter::set_frame_rate(uint16_t frame_rate) {
    frame_rate_ = frame_rate;
    return *this;
}

MovieWriter& MovieWriter::set_sound_mode(uint16_t sound_mode) {
    sound_mode_ = sound_mode;
    return *this;
}

MovieWriter& MovieWriter::set_adpcm(uint16_t adpcm) {
    adpcm_ = adpcm;
    return *this;
}

MovieWriter& MovieWriter::set_first_frame(uint32_t first_frame) {
    first_frame_ = first_frame;
    return *this;
}

MovieWriter& MovieWriter::set_last_frame(uint32_t last_frame) {
    last_frame_ = last_frame;
    return *this;
}

MovieWriter& MovieWriter::set_data_rate(uint32_t data_rate) {
    data_rate_ = data_rate;
    // A data rate and a block size exclude each other, so header() uses whichever was set last.
    block_size_.reset();
    return *this;
}

MovieWriter& MovieWriter::set_block_size(uint16_t block_size) {
    block_size_ = block_size;
    data_rate_.reset();
    return *this;
}

MovieWriter& MovieWriter::set_spare_word(uint16_t value) {
    spare_word_ = value;
    return *this;
}

uint32_t MovieWriter::add_key_frame(std::vector<uint8_t> palette, std::vector<uint8_t> pixels,
                                    std::vector<uint8_t> sound) {
    return add_frame(MovieFrame{FRAME_KEY, std::move(sound), std::move(palette), std::move(pixels),
                                std::nullopt});
}

uint32_t MovieWriter::add_half_width_key_frame(std::vector<uint8_t> palette,
                                               std::vector<uint8_t> pixels,
                                               std::vector<uint8_t> sound) {
    return add_frame(MovieFrame{FRAME_KEY | FRAME_HALF_WIDTH, std::move(sound), std::move(palette),
                                std::move(pixels), std::nullopt});
}

// A block frame carries no palette, and `codes` is stored as its picture.
uint32_t MovieWriter::add_block_frame(std::vector<uint8_t> codes, std::vector<uint8_t> sound) {
    return add_frame(MovieFrame{0, std::move(sound), {}, std::move(codes), std::nullopt});
}

uint32_t MovieWriter::add_frame(MovieFrame frame) {
    const bool key = (frame.flags & FRAME_KEY) != 0;
    // A key frame's palette must be exactly PALETTE_BYTES long, and no other frame may carry one.
    if (key && frame.palette.size() != PALETTE_BYTES) {
        throw std::invalid_argument("a key frame needs a palette of 768 bytes, not " +
                                    std::to_string(frame.palette.size()));
    }
    if (!key && !frame.palette.empty()) {
        throw std::invalid_argument("only a key frame carries a palette");
    }
    // record_bytes writes the sound length as a 16-bit field, so a longer block could not be
    // described.
    if (frame.sound.size() > 65535) {
        throw std::invalid_argument("a sound block holds at most 65535 bytes");
    }
    frames_.push_back(std::move(frame));
    // The returned index is the frame's number, its place among frames_.
    return static_cast<uint32_t>(frames_.size() - 1);
}

uint32_t MovieWriter::add_filler_frame(uint32_t record_length, uint8_t flags,
                                       uint16_t sound_bytes) {
    const auto number = static_cast<uint32_t>(frames_.size());
    // Sized for the sound fields the movie has when the frame is added.
    const bool with_sound = sound_mode() != 0 || sound_bytes != 0;
    // Whatever record_length leaves after these field bytes becomes the picture. The record
    // therefore comes out at exactly record_length as long as the sound mode stays the one used
    // here.
    const uint64_t fields = record_fields_bytes(with_sound, sound_bytes, flags);
    if (record_length < fields) {
        throw std::invalid_argument("a record of " + std::to_string(record_length) +
                                    " bytes cannot hold its " + std::to_string(fields) +
                                    " bytes of fields");
    }
    MovieFrame frame;
    frame.flags = flags;
    // Seeds 3n+1, 3n+2 and 3n+3 give each frame's sound, palette and picture their own pattern,
    // and no two frames share a seed.
    frame.sound = pattern(sound_bytes, number * 3 + 1);
    if ((flags & FRAME_KEY) != 0) {
        frame.palette = pattern(PALETTE_BYTES, number * 3 + 2);
        for (uint8_t& value : frame.palette) {
            // Masked to 6 bits, the range of a DAC entry.
            value &= 0x3F;
        }
    }
    frame.picture = pattern(record_length - fields, number * 3 + 3);
    return add_frame(std::move(frame));
}

MovieWriter& MovieWriter::index_frames(std::vector<uint32_t> frames) {
    index_frames_ = std::move(frames);
    // Any explicit index call replaces the key-frame index that index_entries() would otherwise
    // build.
    explicit_index_ = true;
    return *this;
}

MovieWriter& MovieWriter::add_index_entry(uint32_t frame_number, uint32_t record_offset) {
    // The offset is kept as given and is not checked against any record, so an entry can point
    // anywhere.
    extra_entries_.push_back(IndexEntry{frame_number, record_offset});
    explicit_index_ = true;
    return *this;
}

MovieWriter& MovieWriter::index_in_header() {
    index_in_header_ = true;
    return *this;
}

MovieWriter& MovieWriter::set_index_offset(uint32_t offset) {
    index_offset_ = offset;
    return *this;
}

MovieWriter& MovieWriter::set_index_size(uint32_t size) {
    index_size_ = size;
    return *this;
}

MovieWriter& MovieWriter::cut_records(uint32_t bytes) {
    // Each record keeps its full length field, so the last record kept can end short of what it
    // claims.
    cut_ = bytes;
    return *this;
}

// The value is split low byte first, like every header field the writer puts.
MovieWriter& MovieWriter::patch_header_u16(uint32_t offset, uint16_t value) {
    patches_.emplace_back(offset, std::vector<uint8_t>{static_cast<uint8_t>(value),
                                                       static_cast<uint8_t>(value >> 8)});
    return *this;
}

MovieWriter& MovieWriter::patch_header_u32(uint32_t offset, uint32_t value) {
    std::vector<uint8_t> bytes(4);
    put_u32(bytes, 0, value);
    patches_.emplace_back(offset, std::move(bytes));
    return *this;
}

uint16_t MovieWriter::sound_mode() const {
    // An explicit sound mode wins. Otherwise any frame with sound makes it 1 and none makes it 0,
    // so adding a sound frame later changes the layout of every record.
    if (sound_mode_) {
        return *sound_mode_;
    }
    const bool any_sound = std::any_of(frames_.begin(), frames_.end(), [](const MovieFrame& frame) {
        return !frame.sound.empty();
    });
    return any_sound ? 1 : 0;
}

uint32_t MovieWriter::record_length(uint32_t frame) const {
    const MovieFrame& f = frames_.at(frame);
    // The fixed fields depend on the movie's sound mode, not on this frame's sound, so a silent
    // frame in a sound movie still has them.
    const uint64_t length = uint64_t{record_fixed_bytes(sound_mode() != 0)} + f.sound.size() +
                            f.palette.size() + f.picture.size();
    if (length > UINT32_MAX) {
        throw std::invalid_argument("a record longer than 4 GB");
    }
    return static_cast<uint32_t>(length);
}

uint32_t MovieWriter::picture_length(uint32_t frame) const {
    return static_cast<uint32_t>(frames_.at(frame).picture.size());
}

uint32_t MovieWriter::record_offset(uint32_t frame) const {
    uint64_t offset = FIRST_RECORD_OFFSET;
    // The loop stops at frames_.size(), and a frame equal to the count is allowed: it gives the
    // offset just past the last record. With records of 100 and 200 bytes, record_offset(2) is
    // FIRST_RECORD_OFFSET + 300.
    for (uint32_t k = 0; k < frame && k < frames_.size(); ++k) {
        offset += record_length(k);
    }
    if (frame > frames_.size()) {
        throw std::out_of_range("no frame " + std::to_string(frame));
    }
    return static_cast<uint32_t>(offset);
}

uint32_t MovieWriter::records_bytes() const {
    const uint32_t all = record_offset(frame_total()) - FIRST_RECORD_OFFSET;
    // A cut longer than the records cuts nothing.
    return cut_ ? std::min(*cut_, all) : all;
}

std::vector<IndexEntry> MovieWriter::index_entries() const {
    std::vector<IndexEntry> entries;
    // An explicit index lists the chosen frames at their true offsets, followed by the added
    // entries as given.
    if (explicit_index_) {
        for (uint32_t frame : index_frames_) {
            entries.push_back(IndexEntry{frame, record_offset(frame)});
        }
        entries.insert(entries.end(), extra_entries_.begin(), extra_entries_.end());
        return entries;
    }
    // By default every key frame is indexed. A movie with frames but no key frame still gets one
    // entry, for frame 0 at the first record.
    for (uint32_t frame = 0; frame < frame_total(); ++frame) {
        if ((frames_[frame].flags & FRAME_KEY) != 0) {
            entries.push_back(IndexEntry{frame, record_offset(frame)});
        }
    }
    if (entries.empty() && !frames_.empty()) {
        entries.push_back(IndexEntry{0, FIRST_RECORD_OFFSET});
    }
    return entries;
}

MovieHeader MovieWriter::header() const {
    MovieHeader header;
    header.width = width_;
    header.height = height_;
    header.frame_rate = frame_rate_;
    header.spare_word = spare_word_;
    header.sound_mode = sound_mode();
    header.first_frame = first_frame_;
    // Without an explicit last frame, numbers run on from first_frame_, one per frame: 10 frames
    // starting at 5 give last frame 14.
    header.last_frame = last_frame_ ? *last_frame_ : first_frame_ + frame_total() - 1u;
    header.adpcm = adpcm_;
    if (data_rate_) {
        header.data_rate = *data_rate_;
    } else if (block_size_) {
        header.data_rate = data_rate_for(*block_size_, frame_rate_);
    } else {
        // With neither setting given, the average record length is used as the block size, clamped
        // to 3..65535, or 1000 with no frames. For example, 10 records of 50000 bytes in all at
        // frame_rate 1000 average 5000 and give a data rate of 50000.
        const uint64_t total = record_offset(frame_total()) - FIRST_RECORD_OFFSET;
        const uint64_t average = frames_.empty() ? 1000 : total / frames_.size();
        header.data_rate = data_rate_for(
            static_cast<uint32_t>(std::clamp<uint64_t>(average, 3, 65535)), frame_rate_);
    }
    // The default index place follows the kept records, where bytes() appends the index, so it
    // moves with a cut.
    const uint32_t index_place =
        index_in_header_ ? HEADER_INDEX_SPACE : FIRST_RECORD_OFFSET + records_bytes();
    // An explicit offset or size replaces the derived one without any check.
    header.index_offset = index_offset_ ? *index_offset_ : index_place;
    header.index_size = index_size_
                            ? *index_size_
                            : static_cast<uint32_t>(index_entries().size() * INDEX_ENTRY_BYTES);
    return header;
}

std::vector<uint8_t> MovieWriter::record_bytes(uint32_t frame) const {
    const MovieFrame& f = frames_.at(frame);
    const uint16_t mode = sound_mode();
    // sound_mode() is 0 with sound present only when 0 was set explicitly, so this throws only in
    // that case.
    if (mode == 0 && !f.sound.empty()) {
        throw std::invalid_argument("frame " + std::to_string(frame) +
                                    " has sound in a movie of sound_mode 0");
    }
    std::vector<uint8_t> out;
    out.reserve(record_length(frame));
    // A length stored on the frame replaces the computed one in the length field only; the bytes
    // written stay those of the frame.
    append_u32(out, f.length ? *f.length : record_length(frame));
    out.push_back(f.flags);
    // Without sound, the sound length field is left out as well as the samples.
    if (mode != 0) {
        append_u16(out, static_cast<uint16_t>(f.sound.size()));
        out.insert(out.end(), f.sound.begin(), f.sound.end());
    }
    out.insert(out.end(), f.palette.begin(), f.palette.end());
    out.insert(out.end(), f.picture.begin(), f.picture.end());
    return out;
}

std::vector<uint8_t> MovieWriter::bytes() const {
    const MovieHeader h = header();
    // Header bytes not written below stay zero.
    std::vector<uint8_t> out(MOVIE_HEADER_BYTES, 0);
    put_u16(out, HEADER_WIDTH, h.width);
    put_u16(out, HEADER_HEIGHT, h.height);
    put_u16(out, HEADER_FRAME_RATE, h.frame_rate);
    put_u16(out, HEADER_SPARE_WORD, h.spare_word);
    put_u16(out, HEADER_SOUND_MODE, h.sound_mode);
    put_u32(out, HEADER_FIRST_FRAME, h.first_frame);
    put_u32(out, HEADER_LAST_FRAME, h.last_frame);
    put_u32(out, HEADER_DATA_RATE, h.data_rate);
    put_u16(out, HEADER_ADPCM, h.adpcm);
    put_u32(out, HEADER_INDEX_OFFSET, h.index_offset);
    put_u32(out, HEADER_INDEX_SIZE, h.index_size);
    const std::vector<IndexEntry> entries = index_entries();
    if (index_in_header_) {
        // The index entries must fit between HEADER_INDEX_SPACE and the header's end.
        if (entries.size() * INDEX_ENTRY_BYTES > MOVIE_HEADER_BYTES - HEADER_INDEX_SPACE) {
            throw std::invalid_argument("the header's unused bytes hold at most 13 index entries");
        }
        size_t at = HEADER_INDEX_SPACE;
        for (const IndexEntry& entry : entries) {
            put_u32(out, at, entry.frame_number);
            put_u32(out, at + 4, entry.record_offset);
            at += INDEX_ENTRY_BYTES;
        }
    }
    // Patches come after the fields and the header index, so they overwrite both; a later patch
    // overwrites an earlier one on the same bytes.
    for (const auto& [offset, patch] : patches_) {
        if (offset + patch.size() > MOVIE_HEADER_BYTES) {
            throw std::invalid_argument("header patch at " + std::to_string(offset) +
                                        " runs past the header");
        }
        std::copy(patch.begin(), patch.end(), out.begin() + offset);
    }

    for (uint32_t frame = 0; frame < frame_total(); ++frame) {
        const std::vector<uint8_t> record = record_bytes(frame);
        out.insert(out.end(), record.begin(), record.end());
    }
    // Drops record bytes past records_bytes(), which is where a cut takes effect.
    out.resize(FIRST_RECORD_OFFSET + records_bytes());

    // With the index in the header, nothing follows the records.
    if (!index_in_header_) {
        for (const IndexEntry& entry : entries) {
            append_u32(out, entry.frame_number);
            append_u32(out, entry.record_offset);
        }
    }
    return out;
}

void MovieWriter::write(const std::filesystem::path& path) const {
    const std::vector<uint8_t> data = bytes();
    // Through stdio rather than a stream, so that a failure keeps the system's reason.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // errno is read right after the call that failed, before another call can change it.
    int error = file == nullptr ? errno : 0;
    if (file != nullptr) {
        if (std::fwrite(data.data(), 1, data.size(), file) != data.size()) {
            error = errno;
        }
        // A failed close is reported only when nothing failed before it, so the first reason is
        // the one kept.
        if (std::fclose(file) != 0 && error == 0) {
            error = errno;
        }
    }
    if (error != 0) {
        // Whichever step failed, the system's reason and the path go into one system_error.
        throw std::system_error(error, std::generic_category(),
                                "cannot write the movie " + path.string());
    }
}

}  // namespace qivo
