// qivo in a web page: plays the movie or play list that the page's address names (?movie=), the
// demonstration without one, or the files dropped on the page, with the desktop player's keys,
// control strip and mouse. ?frame=N steps to frame N without sound, as the step button would,
// and stops there; the page is told once that frame is shown.
//
// Each movie is one run of the player on the same web machine, from the banner to the last line,
// which the page then shows until another file is dropped or the person asks to play again.
#include <emscripten/emscripten.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/web_machine.h"
#include "platform/web/web_page.h"
#include "shell/config.h"
#include "shell/player.h"

namespace {

using qivo::DosKey;

// The player's own file, beside the page.
constexpr const char* PANEL_IMAGE = "vcr.pcx";

// The largest frame a link can step to: one key press a frame.
constexpr uint32_t MAX_FRAME_LINK = 1'000'000;

// The page's side is JavaScript, which clang-format would take for C++.
// clang-format off
EM_JS(void, page_set_state, (const char* state), {
    if (Module.qivoPage) Module.qivoPage.setState(UTF8ToString(state));
});

EM_JS(void, page_set_frame_shown, (double frame), {
    if (Module.qivoPage) Module.qivoPage.setFrameShown(frame);
});

// What the person wants after a run: files were dropped, the same again, or nothing more (a page
// without the means to ask).
constexpr int NEXT_DROPPED = 1;
constexpr int NEXT_AGAIN = 2;

EM_ASYNC_JS(int, page_wait_for_next, (), {
    return Module.qivoPage ? await Module.qivoPage.waitForNext() : 0;
});
// clang-format on

// The browser has no setup program: the page starts with the configuration that the setup
// program writes for the fastest machines, the snapshots going to drive C: (and from there to
// the person as downloads).
void seed_configuration(qivo::WebFiles& files) {
    qivo::PlayerConfig config;
    config.speed_class = qivo::SPEED_DOUBLE;
    files.put_drive_file(qivo::CONFIG_FILE_NAME, qivo::format_config(config).value_or(""));
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string percent_decoded(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
            hex_digit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// The name the player is given for a movie or play list at `address`: the address's last path
// component (the player tells a movie from a list by it), which opens the address itself. The
// names inside a play list are looked up beside it.
std::string name_for_address(qivo::WebFiles& files, std::string_view address) {
    const std::string absolute = qivo::web_page::absolute_address(address);
    const std::string_view whole(absolute);
    const std::string_view path = whole.substr(0, whole.find_first_of("?#"));
    const size_t cut = path.find_last_of('/');
    const std::string_view directory = path.substr(0, cut + 1);
    const std::string name = percent_decoded(path.substr(cut + 1));
    files.set_base(directory);
    files.alias(name, absolute);
    return name;
}

// What to play of the files just dropped: the play list among them, else the first movie.
std::optional<std::string> dropped_choice(qivo::WebFiles& files) {
    const std::vector<std::string> names = files.take_dropped();
    for (const std::string& name : names) {
        if (!qivo::names_single_movie(name)) {
            return name;
        }
    }
    if (names.empty()) {
        return std::nullopt;
    }
    return names.front();
}

// The frame that ?frame= names: a number up to MAX_FRAME_LINK; anything else is refused with a
// line on the page, and the movie plays.
std::optional<uint32_t> frame_parameter(qivo::Console& console) {
    const std::optional<std::string> text = qivo::web_page::address_parameter("frame");
    if (!text) {
        return std::nullopt;
    }
    uint32_t frame = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), frame);
    if (text->empty() || error != std::errc() || end != text->data() + text->size() ||
        frame > MAX_FRAME_LINK) {
        console.write_err("qivo: ?frame=" + *text + " is not a frame number from 0 to " +
                          std::to_string(MAX_FRAME_LINK) + "\n");
        return std::nullopt;
    }
    return frame;
}

// The keys that take a movie that has just started to frame N, as a person would: show the
// strip, stop (the highlight starts on play/stop), move to the step button, press it N times,
// hide the strip.
std::vector<DosKey> keys_to_frame(uint32_t frame) {
    constexpr DosKey SPACE{' ', 0x39};
    constexpr DosKey ENTER{13, 0x1C};
    constexpr DosKey RIGHT{0, 0x4D};
    std::vector<DosKey> keys = {SPACE, ENTER, RIGHT, RIGHT};
    keys.insert(keys.end(), frame, ENTER);
    keys.push_back(SPACE);
    return keys;
}

}  // namespace

int main() {
    auto web = std::make_unique<qivo::WebMachine>();
    seed_configuration(web->files());
    web->files().alias(PANEL_IMAGE, PANEL_IMAGE);

    std::optional<std::string> name;
    if (const auto movie = qivo::web_page::address_parameter("movie"); movie && !movie->empty()) {
        name = name_for_address(web->files(), *movie);
    }
    bool first_run = true;
    for (;;) {
        page_set_state("playing");
        auto player = std::make_unique<qivo::Player>(web->machine());
        const std::optional<uint32_t> frame =
            first_run ? frame_parameter(web->console()) : std::nullopt;
        first_run = false;
        if (frame) {
            // No sound while stepping: the audio clock stands still, so the movie stays on its
            // first frame until the keys stop it.
            web->kit().hold(true);
            web->console().type_script(keys_to_frame(*frame), [&web, &player] {
                web->vga().present_now();
                page_set_frame_shown(player->reader().playback().current_frame());
                web->kit().hold(false);
            });
        }
        player->run(name);
        player.reset();
        web->kit().hold(false);
        web->console().end_run();
        page_set_state("ended");

        std::optional<std::string> dropped = dropped_choice(web->files());
        while (!dropped) {
            const int next = page_wait_for_next();
            if (next == NEXT_AGAIN) {
                break;
            }
            if (next != NEXT_DROPPED) {
                return 0;
            }
            dropped = dropped_choice(web->files());
        }
        if (dropped) {
            name = dropped;
        }
    }
}
