// Files in the browser.
//
// Names without a drive are read from the web: each is resolved against a base address (the
// directory of the movie or play list the page was asked for, else the page's own), with "\"
// read as "/", and fetched whole the first time it is opened (kept for later opens, within
// CACHE_BYTES). A name that is not found as written is tried in lower and then in upper case,
// since the names in old play lists seldom match a web server's case. Files dropped on the page
// come first: a name whose last component is a dropped file's name, in any case, opens that file.
// Single names can also be given an address of their own (alias), for the player's own files.
//
// Drive C: is kept in memory for the page's lifetime: the configuration and whatever the player
// writes. A file the player writes is offered to the person as a download when it is closed.
// Other drives do not exist, and no program can be run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace qivo {

class WebFiles : public Files {
public:
    static constexpr double CACHE_BYTES = 256.0 * 1024 * 1024;

    WebFiles();

    FileHandle open_read(std::string_view name) override;
    FileHandle create(std::string_view name) override;
    int32_t read(FileHandle file, void* buffer, uint32_t count) override;
    int32_t write(FileHandle file, const void* buffer, uint32_t count) override;
    int64_t seek(FileHandle file, int64_t offset, SeekFrom from) override;
    void close(FileHandle file) override;
    bool remove(std::string_view name) override;
    // On drive C: only, as the web cannot be written.
    bool rename(std::string_view from, std::string_view to) override;
    // Drive C: and the directories that its files lie in; the web shows no directories.
    bool is_directory(std::string_view name) override;
    // Drive C: holds files only: a directory is there while a file lies in it.
    bool make_directory(std::string_view name) override;
    // On drive C: what is there; a name on the web is a file when it can be fetched.
    FileKind file_kind(std::string_view name) override;
    std::vector<std::string> find_files(std::string_view pattern) override;
    // The player's own files are found beside the page, or where an alias sends them.
    std::optional<std::string> find_data_file(std::string_view name) override;
    int run_command(std::string_view command_line) override;
    std::string last_error() const override { return last_error_; }

    // Where names without a drive are looked up: an address, resolved against the page's.
    void set_base(std::string_view address);
    // Opens `name` (exactly, in any case) from `address` instead.
    void alias(std::string_view name, std::string_view address);
    // Puts a file on drive C:, as if the player had written it but offering no download.
    void put_drive_file(std::string_view name, std::string_view bytes);

    // The names of the files dropped on the page since the last call, in the order dropped.
    std::vector<std::string> take_dropped();
    bool drop_waiting() const;

private:
    struct OpenFile {
        bool in_use = false;
        bool on_drive = false;  // drive C:, kept here; otherwise held by the page
        bool created = false;
        std::string name;       // as given, for the download
        std::string drive_key;  // on drive C:
        int page_file = 0;      // the page's number for a file from the web or a drop
        int64_t size = 0;
        int64_t position = 0;
    };

    OpenFile* find_open(FileHandle file);
    FileHandle add_open(OpenFile file);
    bool fail(std::string why);

    std::map<std::string, std::vector<uint8_t>> drive_c_;  // by upper-case path after "C:\"
    std::vector<OpenFile> open_;
    std::string last_error_;
};

// For a name on a drive: true, with the drive letter in upper case and the path after the
// drive's "\" (or "/"), in upper case with "\" separators. False for a name without a drive.
bool split_drive(std::string_view name, char& drive, std::string& path);

}  // namespace qivo
