#include "movie/movie_reader.h"

#include <algorithm>
#include <cstring>

namespace qivo {

namespace {

constexpr uint16_t NO_BLOCK = 0xFFFF;  // keep_block while reset_ring reads block 0

// Where a piece of the ring lies, by the blocks that have been read.
enum class Piece { UNREAD, INSIDE, PAST_END };

std::string offset_text(uint64_t offset) {
    return std::to_string(offset);
}

}  // namespace

MovieReader::MovieReader(const Machine& machine, ErrorRecord& errors, PlayList& play_list)
    : machine_(machine), errors_(errors), play_list_(play_list) {}

MovieReader::~MovieReader() {
    close_movie_file();
}

bool MovieReader::alloc_ring_area() {
    if (area_ == nullptr) {
        area_ = machine_.memory.allocate_paragraphs(RING_AREA_PARAGRAPHS);
        if (area_ == nullptr) {
            return false;
        }
        ring_start_ = area_ + RING_MARGIN_BYTES;
        ring_end_ = ring_start_;
        read_pos_ = take_pos_ = ring_start_;
    }
    return true;
}

void MovieReader::reset_playback_state() {
    for (FrameSlot& slot : frame_slots_) {
        slot = FrameSlot{};
    }
    queue_head_ = queue_tail_ = nullptr;
    list_index_ = 0;
}

void MovieReader::close_movie_file() {
    if (movie_file_ != NO_FILE) {
        machine_.files.close(movie_file_);
        movie_file_ = NO_FILE;
    }
}

// --- Opening and seeking ---------------------------------------------------------------------

bool MovieReader::open_movie(int i) {
    clear_frame_queue();
    close_movie_file();
    list_index_ = i;
    // Nothing is read for this entry until its ring has been set up.
    reading_refused_ = true;
    frame_count_ = 0;
    next_frame_ = 0;
    index_count_ = 0;

    const char* name = play_list_.play_list_entry(i);
    if (name == nullptr) {
        movie_name_.clear();
        errors_.raise(ERR_VIDEO_OPEN, "play list entry " + std::to_string(i),
                      "the play list has no such entry");
        return false;
    }
    movie_name_ = name;
    if (area_ == nullptr) {
        errors_.raise(ERR_READ_BUFFER, movie_name_, "no read-ahead memory");
        return false;
    }
    movie_file_ = machine_.files.open_read(movie_name_);
    if (movie_file_ == NO_FILE) {
        errors_.raise(ERR_VIDEO_OPEN, movie_name_, machine_.files.last_error());
        return false;
    }
    if (!open_checks()) {
        return false;
    }
    index_pos_ = 0;

    if (!seek_file(FIRST_RECORD_OFFSET)) {
        errors_.raise(ERR_VIDEO_READ, movie_name_, machine_.files.last_error());
        return false;
    }
    next_record_offset_ = FIRST_RECORD_OFFSET;
    clear_frame_queue();
    reset_ring();
    next_frame_ = 0;
    read_pos_ = ring_start_;
    if (!queue_first_frame()) {
        return false;
    }
    current_frame_ = 0;
    return true;
}

bool MovieReader::open_checks() {
    std::array<uint8_t, MOVIE_HEADER_BYTES> bytes{};
    const int32_t got = machine_.files.read(movie_file_, bytes.data(), MOVIE_HEADER_BYTES);
    if (got < 0 || static_cast<uint32_t>(got) < MOVIE_HEADER_BYTES) {
        errors_.raise(ERR_VIDEO_READ, movie_name_,
                      got < 0 ? machine_.files.last_error()
                              : "header is " + std::to_string(got) + " bytes, 256 needed");
        return false;
    }
    const MovieHeader header = parse_movie_header(bytes.data());
    if (const std::string refusal = header_refusal(header); !refusal.empty()) {
        errors_.raise(ERR_VIDEO_READ, movie_name_, refusal);
        return false;
    }
    header_ = header;
    apply_header();

    if (header_.index_offset == 0) {
        errors_.raise(ERR_INDEX_MISSING, movie_name_, "the header gives no seek index (offset 0)");
        return false;
    }
    if (header_.index_size < INDEX_ENTRY_BYTES) {
        errors_.raise(
            ERR_INDEX_MISSING, movie_name_,
            "the seek index of " + std::to_string(header_.index_size) + " bytes holds no entry");
        return false;
    }
    // Entries past the 128 held in memory are never read.
    const uint32_t wanted = std::min(header_.index_size, INDEX_CAPACITY_BYTES);
    std::array<uint8_t, INDEX_CAPACITY_BYTES> index_bytes{};
    if (!seek_file(header_.index_offset)) {
        errors_.raise(ERR_INDEX_READ, movie_name_, machine_.files.last_error());
        return false;
    }
    const int32_t index_got = machine_.files.read(movie_file_, index_bytes.data(), wanted);
    if (index_got < 0 || static_cast<uint32_t>(index_got) < wanted) {
        errors_.raise(ERR_INDEX_READ, movie_name_,
                      index_got < 0 ? machine_.files.last_error()
                                    : "seek index at " + offset_text(header_.index_offset) +
                                          " has " + std::to_string(index_got) + " of " +
                                          std::to_string(wanted) + " bytes");
        return false;
    }
    index_count_ = header_index_count(header_);
    for (uint16_t k = 0; k < index_count_; ++k) {
        index_[k] = parse_index_entry(index_bytes.data() + k * INDEX_ENTRY_BYTES);
    }
    return true;
}

void MovieReader::apply_header() {
    frame_count_ = header_frame_count(header_);
    layout_ = header_layout(header_);
    if (listener_ != nullptr) {
        listener_->set_audio_format(
            MovieSound{header_.sound_mode, header_.adpcm, header_.frame_rate});
    }
}

bool MovieReader::seek_to_index_entry(uint16_t i) {
    if (i >= index_count_) {
        errors_.raise(ERR_VIDEO_READ, movie_name_,
                      "seek index entry " + std::to_string(i) + " does not exist (" +
                          std::to_string(index_count_) + " entries)");
        return false;
    }
    const IndexEntry entry = index_[i];
    if (!restart_reading_at(entry.frame_number, entry.record_offset)) {
        return false;
    }
    current_frame_ = entry.frame_number;
    index_pos_ = i;
    return true;
}

bool MovieReader::restart_reading_at(uint32_t frame_number, uint32_t record_offset) {
    if (movie_file_ == NO_FILE || area_ == nullptr || !seek_file(record_offset)) {
        clear_frame_queue();
        reading_refused_ = true;
        errors_.raise(ERR_VIDEO_READ, movie_name_,
                      "cannot read on at offset " + offset_text(record_offset));
        return false;
    }
    clear_frame_queue();
    reset_ring();
    next_frame_ = frame_number;
    next_record_offset_ = record_offset;
    read_pos_ = ring_start_;
    return queue_first_frame();
}

bool MovieReader::seek_file(uint32_t offset) {
    if (movie_file_ == NO_FILE) {
        return false;
    }
    if (machine_.files.seek(movie_file_, offset, SeekFrom::START) != int64_t{offset}) {
        return false;
    }
    file_pos_ = offset;
    return true;
}

// Each step reads one block until the ring is full, and a full ring with nothing queued
// refuses the record; so this ends within block_count steps. The step limit is only the outer
// fence of that argument.
bool MovieReader::queue_first_frame() {
    for (uint32_t step = 0; queue_head_ == nullptr; ++step) {
        if (reading_refused_) {
            return false;  // the refusal has been recorded
        }
        if (next_frame_ >= frame_count_) {
            errors_.raise(ERR_VIDEO_READ, movie_name_,
                          "no whole record of frame " + std::to_string(next_frame_) +
                              " at offset " + offset_text(next_record_offset_) +
                              " before the end of the file");
            return false;
        }
        if (step > uint32_t{block_count_} + 1u) {
            refuse_record("the record never became readable");
            return false;
        }
        read_next_frame();
    }
    return true;
}

uint32_t MovieReader::find_index_entry() {
    uint16_t chosen = 0;
    for (uint16_t k = 1; k < index_count_ && index_[k].frame_number <= current_frame_; ++k) {
        chosen = k;
    }
    index_pos_ = chosen;
    return index_[chosen].frame_number;
}

// --- The ring --------------------------------------------------------------------------------

void MovieReader::reset_ring() {
    const RingGeometry geometry = ring_geometry(header_);
    block_size_ = geometry.block_size;
    block_count_ = geometry.block_count;
    if (ring_start_ == nullptr || block_size_ == 0 || block_count_ == 0) {
        reading_refused_ = true;  // no ring, or a header that open_movie refuses
        return;
    }
    ring_end_ = ring_start_ + uint32_t{block_count_} * block_size_;
    file_ended_ = false;
    data_end_ = 0;
    reading_refused_ = false;
    keep_block_ = NO_BLOCK;
    fill_block_ = 0;
    read_block();
    keep_block_ = 0;
}

void MovieReader::read_block() {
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
    // nothing more is read until reading restarts; a record reaching past that end is never
    // queued.
    if (file_ended_) {
        return;
    }
    const int32_t got =
        movie_file_ == NO_FILE ? -1 : machine_.files.read(movie_file_, destination, block_size_);
    const uint32_t delivered = got > 0 ? static_cast<uint32_t>(got) : 0;
    if (delivered < block_size_) {
        file_ended_ = true;
        data_end_ = file_pos_ + delivered;
    }
    file_pos_ += delivered;
}

uint16_t MovieReader::block_of(const uint8_t* position) const {
    return static_cast<uint16_t>(static_cast<uint32_t>(position - ring_start_) / block_size_);
}

namespace {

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

const uint8_t* MovieReader::ring_take(uint16_t n) {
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

bool MovieReader::ring_has(uint32_t n) const {
    const auto start = static_cast<uint64_t>(take_pos_ - ring_start_);
    return locate_piece(start, n, block_size_, block_count_, keep_block_, fill_block_) !=
           Piece::UNREAD;
}

// --- Reading ahead and the queue -------------------------------------------------------------

FrameSlot* MovieReader::find_free_slot() {
    for (FrameSlot& slot : frame_slots_) {
        if (slot.picture == nullptr) {
            return &slot;
        }
    }
    return nullptr;
}

void MovieReader::free_frame_slot(FrameSlot* slot) {
    slot->picture = nullptr;
    if (listener_ != nullptr) {
        listener_->slot_freed(slot);
    }
}

void MovieReader::read_next_frame() {
    if (reading_refused_ || next_frame_ >= frame_count_) {
        return;
    }
    take_pos_ = read_pos_;
    read_block();
    if (file_ended_ && uint64_t{next_record_offset_} + 4u > data_end_) {
        end_movie_here();
        return;
    }
    FrameSlot* slot = find_free_slot();
    if (slot == nullptr) {
        return;
    }
    slot->next = nullptr;
    slot->picture = nullptr;

    const uint8_t* length_bytes = ring_take(4);
    if (length_bytes == nullptr) {
        give_up(slot);
        return;
    }
    const uint32_t length = read_u32_le(length_bytes);
    const bool with_sound = header_.sound_mode != 0;
    const uint32_t fixed = with_sound ? RECORD_SOUND_FIXED_BYTES : RECORD_FIXED_BYTES;
    const uint32_t longest = fixed + (with_sound ? 65535u : 0u) + PALETTE_BYTES + MAX_PICTURE_BYTES;
    if (length < fixed || length > longest) {
        free_frame_slot(slot);
        refuse_record("record length " + std::to_string(length) + " is outside " +
                      std::to_string(fixed) + " to " + std::to_string(longest) + " bytes");
        return;
    }
    if (file_ended_ && uint64_t{next_record_offset_} + length > data_end_) {
        free_frame_slot(slot);
        end_movie_here();
        return;
    }
    if (!ring_has(length - 4u)) {
        give_up(slot);
        return;
    }

    // The whole record is in the ring now, so none of the takes below can come back empty.
    const uint8_t flags = *ring_take(1);
    uint16_t sound_bytes = 0;
    if (with_sound) {
        sound_bytes = read_u16_le(ring_take(2));
    }
    const uint32_t palette_bytes = (flags & FRAME_KEY) != 0 ? PALETTE_BYTES : 0;
    const uint32_t fields = fixed + sound_bytes + palette_bytes;
    if (fields > length || length - fields > MAX_PICTURE_BYTES) {
        free_frame_slot(slot);
        refuse_record(fields > length ? "record length " + std::to_string(length) +
                                            " cannot hold its fields, sound block and palette (" +
                                            std::to_string(fields) + " bytes)"
                                      : "picture of " + std::to_string(length - fields) +
                                            " bytes is above 65535");
        return;
    }
    const auto picture_bytes = static_cast<uint16_t>(length - fields);

    slot->sound_length = 0;
    slot->sound_bytes = sound_bytes;
    slot->sound_data = nullptr;
    if (sound_bytes != 0) {
        slot->sound_data = ring_take(sound_bytes);
        if (header_.adpcm == 0) {
            slot->sound_length = sound_bytes;
        } else if (sound_bytes >= 2) {
            slot->sound_length = read_u16_le(slot->sound_data);  // the block's sample count
        }
    }
    slot->palette = palette_bytes != 0 ? ring_take(PALETTE_BYTES) : nullptr;
    slot->picture_length = picture_bytes;
    slot->picture = ring_take(picture_bytes);
    slot->record_offset = next_record_offset_;
    slot->flags = flags;
    slot->frame_number = next_frame_;
    next_record_offset_ += length;
    next_frame_ += 1;
    read_pos_ = take_pos_;
    slot->ring_after = read_pos_;
    {
        InterruptGuard guard(machine_.interrupts);
        if (queue_tail_ == nullptr) {
            queue_head_ = queue_tail_ = slot;
        } else {
            queue_tail_->next = slot;
            queue_tail_ = slot;
        }
    }
}

// The record is not wholly readable yet: the next call reads one more block and tries it again
// from its first byte. When the ring is already full and at most one frame is queued, nothing
// will ever free more of it (the engine holds the frame on the screen until the next one is
// queued), so the record can never be queued.
void MovieReader::give_up(FrameSlot* slot) {
    free_frame_slot(slot);
    if (fill_block_ == keep_block_ && queue_head_ == queue_tail_) {
        refuse_record("the record does not fit the read-ahead ring (" +
                      std::to_string(block_count_) + " blocks of " + std::to_string(block_size_) +
                      " bytes)");
    }
}

void MovieReader::refuse_record(const std::string& why) {
    reading_refused_ = true;
    errors_.raise(ERR_VIDEO_READ, movie_name_,
                  "frame " + std::to_string(next_frame_) + " at offset " +
                      offset_text(next_record_offset_) + ": " + why);
}

void MovieReader::end_movie_here() {
    if (next_frame_ < frame_count_) {
        machine_.console.write_err("qivo: " + movie_name_ + ": the file ends after " +
                                   std::to_string(next_frame_) + " of " +
                                   std::to_string(frame_count_) + " frames\n");
        frame_count_ = next_frame_;
    }
}

void MovieReader::release_frames_before(const FrameSlot* slot) {
    uint16_t k = keep_block_;
    FrameSlot* node = queue_head_;
    while (node != nullptr && node != slot) {
        FrameSlot* after = node->next;
        if (after == nullptr) {
            queue_tail_ = nullptr;
        }
        if (node->ring_after <= ring_start_ || block_of(node->ring_after) == 0) {
            k = 0;
        } else {
            k = static_cast<uint16_t>(block_of(node->ring_after) - 1u);
        }
        free_frame_slot(node);
        node = after;
    }
    keep_block_ = k;
    queue_head_ = node;
}

void MovieReader::clear_frame_queue() {
    for (FrameSlot* node = queue_head_; node != nullptr;) {
        FrameSlot* after = node->next;
        free_frame_slot(node);
        node = after;
    }
    queue_head_ = queue_tail_ = nullptr;
}

}  // namespace qivo
