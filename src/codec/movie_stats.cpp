/*
 * Gathers the figures of one movie file's bytes. movie_stats checks the header, then walk_records
 * steps from record to record, summing bytes, counting key frames and tallying each block code of
 * every coded picture through count_picture and count_code. It stops with a problem text at the
 * first record that does not fit. add_rates then turns the record lengths collected on the way
 * into the mean and worst-second rates. read_movie_stats loads a whole file into memory for that
 * walk, and format_movie_stats prints the result as aligned text or one JSON object, listing the
 * code counts in the order of the CODE_NAMES table.
 */
#include "codec/movie_stats.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "codec/encode_job.h"
#include "codec/png_input.h"
#include "codec/read_ahead.h"
#include "movie/frame_record.h"
#include "movie/movie_header.h"
#include "video/block_decoder.h"

namespace qivo::codec {

namespace {

// Tallies one block's leading byte. Its top two bits pick the mode, and only when they match none
// of the three copy modes is the whole byte compared with the sub-operations. A byte that matches
// none of those is counted as undefined rather than dropped.
void count_code(uint8_t opcode, BlockCodeCounts& counts) {
    switch (opcode & 0xC0) {
        case MODE_COPY:
            ++counts.copy;
            return;
        case MODE_COPY_DOTS:
            ++counts.dots;
            return;
        case MODE_COPY_RUNS:
            ++counts.runs;
            return;
        default:
            break;
    }
    switch (opcode) {
        case OP_FILL:
            ++counts.fill;
            break;
        case OP_SHADE:
            ++counts.shade;
            break;
        case OP_QUARTERS:
            ++counts.quarters;
            break;
        case OP_SQUARES:
            ++counts.squares;
            break;
        case OP_RAW:
            ++counts.raw;
            break;
        default:
            ++counts.undefined;
            break;
    }
}

// Counts the block codes of one coded picture; false when the codes run out early.
bool count_picture(const uint8_t* code, size_t length, size_t blocks, BlockCodeCounts& counts) {
    size_t at = 0;
    for (size_t b = 0; b < blocks; ++b) {
        // Reads no byte past `length`: once `at` reaches the end, the block is taken as having no
        // code. A block_code_length of 0, there or earlier, stops the count with false.
        const size_t used = at < length ? block_code_length(code + at, length - at) : 0;
        if (used == 0) {
            return false;
        }
        // Only the block's first byte is counted; the rest of its `used` bytes are stepped over,
        // not counted.
        count_code(code[at], counts);
        at += used;
    }
    return true;
}

// One line of the code listing: a printed name and the BlockCodeCounts member that holds its
// count, so that one loop can read every count.
struct CodeName {
    const char* name;
    uint64_t BlockCodeCounts::*count;
};

// The rates of the records walked, as the encoder counts them.
void add_rates(std::span<const RecordSize> records, MovieStats& stats) {
    // Without records, or with a zero frame rate, both rates stay 0.
    if (records.empty() || stats.frame_rate == 0) {
        return;
    }
    uint64_t total = 0;
    for (const RecordSize& record : records) {
        total += record.length;
    }
    // frame_rate is frames a second times 100, so mean record length times frame_rate / 100 gives
    // bytes a second. For example, 3 records of 30000 bytes in all at 1500 (15 frames a second)
    // give 30000 * 1500 / 100 / 3 = 150000.
    stats.mean_rate =
        static_cast<double>(total) * stats.frame_rate / 100.0 / static_cast<double>(records.size());
    stats.worst_second = worst_second_bytes(records, stats.frame_rate);
}

// The figures of qvo encode's last line.
EncodeSummary encode_summary(const MovieStats& stats) {
    // Holds the figures that report_line prints, so that the text output can repeat qvo encode's
    // line; quality is filled in only when sources were compared.
    EncodeSummary summary;
    summary.frames = stats.frames;
    summary.key_frames = stats.key_frames;
    summary.half_width_keys = stats.half_width_keys;
    summary.file_bytes = stats.file_bytes;
    summary.mean_rate = stats.mean_rate;
    summary.worst_second = stats.worst_second;
    summary.data_rate = stats.data_rate;
    if (stats.sources) {
        summary.quality = stats.sources->quality;
    }
    return summary;
}

// What the comparison with the sources covered, where it was not one picture for each frame.
std::string sources_coverage(const SourceComparison& sources) {
    const std::string compared = std::to_string(sources.source_pictures);
    // Leftover source pictures are reported before the counts are compared. With 40 pictures for
    // 50 frames and none left, the text reads "40 pictures for 50 frames: the first 40 compared".
    if (sources.sources_left) {
        return "more pictures than the movie's " + std::to_string(sources.movie_frames) +
               " frames: the first " + compared + " compared";
    }
    if (sources.source_pictures < sources.movie_frames) {
        return compared + " pictures for " + std::to_string(sources.movie_frames) +
               " frames: the first " + compared + " compared";
    }
    return compared + " pictures, one for each frame";
}

// Both the JSON object and the text list the counts in this order; a field of BlockCodeCounts is
// printed only if it has an entry here.
constexpr CodeName CODE_NAMES[] = {
    {"MODE_COPY", &BlockCodeCounts::copy},      {"MODE_COPY_DOTS", &BlockCodeCounts::dots},
    {"MODE_COPY_RUNS", &BlockCodeCounts::runs}, {"OP_FILL", &BlockCodeCounts::fill},
    {"OP_SHADE", &BlockCodeCounts::shade},      {"OP_QUARTERS", &BlockCodeCounts::quarters},
    {"OP_SQUARES", &BlockCodeCounts::squares},  {"OP_RAW", &BlockCodeCounts::raw},
    {"undefined", &BlockCodeCounts::undefined},
};

// Walks the records after the header into `stats` and `records`, up to the header's last frame
// or to the first record that is cut or does not add up (`stats.problem` then says which).
void walk_records(std::span<const uint8_t> bytes, const MovieHeader& header, MovieStats& stats,
                  std::vector<RecordSize>& records) {
    // The number of records the walk expects; it stops sooner at a cut or damaged record.
    const uint32_t frame_count = header_frame_count(header);
    // Only whole 8-pixel blocks count: 320 by 200 gives 40 * 25 = 1000 codes expected in each
    // coded picture, and a width or height that is not a multiple of 8 loses its partial blocks.
    const size_t blocks = size_t{header.width / 8u} * (header.height / 8u);
    // Any nonzero sound mode makes every record parse with its sound fields.
    const bool with_sound = header.sound_mode != 0;
    size_t at = FIRST_RECORD_OFFSET;
    for (uint32_t frame = 0; frame < frame_count; ++frame) {
        const std::string where = "frame " + std::to_string(frame) + ": ";
        // Each step adds only a length already checked against the bytes left after `at`, so the
        // walk never moves `at` past bytes.size().
        const std::optional<FrameRecord> record = parse_frame_record(bytes.subspan(at), with_sound);
        if (!record) {
            stats.problem = where + "the file ends inside the record";
            return;
        }
        const uint32_t length = record->length;
        // Written as length > size - at rather than at + length > size, so the sum cannot
        // overflow. A length below the fixed fields would make the next record start inside this
        // one.
        if (length < record_fixed_bytes(with_sound) || length > bytes.size() - at) {
            stats.problem = where + "the record's length (" + std::to_string(length) +
                            ") does not fit the file";
            return;
        }
        if (!record->holds_its_fields()) {
            stats.problem = where + "the record is too short for its sound and palette";
            return;
        }
        // The record is kept for the rates before its picture is looked at, so a record whose
        // coded picture fails below still counts toward the mean and the worst second.
        records.push_back({length, record->key()});
        const uint32_t picture = record->picture_bytes();
        // A record whose picture is empty may end the file: its picture begins just past the
        // last byte, which may be pointed at but not indexed.
        const uint8_t* picture_data = bytes.data() + at + record->picture_at;
        stats.sound_bytes += record->sound_bytes;
        stats.largest_record = std::max<uint64_t>(stats.largest_record, length);
        // Key frames carry a palette and a raw picture, so their pictures are only summed, not
        // walked block by block.
        if (record->key()) {
            ++stats.key_frames;
            if (record->half_width()) {
                ++stats.half_width_keys;
            }
            stats.palette_bytes += PALETTE_BYTES;
            stats.key_picture_bytes += picture;
        } else {
            stats.coded_picture_bytes += picture;
            // A failed count leaves the codes of the blocks before the failure in stats.codes. The
            // frame still counts as walked, with its picture bytes included.
            if (!count_picture(picture_data, picture, blocks, stats.codes)) {
                stats.problem = where + "the coded picture ends before its last block";
                ++stats.frames;
                return;
            }
        }
        ++stats.frames;
        at += length;
    }
}

}  // namespace

MovieStats movie_stats(std::span<const uint8_t> bytes) {
    MovieStats stats;
    // Too short to parse a header: only the problem is set, and file_bytes stays 0.
    if (bytes.size() < MOVIE_HEADER_BYTES) {
        stats.problem = "the file is shorter than a movie header";
        return stats;
    }
    const MovieHeader header = parse_movie_header(bytes.data());
    // An empty refusal means the header is accepted.
    const std::string refusal = header_refusal(header);
    if (!refusal.empty()) {
        stats.problem = refusal;
        return stats;
    }
    // These are set only once the header is accepted, so a refused file reports zeros here.
    stats.file_bytes = bytes.size();
    stats.data_rate = header.data_rate;
    stats.frame_rate = header.frame_rate;
    // A cut or damaged file still gets the rates of the records before the damage.
    std::vector<RecordSize> records;
    // walk_records must run first, because add_rates needs its records and the frame rate set
    // above.
    walk_records(bytes, header, stats, records);
    add_rates(records, stats);
    return stats;
}

MovieStats read_movie_stats(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw InputError(path.string() + ": cannot open the movie");
    }
    // The extra parentheses keep this declaration from being parsed as a function; the whole file
    // is read into memory.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (file.bad()) {
        throw InputError(path.string() + ": cannot read the movie");
    }
    // The same length check as movie_stats makes, raised here as an InputError instead of a
    // problem text.
    if (bytes.size() < MOVIE_HEADER_BYTES) {
        throw InputError(path.string() + ": the file is shorter than a movie header");
    }
    return movie_stats(bytes);
}

std::string format_movie_stats(const MovieStats& stats, bool json) {
    std::string out;
    auto number = [](uint64_t n) { return std::to_string(n); };
    if (json) {
        out = "{\"frames\":" + number(stats.frames) +
              ",\"key_frames\":" + number(stats.key_frames) +
              ",\"half_width_keys\":" + number(stats.half_width_keys) + ",\"block_codes\":{";
        // Keeps a comma from being written before the first entry.
        bool first = true;
        for (const CodeName& code : CODE_NAMES) {
            out += std::string(first ? "" : ",") + "\"" + code.name +
                   "\":" + number(stats.codes.*code.count);
            first = false;
        }
        out += "},\"picture_bytes\":" + number(stats.picture_bytes()) +
               ",\"key_picture_bytes\":" + number(stats.key_picture_bytes) +
               ",\"coded_picture_bytes\":" + number(stats.coded_picture_bytes) +
               ",\"palette_bytes\":" + number(stats.palette_bytes) +
               ",\"sound_bytes\":" + number(stats.sound_bytes) +
               ",\"largest_record\":" + number(stats.largest_record) +
               ",\"file_bytes\":" + number(stats.file_bytes) +
               ",\"data_rate\":" + number(stats.data_rate) +
               ",\"mean_rate\":" + number(static_cast<uint64_t>(std::llround(stats.mean_rate))) +
               ",\"worst_second\":" + number(stats.worst_second);
        if (stats.sources) {
            // PSNR null: every picture came back exactly.
            const double psnr = stats.sources->quality.psnr();
            char figures[96];
            // JSON has no infinity, so a non-finite PSNR is written as null while SSIM keeps its
            // four decimals.
            if (std::isfinite(psnr)) {
                std::snprintf(figures, sizeof figures, ",\"psnr\":%.4f,\"ssim\":%.4f", psnr,
                              stats.sources->quality.ssim());
            } else {
                std::snprintf(figures, sizeof figures, ",\"psnr\":null,\"ssim\":%.4f",
                              stats.sources->quality.ssim());
            }
            out += figures;
            out += ",\"compared\":" + number(stats.sources->source_pictures) +
                   ",\"sources_left\":" + (stats.sources->sources_left ? "true" : "false");
        }
        // The problem key is always present, and it is empty when the walk reached the header's
        // last frame. A backslash is put before each quote and backslash in the text.
        out += ",\"problem\":\"";
        for (const char c : stats.problem) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        return out + "\"}\n";
    }
    // Each label is padded to 16 columns, the same width as the %-16s names below, so the figures
    // line up.
    out = "frames          " + number(stats.frames) + " (" + number(stats.key_frames) +
          " key frames, " + number(stats.half_width_keys) + " of half width)\n";
    out += "block codes     " + number(stats.codes.total()) + "\n";
    for (const CodeName& code : CODE_NAMES) {
        // 64 bytes hold the two-space indent, a 16-column name, a count of up to 20 digits and the
        // newline.
        char line[64];
        std::snprintf(line, sizeof line, "  %-16s%llu\n", code.name,
                      static_cast<unsigned long long>(stats.codes.*code.count));
        out += line;
    }
    out += "picture bytes   " + number(stats.picture_bytes()) + " (key pictures " +
           number(stats.key_picture_bytes) + ", palettes " + number(stats.palette_bytes) +
           ", coded pictures " + number(stats.coded_picture_bytes) + ")\n";
    out += "sound bytes     " + number(stats.sound_bytes) + "\n";
    out += "largest record  " + number(stats.largest_record) + "\n";
    // report_line gets the same figures that qvo encode printed, gathered by encode_summary.
    out += "report          " + report_line(encode_summary(stats)) + "\n";
    if (stats.sources) {
        out += "sources         " + sources_coverage(*stats.sources) + "\n";
    }
    if (!stats.problem.empty()) {
        out += "stopped at      " + stats.problem + "\n";
    }
    return out;
}

}  // namespace qivo::codec
