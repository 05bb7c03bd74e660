/*
 * Backs the player's file calls in a browser with two stores. Names on drive C: go to drive_c_, an
 * in-memory map from upper-case paths to byte vectors; every other name goes to the page's
 * JavaScript side, which resolves it to a dropped file or a web address and holds its bytes.
 * web_files_install must run first, and the constructor runs it, because every other page call
 * reads Module.qivoFiles. Handles are indexes into open_, and each slot records whether its bytes
 * are in drive_c_ or behind a page number, so read, seek and close each take one of two paths.
 * Failures return NO_FILE, -1 or false and leave their reason for last_error.
 */
#include "platform/web/web_files.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/dos_wildcard.h"
#include "platform/web/web_page.h"

namespace qivo {

namespace {

// The page's side is JavaScript, which clang-format would take for C++.
// clang-format off
// The page's side: files fetched or dropped, held as byte arrays until no longer needed.
EM_JS(void, web_files_install, (double cache_bytes), {
    const files = {
        base: location.href,
        aliases: new Map(),   // lower-case name -> address
        dropped: new Map(),   // lower-case name -> bytes
        droppedNames: [],     // dropped since the player last looked
        cache: new Map(),     // address -> {bytes, open, used}
        open: new Map(),      // number -> {bytes, entry}
        nextNumber: 1,
        error: "",
        useCount: 0,
    };
    files.remember = (address, bytes) => {
        const entry = {bytes: bytes, open: 0, used: ++files.useCount};
        files.cache.set(address, entry);
        let total = 0;
        for (const held of files.cache.values()) total += held.bytes.length;
        const idle = [...files.cache.entries()].filter(item => item[1].open === 0 && item[1] !== entry)
                         .sort((a, b) => a[1].used - b[1].used);
        for (const item of idle) {
            // Evicts idle entries, least recently used first, until the total fits. An entry that
            // is still open, and the one just added, are never evicted, so the total can stay
            // above cache_bytes. For example, with a 256 MiB limit, 200 MiB idle and a new 100 MiB
            // file (300 in all), the oldest idle entries go until at most 256 MiB remain.
            if (total <= cache_bytes) break;
            files.cache.delete(item[0]);
            total -= item[1].bytes.length;
        }
        return entry;
    };
    files.fetchEntry = async (address) => {
        const known = files.cache.get(address);
        if (known) {
            // A cache hit only refreshes its use stamp, which moves it to the back of the eviction
            // order.
            known.used = ++files.useCount;
            return known;
        }
        // The page may have begun fetching it while the program still loaded.
        const early = Module.qivoEarlyFetches && Module.qivoEarlyFetches.get(address);
        if (early) Module.qivoEarlyFetches.delete(address);
        const response = await (early || fetch(address));
        if (!response.ok) {
            // A 404 returns undefined, so lookUp goes on to the next spelling. Any other failed
            // status returns null, which ends the search with this error kept.
            files.error = address + ": " + response.status + " " + response.statusText;
            return response.status === 404 ? undefined : null;
        }
        return files.remember(address, new Uint8Array(await response.arrayBuffer()));
    };
    files.lookUp = async (name) => {
        const dosName = name.split(String.fromCharCode(92)).join("/");
        const last = dosName.split("/").pop().toLowerCase();
        if (files.dropped.has(last)) return {bytes: files.dropped.get(last), open: 0};
        const aliased = files.aliases.get(dosName.toLowerCase());
        let address;
        try {
            // A relative name resolves against the base. An alias replaces the name with the
            // absolute address stored for it.
            address = new URL(aliased || dosName, files.base);
        } catch (e) {
            files.error = "not an address";
            return null;
        }
        if (address.protocol !== "http:" && address.protocol !== "https:") {
            files.error = address.protocol + " addresses are not read";
            return null;
        }
        const path = address.pathname;
        const cut = path.lastIndexOf("/") + 1;
        const tail = path.substring(cut);
        const tries = [tail, tail.toLowerCase(), tail.toUpperCase()].filter((t, i, all) => all.indexOf(t) === i);
        for (const tried of tries) {
            // Only the last path component changes case. It is tried as written, then in lower
            // case, then in upper case, skipping repeats: "Intro.FLI" tries "Intro.FLI",
            // "intro.fli", "INTRO.FLI", while "a.fli" tries only "a.fli" and "A.FLI".
            address.pathname = path.substring(0, cut) + tried;
            try {
                const entry = await files.fetchEntry(address.href);
                if (entry !== undefined) return entry;
            } catch (e) {
                // A thrown fetch, such as a network failure, ends the lookup at once instead of
                // trying the other spellings.
                files.error = address.href + ": " + e.message;
                return null;
            }
        }
        return null;
    };
    files.drop = async (fileList) => {
        for (const file of fileList) {
            // A later drop of the same name, in any case, replaces the earlier bytes. droppedNames
            // records every drop, so take_dropped can report one name twice.
            files.dropped.set(file.name.toLowerCase(), new Uint8Array(await file.arrayBuffer()));
            files.droppedNames.push(file.name);
        }
        if (Module.qivoWake) Module.qivoWake();
    };
    Module.qivoFiles = files;
});

// Opens a file from the web or a drop: its number, or 0 with the reason kept for last_error.
EM_ASYNC_JS(int, web_files_open, (const char* name), {
    const files = Module.qivoFiles;
    files.error = "not found";
    const entry = await files.lookUp(UTF8ToString(name));
    if (!entry) return 0;
    entry.open++;
    const number = files.nextNumber++;
    files.open.set(number, {bytes: entry.bytes, entry: entry});
    return number;
});

// Valid only for a number from web_files_open that has not been closed. The size is that of the
// bytes bound to this number when it was opened.
EM_JS(double, web_files_size, (int number), {
    return Module.qivoFiles.open.get(number).bytes.length;
});

// Clamps both ends of the range to the file's length, so a position at or past the end copies 0
// bytes. The bytes go straight into the program's memory at buffer.
EM_JS(int, web_files_read, (int number, double position, uint8_t* buffer, int count), {
    const bytes = Module.qivoFiles.open.get(number).bytes;
    const part = bytes.subarray(Math.min(position, bytes.length), Math.min(position + count, bytes.length));
    HEAPU8.set(part, buffer);
    return part.length;
});

// An unknown number is ignored. Closing lowers the open count that protects the cache entry from
// eviction.
EM_JS(void, web_files_close, (int number), {
    const files = Module.qivoFiles;
    const file = files.open.get(number);
    if (file) {
        file.entry.open--;
        files.open.delete(number);
    }
});

// The error's length in UTF-8 bytes plus one for the terminating zero. This is the buffer size
// handed, together with web_files_error, to web_page::page_text.
EM_JS(int, web_files_error_length, (), {
    return lengthBytesUTF8(Module.qivoFiles.error) + 1;
});

EM_JS(void, web_files_error, (char* text, int size), {
    stringToUTF8(Module.qivoFiles.error, text, size);
});

// An address that is none leaves the base as it was, and the name without an alias: opening
// it then says why.
EM_JS(void, web_files_set_base, (const char* address), {
    try {
        Module.qivoFiles.base = new URL(UTF8ToString(address), location.href).href;
    } catch (e) {
    }
});

EM_JS(void, web_files_alias, (const char* name, const char* address), {
    try {
        // The name is stored in lower case. The address is made absolute against the page's own
        // address, not against the base. An invalid address leaves any earlier alias for that name
        // in place.
        Module.qivoFiles.aliases.set(UTF8ToString(name).toLowerCase(),
                                     new URL(UTF8ToString(address), location.href).href);
    } catch (e) {
    }
});

EM_JS(int, web_files_dropped_count, (), {
    return Module.qivoFiles.droppedNames.length;
});

EM_JS(int, web_files_dropped_length, (int index), {
    return lengthBytesUTF8(Module.qivoFiles.droppedNames[index]) + 1;
});

EM_JS(void, web_files_dropped_name, (int index, char* text, int size), {
    stringToUTF8(Module.qivoFiles.droppedNames[index], text, size);
});

// Called after every name has been copied out, so the next take_dropped sees only later drops.
EM_JS(void, web_files_forget_dropped_names, (), {
    Module.qivoFiles.droppedNames = [];
});
// clang-format on

std::string upper(std::string_view text) {
    // Converts byte by byte through unsigned char, so bytes above 127 never reach toupper as
    // negative values.
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

bool has_wildcard(std::string_view name) {
    // Only "?" and "*" count as wildcards.
    return name.find_first_of("?*") != std::string_view::npos;
}

std::string last_component(std::string_view path) {
    // Either separator ends a component, and a name without one is returned whole: "a\b/c.fli"
    // gives "c.fli".
    const size_t cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

bool split_drive(std::string_view name, char& drive, std::string& path) {
    // Needs a letter followed by a colon. "C:" alone gives an empty path, and "CC:X" is not
    // treated as a drive name.
    if (name.size() < 2 || name[1] != ':' || !std::isalpha(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    std::string_view rest = name.substr(2);
    // Leading separators are dropped, so "C:\cfg", "C:/cfg" and "C:cfg" all give the key "CFG".
    while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) {
        rest.remove_prefix(1);
    }
    path = upper(rest);
    std::replace(path.begin(), path.end(), '/', '\\');
    return true;
}

WebFiles::WebFiles() {
    // Sets up the page's file store before any other call reaches it. CACHE_BYTES limits how many
    // fetched bytes it keeps when they are idle.
    web_files_install(CACHE_BYTES);
}

// Returns false so that a bool method can record its reason and fail in a single return.
bool WebFiles::fail(std::string why) {
    last_error_ = std::move(why);
    return false;
}

WebFiles::OpenFile* WebFiles::find_open(FileHandle file) {
    // Rejects negative, out-of-range and closed handles, recording the reason.
    if (file < 0 || static_cast<size_t>(file) >= open_.size() || !open_[file].in_use) {
        fail("not an open file");
        return nullptr;
    }
    return &open_[file];
}

// Reuses the lowest free slot, so a closed handle's number can come back on the next open. With no
// free slot it appends.
FileHandle WebFiles::add_open(OpenFile file) {
    file.in_use = true;
    for (size_t i = 0; i < open_.size(); ++i) {
        if (!open_[i].in_use) {
            open_[i] = std::move(file);
            return static_cast<FileHandle>(i);
        }
    }
    open_.push_back(std::move(file));
    return static_cast<FileHandle>(open_.size() - 1);
}

FileHandle WebFiles::open_read(std::string_view name) {
    char drive = 0;
    std::string path;
    if (split_drive(name, drive, path)) {
        // Drive names never reach the page: any drive but C: fails here.
        if (drive != 'C') {
            fail(std::string("drive ") + drive + ": is not on this page");
            return NO_FILE;
        }
        // The key is upper case, so the case of the name does not matter. The slot holds only the
        // key, not a copy of the bytes.
        const auto found = drive_c_.find(path);
        if (found == drive_c_.end()) {
            fail("no such file on drive C:");
            return NO_FILE;
        }
        OpenFile file;
        file.on_drive = true;
        file.name = std::string(name);
        file.drive_key = path;
        file.size = static_cast<int64_t>(found->second.size());
        return add_open(std::move(file));
    }
    // The call awaits the page's lookup and fetch before it returns. A result of 0 means the page
    // recorded why, and that reason is copied into last_error_.
    const int number = web_files_open(std::string(name).c_str());
    if (number == 0) {
        fail(web_page::page_text(web_files_error_length(), web_files_error));
        return NO_FILE;
    }
    OpenFile file;
    file.name = std::string(name);
    file.page_file = number;
    // The size is read once at open. The page keeps this number bound to the bytes it opened.
    file.size = static_cast<int64_t>(web_files_size(number));
    return add_open(std::move(file));
}

FileHandle WebFiles::create(std::string_view name) {
    char drive = 0;
    std::string path;
    // Only drive C: can be written; a name without a drive fails as well.
    if (!split_drive(name, drive, path) || drive != 'C') {
        fail("a web page writes files only to drive C:");
        return NO_FILE;
    }
    if (path.empty()) {
        fail("a name is needed");
        return NO_FILE;
    }
    // Truncates an existing file to empty. The bytes stay in drive_c_ after the handle is closed.
    drive_c_[path].clear();
    OpenFile file;
    file.on_drive = true;
    file.created = true;
    // Only the last component is kept, as the name the download is offered under.
    file.name = last_component(name);
    file.drive_key = path;
    return add_open(std::move(file));
}

int32_t WebFiles::read(FileHandle handle, void* buffer, uint32_t count) {
    OpenFile* file = find_open(handle);
    if (file == nullptr) {
        return -1;
    }
    // A position past the end, which seek allows, leaves 0 to read. The count is also capped at
    // INT32_MAX to fit the return type. For example, size 100, position 90 and count 64 read 10
    // bytes.
    const int64_t left = std::max<int64_t>(0, file->size - file->position);
    const auto wanted =
        static_cast<int32_t>(std::min<int64_t>(std::min<int64_t>(count, left), INT32_MAX));
    if (wanted == 0) {
        return 0;
    }
    int32_t got = 0;
    if (file->on_drive) {
        // The vector is looked up by key on each read, so bytes written through another handle to
        // the same file are seen.
        const std::vector<uint8_t>& bytes = drive_c_[file->drive_key];
        std::memcpy(buffer, bytes.data() + file->position, static_cast<size_t>(wanted));
        got = wanted;
    } else {
        got = web_files_read(file->page_file, static_cast<double>(file->position),
                             static_cast<uint8_t*>(buffer), wanted);
    }
    // The position advances by what was actually copied, which the page's clamping can make
    // smaller.
    file->position += got;
    return got;
}

int32_t WebFiles::write(FileHandle handle, const void* buffer, uint32_t count) {
    OpenFile* file = find_open(handle);
    if (file == nullptr) {
        return -1;
    }
    if (!file->created) {
        fail("the file is open for reading");
        return -1;
    }
    std::vector<uint8_t>& bytes = drive_c_[file->drive_key];
    // Writing past the end, after a seek, grows the file, and resize fills the gap with zeros. For
    // example, size 10, position 20 and 5 bytes give size 25, with bytes 10 to 19 zero.
    const auto end = static_cast<size_t>(file->position) + count;
    if (bytes.size() < end) {
        bytes.resize(end);
    }
    std::memcpy(bytes.data() + file->position, buffer, count);
    file->position += count;
    // Only this handle's size is updated.
    file->size = static_cast<int64_t>(bytes.size());
    return static_cast<int32_t>(count);
}

int64_t WebFiles::seek(FileHandle handle, int64_t offset, SeekFrom from) {
    OpenFile* file = find_open(handle);
    if (file == nullptr) {
        return -1;
    }
    // Anything but SeekFrom::START counts from the file's size. A position past the end is
    // accepted.
    const int64_t position = from == SeekFrom::START ? offset : file->size + offset;
    if (position < 0) {
        fail("seek before the start of the file");
        return -1;
    }
    file->position = position;
    return position;
}

void WebFiles::close(FileHandle handle) {
    OpenFile* file = find_open(handle);
    if (file == nullptr) {
        return;
    }
    // Each close of a created file offers its whole current contents as a download. Files opened
    // for reading from drive C: hold nothing to release. The slot is then reset for reuse.
    if (file->created) {
        const std::vector<uint8_t>& bytes = drive_c_[file->drive_key];
        web_page::offer_download(file->name, bytes.data(), bytes.size());
    } else if (!file->on_drive) {
        web_files_close(file->page_file);
    }
    *file = OpenFile{};
}

bool WebFiles::remove(std::string_view name) {
    char drive = 0;
    std::string path;
    if (!split_drive(name, drive, path) || drive != 'C') {
        return fail("a web page removes files only from drive C:");
    }
    // Fails when the key is absent. Names off drive C: were already refused above.
    if (drive_c_.erase(path) == 0) {
        return fail("no such file on drive C:");
    }
    return true;
}

bool WebFiles::rename(std::string_view from, std::string_view to) {
    char from_drive = 0, to_drive = 0;
    std::string from_path, to_path;
    if (!split_drive(from, from_drive, from_path) || !split_drive(to, to_drive, to_path) ||
        from_drive != 'C' || to_drive != 'C') {
        return fail("a web page renames files only on drive C:");
    }
    const auto found = drive_c_.find(from_path);
    if (found == drive_c_.end()) {
        return fail("no such file on drive C:");
    }
    if (to_path.empty()) {
        return fail("a name is needed");
    }
    // The bytes are moved out before the old key is erased, then stored under the new key,
    // replacing any file already there. Renaming a file to its own name therefore leaves it as it
    // was.
    std::vector<uint8_t> bytes = std::move(found->second);
    drive_c_.erase(found);
    drive_c_[to_path] = std::move(bytes);
    return true;
}

bool WebFiles::is_directory(std::string_view name) {
    char drive = 0;
    std::string path;
    if (!split_drive(name, drive, path) || drive != 'C') {
        return false;
    }
    // Trailing separators are dropped, so "C:\" and "C:" both name the root, which always exists.
    while (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    if (path.empty()) {
        return true;
    }
    // A directory exists only as a prefix of some file's key: "SAVES" is one while "SAVES\A.DAT"
    // is stored. The added separator keeps a key like "SAVES2\X" from counting.
    const std::string inside = path + '\\';
    return std::any_of(drive_c_.begin(), drive_c_.end(), [&](const auto& file) {
        return file.first.compare(0, inside.size(), inside) == 0;
    });
}

bool WebFiles::make_directory(std::string_view name) {
    // Succeeds only where a file already lies in the directory, since there is nothing else to
    // create.
    return is_directory(name) || fail("a web page keeps no empty directories");
}

FileKind WebFiles::file_kind(std::string_view name) {
    char drive = 0;
    std::string path;
    if (split_drive(name, drive, path)) {
        if (drive_c_.count(path) != 0) {
            return FileKind::REGULAR;
        }
        return is_directory(name) ? FileKind::DIRECTORY : FileKind::MISSING;
    }
    // A web name is tested by actually opening it, which fetches and caches the file. The earlier
    // last_error_ is put back, so a failed probe leaves no error of its own.
    const std::string error = last_error_;
    const FileHandle file = open_read(name);
    last_error_ = error;
    if (file == NO_FILE) {
        return FileKind::MISSING;
    }
    close(file);
    return FileKind::REGULAR;
}

std::optional<std::string> WebFiles::find_data_file(std::string_view name) {
    // The name is checked exactly as given, against the base or through an alias. When it is not
    // found, the error is replaced with a fixed message.
    if (file_kind(name) == FileKind::REGULAR) {
        return std::string(name);
    }
    last_error_ = "not found beside the page";
    return std::nullopt;
}

std::vector<std::string> WebFiles::find_files(std::string_view pattern) {
    std::vector<std::string> found;
    char drive = 0;
    std::string path;
    if (split_drive(pattern, drive, path)) {
        if (drive != 'C') {
            return found;
        }
        // The pattern splits at its last separator into a directory prefix and a wildcard for the
        // file name. Only keys directly in that directory match, and they are returned without the
        // prefix. For example, "C:\SAVES\*.DAT" gives directory "SAVES\", and the key
        // "SAVES\A.DAT" is returned as "A.DAT", while "SAVES\OLD\B.DAT" is skipped.
        const size_t cut = path.find_last_of('\\');
        const std::string directory = cut == std::string::npos ? "" : path.substr(0, cut + 1);
        const std::string wanted = cut == std::string::npos ? path : path.substr(cut + 1);
        for (const auto& [key, bytes] : drive_c_) {
            if (key.size() > directory.size() && key.compare(0, directory.size(), directory) == 0 &&
                key.find('\\', directory.size()) == std::string::npos &&
                dos_wildcard_match(wanted, key.substr(directory.size()))) {
                found.push_back(key.substr(directory.size()));
            }
        }
        return found;
    }
    // The web has no directories to list: a name without wildcards is there when it opens.
    if (has_wildcard(pattern)) {
        return found;
    }
    // The name returned is the last component as written, not the spelling the server matched.
    const FileHandle file = open_read(pattern);
    if (file != NO_FILE) {
        close(file);
        found.push_back(last_component(pattern));
    }
    return found;
}

int WebFiles::run_command(std::string_view) {
    // Every command fails with -1.
    fail("a web page runs no programs");
    return -1;
}

void WebFiles::set_base(std::string_view address) {
    web_files_set_base(std::string(address).c_str());
}

void WebFiles::alias(std::string_view name, std::string_view address) {
    web_files_alias(std::string(name).c_str(), std::string(address).c_str());
}

void WebFiles::put_drive_file(std::string_view name, std::string_view bytes) {
    char drive = 0;
    std::string path;
    if (split_drive(name, drive, path) && drive == 'C') {
        // A name off drive C: is ignored. An existing file's bytes are replaced.
        drive_c_[path].assign(bytes.begin(), bytes.end());
    }
}

std::vector<std::string> WebFiles::take_dropped() {
    std::vector<std::string> names;
    const int count = web_files_dropped_count();
    for (int i = 0; i < count; ++i) {
        // Each name is copied out through page_text using its length, in drop order, and the
        // page's list is then cleared.
        names.push_back(web_page::page_text(web_files_dropped_length(i), [i](char* text, int size) {
            web_files_dropped_name(i, text, size);
        }));
    }
    web_files_forget_dropped_names();
    return names;
}

bool WebFiles::drop_waiting() const {
    // Only counts the names and does not clear them, so this stays true until take_dropped runs.
    return web_files_dropped_count() > 0;
}

}  // namespace qivo
