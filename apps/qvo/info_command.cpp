// qvo info: what a movie file's header says, what the player derives from it, and its seek
// index. The movie is opened exactly as the player opens it (the same reader, the same checks,
// its first frame queued, on the tools' headless machine), so a file that the player refuses is
// refused here with the same text. With --stats, what the movie is made of and the figures that
// qvo encode gave at its end; with --sources, how near its pictures come to the ones it was made
// from, measured as qvo encode measures them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "codec/movie_stats.h"
#include "codec/movie_walk.h"
#include "codec/picture_source.h"
#include "codec/source_comparison.h"
#include "command.h"
#include "platform/sim/headless_machine.h"

namespace qvo {

namespace {

// Carries out `qvo info`: parses the options, opens the movie through MovieWalk on a
// HeadlessMachine, and copies the header, frame count, layout, read-ahead geometry and seek index
// into a MovieInfo, which is rendered as text or as JSON. With --stats, or with --sources, which
// turns it on, the figures come from read_movie_stats on the file. The walk's frames can also be
// compared with the source pictures, and the formatted figures are appended to the report. The
// exit status is 2 for a bad command line, 1 for a failure or exception, and 0 otherwise. Nothing
// reaches stdout unless every step succeeded.
struct InfoOptions {
    // Filled by the first argument that is not an option; a second such argument is refused.
    std::string movie;
    bool json = false;
    bool stats = false;   // also the block codes by kind, key frames, bytes and rates
    std::string sources;  // the frames or video the movie was made from
    double start = 0;     // a video's part, as qvo encode took it
    // The parser refuses a --duration of 0, so 0 here can only mean that none was given.
    double duration = 0;  // 0: to its end
};

// Printed after every refusal in parse_arguments.
constexpr const char* USAGE =
    "qvo info MOVIE [--json] [--stats] [--sources FRAMES|VIDEO [--start S] [--duration S]]";

// Everything the report shows, read from a movie the player accepts.
struct MovieInfo {
    qivo::MovieHeader header;
    uint32_t frame_count = 0;
    qivo::PictureLayout layout;
    // Derived from the header by ring_geometry, not read from the walk.
    qivo::RingGeometry ring;
    // The walk's index, which can hold fewer entries than the header's index_size counts; the text
    // report says so when that happens.
    std::vector<qivo::IndexEntry> index;
};

// The JSON is built by hand, and every value is written as an unsigned integer. The field lambda
// leaves a trailing comma after each member, so each object ends with a member written directly
// (offset, block_count) instead of through field. Index entries (0, 2048) and (30, 91000) come out
// as [[0,2048],[30,91000]].
std::string json_info(const MovieInfo& info) {
    const qivo::MovieHeader& h = info.header;
    const qivo::PictureLayout& l = info.layout;
    std::string out = "{";
    auto field = [&out](const char* key, uint64_t value) {
        out += '"';
        out += key;
        out += "\":" + std::to_string(value) + ",";
    };
    field("width", h.width);
    field("height", h.height);
    field("frame_rate", h.frame_rate);
    field("sound_mode", h.sound_mode);
    field("first_frame", h.first_frame);
    field("last_frame", h.last_frame);
    field("frame_count", info.frame_count);
    field("data_rate", h.data_rate);
    field("adpcm", h.adpcm);
    field("index_offset", h.index_offset);
    field("index_size", h.index_size);
    field("index_count", info.index.size());
    out += "\"index\":[";
    for (size_t i = 0; i < info.index.size(); ++i) {
        out += (i == 0 ? "[" : ",[") + std::to_string(info.index[i].frame_number) + "," +
               std::to_string(info.index[i].record_offset) + "]";
    }
    out += "],\"layout\":{";
    field("block_cols", l.block_cols);
    field("block_rows", l.block_rows);
    field("row_skip", l.row_skip);
    field("top", l.top);
    field("left", l.left);
    out += "\"offset\":" + std::to_string(l.offset) + "},";
    field("block_size", info.ring.block_size);
    // The final "}\n" is what run_info later cuts at when it adds the stats member.
    out += "\"block_count\":" + std::to_string(info.ring.block_count) + "}\n";
    return out;
}

// snprintf returns the length it wanted, not the length it wrote, so add clamps that length to the
// 159 bytes the buffer holds. A line that wants 200 bytes therefore adds only 159. A negative
// return adds nothing.
std::string text_info(const std::string& name, const MovieInfo& info) {
    const qivo::MovieHeader& h = info.header;
    const qivo::PictureLayout& l = info.layout;
    char line[160];
    std::string out = "Movie " + name + "\n";
    auto add = [&out, &line](int length) {
        if (length > 0) {
            out.append(line, std::min<size_t>(static_cast<size_t>(length), sizeof line - 1));
        }
    };
    add(std::snprintf(line, sizeof line, "  picture       %u x %u\n", h.width, h.height));
    // frame_rate is shown in hundredths: 2997 prints as "29.97 frames/s (2997)", and 1500 as
    // "15.00".
    add(std::snprintf(line, sizeof line, "  frame rate    %u.%02u frames/s (%u)\n",
                      h.frame_rate / 100u, h.frame_rate % 100u, h.frame_rate));
    // Mode 0 reads as "no sound blocks" whatever adpcm holds. Only a nonzero mode looks at the
    // adpcm flag.
    add(std::snprintf(line, sizeof line, "  sound         mode %u, %s\n", h.sound_mode,
                      h.sound_mode == 0 ? "no sound blocks"
                      : h.adpcm != 0    ? "ADPCM blocks"
                                        : "plain samples"));
    add(std::snprintf(line, sizeof line, "  adpcm         %u\n", h.adpcm));
    add(std::snprintf(line, sizeof line, "  frames        %u to %u: %u frames\n", h.first_frame,
                      h.last_frame, info.frame_count));
    add(std::snprintf(line, sizeof line, "  data rate     %u bytes/s\n", h.data_rate));
    // Integer division, so any bytes beyond a whole entry are not counted.
    const uint32_t entries = h.index_size / qivo::INDEX_ENTRY_BYTES;
    add(std::snprintf(line, sizeof line, "  seek index    %u bytes at offset %u: %u entries%s\n",
                      h.index_size, h.index_offset, entries,
                      entries > info.index.size() ? ", the first 128 used" : ""));
    add(std::snprintf(line, sizeof line,
                      "  layout        %u x %u blocks, row skip %u, top %u, left %u, offset %u\n",
                      l.block_cols, l.block_rows, l.row_skip, l.top, l.left, l.offset));
    add(std::snprintf(line, sizeof line, "  read-ahead    %u blocks of %u bytes\n",
                      info.ring.block_count, info.ring.block_size));
    out += "Seek index\n  entry       frame  record offset\n";
    for (size_t i = 0; i < info.index.size(); ++i) {
        add(std::snprintf(line, sizeof line, "  %5zu  %10u  %13u\n", i, info.index[i].frame_number,
                          info.index[i].record_offset));
    }
    return out;
}

// Prints the reason together with USAGE and returns false; run_info turns that into status 2.
// Options may come in any order.
bool parse_arguments(const Arguments& arguments, InfoOptions& options) {
    const auto refuse = [](const std::string& problem) {
        std::fprintf(stderr, "qvo info: %s. Usage: %s\n", problem.c_str(), USAGE);
        return false;
    };
    bool part_given = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (argument == "--json") {
            options.json = true;
        } else if (argument == "--stats") {
            options.stats = true;
        } else if (argument == "--sources") {
            if (!has_value) {
                return refuse("--sources needs the frames or the video the movie was made from");
            }
            options.sources = arguments[++i];
            options.stats = true;
        } else if (argument == "--start" || argument == "--duration") {
            char* end = nullptr;
            // When there is no value, seconds is -1 and the short-circuit keeps end from being
            // read. "1.5" passes. "abc" leaves end at 'a', "inf" and "nan" fail isfinite, and a
            // --duration of 0 is refused.
            const double seconds = has_value ? std::strtod(arguments[i + 1].c_str(), &end) : -1;
            if (!has_value || *end != '\0' || !std::isfinite(seconds) || seconds < 0 ||
                (argument == "--duration" && seconds == 0)) {
                return refuse(argument + " needs seconds");
            }
            (argument == "--start" ? options.start : options.duration) = seconds;
            part_given = true;
            ++i;
        } else if (!argument.empty() && argument[0] == '-') {
            return refuse("unknown option '" + argument + "'");
        } else if (options.movie.empty()) {
            options.movie = argument;
        } else {
            return refuse("one movie at a time, '" + argument + "' is a second");
        }
    }
    if (options.movie.empty()) {
        return refuse("no movie named");
    }
    // Checked after the loop so that --start may come before --sources. The part is accepted only
    // when names_a_video says the sources name a video.
    if (part_given && !qivo::codec::names_a_video({options.sources})) {
        return refuse("--start and --duration take the part of a video given by --sources");
    }
    return true;
}

int run_info(const Arguments& arguments) {
    InfoOptions options;
    if (!parse_arguments(arguments, options)) {
        return 2;
    }

    qivo::HeadlessMachine host;
    qivo::codec::MovieWalk walk(host.machine());
    if (!walk.open(options.movie)) {
        std::fprintf(stderr, "qvo info: %s\n", describe_failure(walk).c_str());
        return 1;
    }

    MovieInfo info;
    info.header = walk.header();
    info.frame_count = walk.frame_count();
    info.layout = walk.layout();
    info.ring = qivo::ring_geometry(info.header);
    info.index.assign(walk.index().begin(), walk.index().end());

    std::string report = options.json ? json_info(info) : text_info(options.movie, info);
    if (options.stats) {
        std::string stats;
        try {
            // Reads the file again by name, apart from the walk.
            qivo::codec::MovieStats figures = qivo::codec::read_movie_stats(options.movie);
            if (!options.sources.empty()) {
                qivo::codec::VideoInputOptions part;
                // The sources are read at the movie's own frame rate. The duration is set only
                // when one was given; otherwise VideoInputOptions keeps its own default.
                part.frame_rate = info.header.frame_rate;
                part.start = options.start;
                if (options.duration > 0) {
                    part.duration = options.duration;
                }
                figures.sources = qivo::codec::compare_with_sources(
                    walk, qivo::codec::open_picture_source({options.sources}, info.layout.width,
                                                           info.layout.height, part));
                // A walk that fails during the comparison stops the report: its reason goes to
                // stderr and nothing goes to stdout.
                if (walk.failed()) {
                    std::fprintf(stderr, "qvo info: %s\n", describe_failure(walk).c_str());
                    return 1;
                }
            }
            stats = qivo::codec::format_movie_stats(figures, options.json);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "qvo info: %s\n", error.what());
            return 1;
        }
        if (options.json) {
            // One object still: the statistics go in as its "stats" member.
            report.erase(report.find_last_of('}'));
            stats.erase(stats.find_last_of('}') + 1);
            report += ",\"stats\":" + stats + "}\n";
        } else {
            report += "Statistics\n" + stats;
        }
    }
    // Written in one piece, and only after every failure path above has already returned.
    std::fwrite(report.data(), 1, report.size(), stdout);
    return 0;
}

const bool registered =
    register_command({"info", "info MOVIE [--json] [--stats] [--sources FRAMES|VIDEO]", run_info});

}  // namespace

}  // namespace qvo
