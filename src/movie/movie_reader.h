// The movie reader: it opens a play-list entry's movie file, reads it ahead block by block into
// a 128 KB ring in conventional memory, and describes each whole frame record lying there by a
// FrameSlot appended to the frame queue. Frames are never copied out of the ring; only a piece
// that runs past the ring's end is copied into the 64 KB margin before the ring, so that every
// piece is contiguous.
//
// Bounds. Every wait for a frame to be queued ends:
//  - a file that ends (or whose reading fails) before the header's frame count ends the movie
//    after its last whole record: frame_count() is lowered to the number of frames actually
//    readable, so that the engine's "last frame" tests and step_frame see the end;
//  - a record that can never be queued (its length word cannot hold its own fields, its picture
//    is above 65535 bytes, or it cannot fit the ring beside the one frame still held) refuses the
//    movie at that point with ERR_VIDEO_READ, and reading stops until the next open or seek;
//  - open_movie, seek_to_index_entry and restart_reading_at fail with ERR_VIDEO_READ when their
//    first frame cannot be queued.
// Nothing is read outside the record, the ring area or the file: bytes of the ring past the
// file's end are never taken for a record.
//
// A loop that calls read_next_frame until a frame is queued must therefore also stop when
// next_frame() >= frame_count() or the error record is set.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/error_record.h"
#include "movie/frame_slot.h"
#include "movie/movie_header.h"
#include "movie/picture_layout.h"
#include "movie/play_list.h"
#include "movie/playback_state.h"
#include "movie/read_ring.h"
#include "movie/reader_listener.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace qivo {

inline constexpr uint16_t RING_AREA_PARAGRAPHS = 0x3000;  // 192 KB: the margin and the ring

class MovieReader {
public:
    MovieReader(const Machine& machine, ErrorRecord& errors, PlayList& play_list);
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    // The sound stream, told the sound format of each movie opened and of each slot freed.
    void set_listener(ReaderListener* listener) { listener_ = listener; }

    // Which of the queued frames plays and which was shown, and what the sound completion
    // left for the engine: shared by the presenter, the sound stream and the engine.
    PlaybackState& playback() { return playback_; }
    const PlaybackState& playback() const { return playback_; }

    // --- Start-up -------------------------------------------------------------------------
    // Takes the 0x3000-paragraph block of conventional memory, once; later calls keep it.
    // False when the machine has no such block.
    bool alloc_ring_area();
    // The start state of playback: every slot free, the queue empty, list_index 0.
    void reset_playback_state();

    // --- Opening and seeking --------------------------------------------------------------
    // Opens play-list entry i, reads and checks its header and seek index, and queues its
    // first frame. False with ERR_VIDEO_OPEN, ERR_VIDEO_READ, ERR_INDEX_MISSING or
    // ERR_INDEX_READ recorded; the file then stays open until the next open_movie or
    // close_movie_file.
    bool open_movie(int i);
    // Derives frame_count, the picture layout and the sound format from the header just read.
    void apply_header();
    // Repositions reading at index entry i and queues its frame; current_frame and index_pos
    // become the entry's. False with ERR_VIDEO_READ when i names no entry or its frame cannot be
    // queued. Called with the sound stopped.
    bool seek_to_index_entry(uint16_t i);
    // Restarts reading at a frame already known (the engine's shown frame when it leaves PLAY):
    // the same as seek_to_index_entry, without touching current_frame or index_pos.
    bool restart_reading_at(uint32_t frame_number, uint32_t record_offset);
    // Sets index_pos to the last entry of the unbroken run from entry 1 whose frames do not lie
    // after current_frame (entry 0 when there is none), and returns that entry's frame number.
    uint32_t find_index_entry();
    void close_movie_file();

    // --- Reading ahead and the queue ------------------------------------------------------
    // One step of reading ahead: reads at most one block and queues at most one frame.
    void read_next_frame();
    // Frees the queued slots ahead of `slot`, which becomes the queue's head (the queue is
    // emptied when `slot` is not queued), and lets reading refill their blocks. The caller holds
    // interrupts off.
    void release_frames_before(const FrameSlot* slot);
    void clear_frame_queue();
    FrameSlot* find_free_slot();

    // --- What the engine, the presenter and the sound stream read --------------------------
    const MovieHeader& header() const { return header_; }
    const PictureLayout& layout() const { return layout_; }
    uint32_t frame_count() const { return frame_count_; }
    uint16_t index_count() const { return index_count_; }
    std::span<const IndexEntry> index() const { return {index_.data(), index_count_}; }
    uint16_t index_pos() const { return index_pos_; }
    void set_index_pos(uint16_t pos) { index_pos_ = pos; }
    int list_index() const { return list_index_; }
    void set_list_index(int i) { list_index_ = i; }
    uint32_t next_frame() const { return next_frame_; }
    uint32_t next_record_offset() const { return next_record_offset_; }
    FrameSlot* queue_head() const { return queue_head_; }
    FrameSlot* queue_tail() const { return queue_tail_; }
    std::span<const FrameSlot> frame_slots() const { return frame_slots_; }
    bool movie_open() const { return movie_file_ != NO_FILE; }
    const std::string& movie_name() const { return movie_name_; }

    // The ring's state, for tests and tools.
    const ReadRing& ring() const { return ring_; }

private:
    bool open_checks();
    bool seek_file(uint32_t offset);
    void reset_ring(uint32_t file_pos);
    bool queue_first_frame();
    std::optional<FrameRecord> take_record_fields();
    void describe_frame(FrameSlot& slot, const FrameRecord& record);
    void queue_frame(FrameSlot* slot);
    void free_frame_slot(FrameSlot* slot);
    void give_up();
    void refuse_record(const std::string& why);
    void end_movie_here();

    Machine machine_;
    ErrorRecord& errors_;
    PlayList& play_list_;
    ReaderListener* listener_ = nullptr;
    PlaybackState playback_;

    // The open movie.
    FileHandle movie_file_ = NO_FILE;
    std::string movie_name_;
    MovieHeader header_;
    std::array<IndexEntry, INDEX_CAPACITY> index_{};
    uint16_t index_count_ = 0;
    uint16_t index_pos_ = 0;
    uint32_t frame_count_ = 0;
    PictureLayout layout_;
    int list_index_ = 0;
    uint32_t next_frame_ = 0;
    uint32_t next_record_offset_ = 0;

    // The frame table and queue.
    std::array<FrameSlot, FRAME_SLOT_COUNT> frame_slots_{};
    FrameSlot* queue_head_ = nullptr;
    FrameSlot* queue_tail_ = nullptr;

    // The area of conventional memory that holds the ring and its margin.
    uint8_t* area_ = nullptr;
    ReadRing ring_;
    bool reading_refused_ = false;  // a record can never be queued: no more reading
};

}  // namespace qivo
