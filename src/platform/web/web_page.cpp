/*
 * Passes the web machine's requests to the page's script through EM_JS functions. Each of them
 * calls Module.qivoPage only when the page provides it. Text goes over as a zero-terminated
 * string, and bytes as a pointer into the program's heap. A text the page hands back takes two
 * calls: a length call gives the byte count with the terminating zero, or 0 when there is nothing
 * to give. page_text then makes room for that many bytes, and a fill call writes them.
 */
#include "platform/web/web_page.h"

#include <emscripten/emscripten.h>

#include <string>

namespace qivo::web_page {

namespace {

// The page's side is JavaScript, which clang-format would take for C++.
// clang-format off
EM_JS(void, page_present, (const uint8_t* rgba), {
    if (Module.qivoPage) Module.qivoPage.present(HEAPU8.subarray(rgba, rgba + 320 * 200 * 4));
});

EM_JS(void, page_show_graphics, (int graphics), {
    if (Module.qivoPage) Module.qivoPage.showGraphics(graphics !== 0);
});

// Without a page, error text goes to console.warn and the rest to console.log.
EM_JS(void, page_write_text, (const char* text, int error), {
    const line = UTF8ToString(text);
    if (Module.qivoPage) {
        Module.qivoPage.writeText(line, error !== 0);
    } else if (error) {
        console.warn(line);
    } else {
        console.log(line);
    }
});

// slice copies the bytes out of the heap, so the page's copy stays as it is whatever the program
// later does with its buffer.
EM_JS(void, page_offer_download, (const char* name, const uint8_t* data, size_t size), {
    if (Module.qivoPage) {
        Module.qivoPage.offerDownload(UTF8ToString(name), HEAPU8.slice(data, data + size));
    }
});

// A parameter that is present but empty gives 1, only room for the zero, so it reads as an empty
// string rather than as no parameter.
EM_JS(int, page_parameter_length, (const char* name), {
    const value = new URLSearchParams(location.search).get(UTF8ToString(name));
    return value === null ? 0 : lengthBytesUTF8(value) + 1;
});

EM_JS(void, page_parameter, (const char* name, char* text, int size), {
    stringToUTF8(new URLSearchParams(location.search).get(UTF8ToString(name)), text, size);
});

// new URL throws on an address it cannot resolve, and that case gives 0.
EM_JS(int, page_address_length, (const char* address), {
    try {
        return lengthBytesUTF8(new URL(UTF8ToString(address), location.href).href) + 1;
    } catch (e) {
        return 0;
    }
});

EM_JS(void, page_address, (const char* address, char* text, int size), {
    stringToUTF8(new URL(UTF8ToString(address), location.href).href, text, size);
});
// clang-format on

}  // namespace

void present(const uint8_t* rgba) {
    page_present(rgba);
}

void show_graphics(bool graphics) {
    page_show_graphics(graphics ? 1 : 0);
}

// The copy supplies the terminating zero that a string_view does not promise.
void write_text(std::string_view text, bool error) {
    page_write_text(std::string(text).c_str(), error ? 1 : 0);
}

void offer_download(std::string_view name, const uint8_t* data, size_t size) {
    page_offer_download(std::string(name).c_str(), data, size);
}

std::optional<std::string> address_parameter(std::string_view name) {
    const std::string key(name);
    const int length = page_parameter_length(key.c_str());
    if (length == 0) {
        return std::nullopt;
    }
    // Example: a value "abc" gives a length of 4, and page_text fills 4 bytes and keeps 3.
    return page_text(length,
                     [&](char* text, int size) { page_parameter(key.c_str(), text, size); });
}

std::string absolute_address(std::string_view address) {
    const std::string given(address);
    const int length = page_address_length(given.c_str());
    // An address that cannot be resolved is returned as it was given.
    if (length == 0) {
        return given;
    }
    return page_text(length,
                     [&](char* text, int size) { page_address(given.c_str(), text, size); });
}

}  // namespace qivo::web_page
