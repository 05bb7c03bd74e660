#include "movie/movie_reader.h"

#include <algorithm>

namespace qivo {

namespace {

std::string offset_text(uint64_t offset) {
    return std::to_string(offset);
}

}  // namespace

MovieReader::MovieReader(const Machine& machine, ErrorRecord& errors, PlayList& play_list)
    : machine_(machine),
      errors_(errors),
      play_list_(play_list),
      ring_(machine_.files) {}

MovieReader::~MovieReader() {
    close_movie_file();
}

bool MovieReader::alloc_ring_area() {
    if (area_ == nullptr) {
        area_ = machine_.memory.allocate_paragraphs(RING_AREA_PARAGRAPHS);
        if (area_ == nullptr) {
            return false;
        }
        ring_.place(area_);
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
        ring_.forget_file();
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
    reset_ring(FIRST_RECORD_OFFSET);
    next_frame_ = 0;
    if (!queue_first_frame()) {
        return false;
    }
    playback_.restart_at(0);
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
    playback_.restart_at(entry.frame_number);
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
    reset_ring(record_offset);
    next_frame_ = frame_number;
    next_record_offset_ = record_offset;
    return queue_first_frame();
}

bool MovieReader::seek_file(uint32_t offset) {
    if (movie_file_ == NO_FILE) {
        return false;
    }
    if (machine_.files.seek(movie_file_, offset, SeekFrom::START) != int64_t{offset}) {
        return false;
    }
    return true;
}

// Reading starts over at `file_pos`, where the file now stands, and the next record is cut out
// from the ring's start.
void MovieReader::reset_ring(uint32_t file_pos) {
    // Without a ring, or with a header that open_movie refuses, nothing is read.
    reading_refused_ = !ring_.reset_ring(ring_geometry(header_), movie_file_, file_pos);
    ring_.start_at_ring_start();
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
        if (step > uint32_t{ring_.block_count()} + 1u) {
            refuse_record("the record never became readable");
            return false;
        }
        read_next_frame();
    }
    return true;
}

uint32_t MovieReader::find_index_entry() {
    uint16_t chosen = 0;
    for (uint16_t k = 1; k < index_count_ && index_[k].frame_number <= playback_.current_frame();
         ++k) {
        chosen = k;
    }
    index_pos_ = chosen;
    return index_[chosen].frame_number;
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
    ring_.begin_record();
    ring_.read_block();
    if (ring_.file_ends_before(uint64_t{next_record_offset_} + RECORD_LENGTH_BYTES)) {
        end_movie_here();
        return;
    }
    FrameSlot* slot = find_free_slot();
    if (slot == nullptr) {
        return;
    }
    slot->next = nullptr;
    slot->picture = nullptr;
    const std::optional<FrameRecord> record = take_record_fields();
    if (!record) {
        free_frame_slot(slot);
        return;
    }
    describe_frame(*slot, *record);
    queue_frame(slot);
}

// The fixed fields of the next record, taken from the ring once the whole record lies there.
// Nothing when it does not yet (the next call tries the record again from its first byte), when
// the file ends inside it, or when it can never be queued.
std::optional<FrameRecord> MovieReader::take_record_fields() {
    const uint8_t* length_bytes = ring_.ring_take(RECORD_LENGTH_BYTES);
    if (length_bytes == nullptr) {
        give_up();
        return std::nullopt;
    }
    const uint32_t length = read_u32_le(length_bytes);
    const bool with_sound = header_.sound_mode != 0;
    const uint32_t fixed = record_fixed_bytes(with_sound);
    const uint32_t longest = longest_frame_record(with_sound);
    if (length < fixed || length > longest) {
        refuse_record("record length " + std::to_string(length) + " is outside " +
                      std::to_string(fixed) + " to " + std::to_string(longest) + " bytes");
        return std::nullopt;
    }
    if (ring_.file_ends_before(uint64_t{next_record_offset_} + length)) {
        end_movie_here();
        return std::nullopt;
    }
    if (!ring_.ring_has(length - RECORD_LENGTH_BYTES)) {
        give_up();
        return std::nullopt;
    }
    // The whole record is in the ring now, so none of the takes from here on can come back empty.
    const uint8_t flags = *ring_.ring_take(1);
    const uint16_t sound_bytes = with_sound ? read_u16_le(ring_.ring_take(2)) : 0;
    const FrameRecord record = frame_record_layout(length, flags, sound_bytes, with_sound);
    if (!record.playable()) {
        refuse_record(!record.holds_its_fields()
                          ? "record length " + std::to_string(length) +
                                " cannot hold its fields, sound block and palette (" +
                                std::to_string(record.picture_at) + " bytes)"
                          : "picture of " + std::to_string(record.picture_bytes()) +
                                " bytes is above 65535");
        return std::nullopt;
    }
    return record;
}

// Points the slot at the record's pieces in the ring, and moves reading on past the record.
void MovieReader::describe_frame(FrameSlot& slot, const FrameRecord& record) {
    slot.sound_length = 0;
    slot.sound_bytes = record.sound_bytes;
    slot.sound_data = nullptr;
    if (record.sound_bytes != 0) {
        slot.sound_data = ring_.ring_take(record.sound_bytes);
        if (header_.adpcm == 0) {
            slot.sound_length = record.sound_bytes;
        } else if (record.sound_bytes >= 2) {
            slot.sound_length = read_u16_le(slot.sound_data);  // the block's sample count
        }
    }
    slot.palette = record.key() ? ring_.ring_take(PALETTE_BYTES) : nullptr;
    slot.picture_length = record.picture_bytes();
    slot.picture = ring_.ring_take(static_cast<uint16_t>(record.picture_bytes()));
    slot.record_offset = next_record_offset_;
    slot.flags = record.flags;
    slot.frame_number = next_frame_;
    next_record_offset_ += record.length;
    next_frame_ += 1;
    ring_.end_record();
    slot.ring_after = ring_.read_pos();
}

void MovieReader::queue_frame(FrameSlot* slot) {
    // The sound completion follows the queue's links: it never sees a half-linked slot.
    InterruptGuard guard(machine_.interrupts);
    if (queue_tail_ == nullptr) {
        queue_head_ = queue_tail_ = slot;
    } else {
        queue_tail_->next = slot;
        queue_tail_ = slot;
    }
}

// The record is not wholly readable yet: the next call reads one more block and tries it again
// from its first byte. When the ring is already full and at most one frame is queued, nothing
// will ever free more of it (the engine holds the frame on the screen until the next one is
// queued), so the record can never be queued.
void MovieReader::give_up() {
    if (ring_.full() && queue_head_ == queue_tail_) {
        refuse_record("the record does not fit the read-ahead ring (" +
                      std::to_string(ring_.block_count()) + " blocks of " +
                      std::to_string(ring_.block_size()) + " bytes)");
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
    FrameSlot* node = queue_head_;
    while (node != nullptr && node != slot) {
        FrameSlot* after = node->next;
        if (after == nullptr) {
            queue_tail_ = nullptr;
        }
        ring_.release_before(node->ring_after);
        free_frame_slot(node);
        node = after;
    }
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
