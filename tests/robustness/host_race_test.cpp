// The player on the host machine, where interrupt time is SDL's audio thread: a user plays,
// stops, steps, steps back, rewinds, winds forward across the movies of a play list and plays
// again, while the sound completions arrive on their own thread. Built with ThreadSanitizer
// this shows any data the two threads share without the interrupt guard; in every build it
// shows that such a session ends well. Runs with SDL's offscreen video and disk audio drivers.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/panel_image.h"
#include "host/host_env.h"
#include "platform/host/host_machine.h"
#include "player/control_panel.h"
#include "shell/player.h"
#include "support/e2e_movies.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Keystroke {
    std::chrono::milliseconds wait;  // after the keystroke before it
    SDL_Scancode key;
};

// What the user does: show the panel, press buttons, change the volume, quit.
struct Step {
    enum Kind { PANEL, PRESS, SOFTER, LOUDER, QUIT } kind;
    std::chrono::milliseconds wait;  // before the step
    uint16_t button = 0;
};

// The keystrokes for the steps: the panel starts on button 3, and Right moves the highlight on
// by one, from button 8 round to button 1.
std::vector<Keystroke> keystrokes(const std::vector<Step>& steps) {
    std::vector<Keystroke> strokes;
    uint16_t selected = BUTTON_PLAY_STOP;
    for (const Step& step : steps) {
        std::chrono::milliseconds wait = step.wait;
        auto stroke = [&](SDL_Scancode key) {
            strokes.push_back({wait, key});
            wait = 150ms;  // one key a pass is taken: the rest are dropped
        };
        switch (step.kind) {
            case Step::PANEL:
                stroke(SDL_SCANCODE_SPACE);
                break;
            case Step::PRESS:
                while (selected != step.button) {
                    stroke(SDL_SCANCODE_RIGHT);
                    selected = static_cast<uint16_t>(selected % BUTTON_COUNT + 1);
                }
                stroke(SDL_SCANCODE_RETURN);
                break;
            case Step::SOFTER:
                stroke(SDL_SCANCODE_DOWN);
                break;
            case Step::LOUDER:
                stroke(SDL_SCANCODE_UP);
                break;
            case Step::QUIT:
                stroke(SDL_SCANCODE_ESCAPE);
                break;
        }
    }
    return strokes;
}

const std::vector<Keystroke> SESSION = keystrokes({
    {Step::PANEL, 500ms},
    {Step::PRESS, 300ms, BUTTON_PLAY_STOP},  // stop
    {Step::PRESS, 100ms, BUTTON_STEP},
    {Step::PRESS, 80ms, BUTTON_STEP},
    {Step::PRESS, 80ms, BUTTON_STEP},
    {Step::PRESS, 100ms, BUTTON_STEP_BACK},
    {Step::PRESS, 80ms, BUTTON_STEP_BACK},
    {Step::PRESS, 100ms, BUTTON_PLAY},
    {Step::PRESS, 400ms, BUTTON_PLAY_STOP},  // stop again
    {Step::PRESS, 100ms, BUTTON_FORWARD},    // across into the second movie, to its end
    {Step::PRESS, 800ms, BUTTON_REWIND},     // back into the first movie, to its start
    {Step::PRESS, 800ms, BUTTON_SKIP},       // one index entry on
    {Step::PRESS, 200ms, BUTTON_PLAY},
    {Step::SOFTER, 200ms},
    {Step::LOUDER, 50ms},  // back at the top: the samples go out unchanged
    {Step::PANEL, 100ms},  // the panel away; playing on into the second movie
    {Step::QUIT, 3000ms},
});

void push_key(SDL_Scancode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = key;
    SDL_PushEvent(&event);
}

// Types the session once the player's window is up; after it, Esc now and then until the run
// is over, so that a player that missed a key still ends. Each key waits until the player has
// taken the one before (two of its keyboard polls have passed), as a user waits to see a key do
// something: the player drops keys typed ahead, and a loaded machine (ThreadSanitizer, other
// work) can be slow to wake it.
class Typist {
public:
    // `line` is the machine's interrupt line: taking it once the window is up orders this
    // thread after SDL's start-up on the player's thread, as a keyboard's events come after it.
    Typist(std::recursive_mutex& line, const IdlePacer& pacer)
        : line_(line), pacer_(pacer), thread_([this] { type(); }) {}
    ~Typist() {
        done_ = true;
        thread_.join();
    }

private:
    void type() {
        while (!done_ && SDL_WasInit(SDL_INIT_VIDEO) == 0) {
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(100ms);
        { const std::lock_guard<std::recursive_mutex> ordered(line_); }
        for (const Keystroke& stroke : SESSION) {
            std::this_thread::sleep_for(stroke.wait);
            if (done_) {
                return;
            }
            // Counted before the key goes in: a player that takes it at once and then sleeps
            // (stopped, nothing to do) polls only twice more.
            const uint64_t polls = pacer_.keyboard_polls();
            push_key(stroke.key);
            const auto patience = std::chrono::steady_clock::now() + 2s;
            while (!done_ && pacer_.keyboard_polls() < polls + 2 &&
                   std::chrono::steady_clock::now() < patience) {
                std::this_thread::sleep_for(1ms);
            }
        }
        while (!done_) {
            std::this_thread::sleep_for(500ms);
            push_key(SDL_SCANCODE_ESCAPE);
        }
    }

    std::recursive_mutex& line_;
    const IdlePacer& pacer_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST(HostRaces, PlayingStoppingSteppingAndSwitchingMoviesWithTheAudioThread) {
    test::HostEnvironment environment;
    const fs::path cwd = environment.dir() / "cwd";
    fs::create_directories(cwd);
    std::ofstream(environment.dir() / "c" / "KIVRA3.INI") << "S2";
    {
        const std::vector<uint8_t> panel = codec::make_panel_pcx();
        std::ofstream(cwd / PANEL_FILE_NAME, std::ios::binary)
            .write(reinterpret_cast<const char*>(panel.data()), static_cast<long>(panel.size()));
    }
    // Two movies of two seconds, a key frame (and index entry) every five frames.
    const test::ExpectedMovie one = test::make_movie({.width = 64,
                                                      .height = 32,
                                                      .frames = 30,
                                                      .key_every = 5,
                                                      .sound = test::Sound::PLAIN,
                                                      .seed = 1});
    const test::ExpectedMovie two = test::make_movie({.width = 96,
                                                      .height = 48,
                                                      .frames = 30,
                                                      .key_every = 5,
                                                      .sound = test::Sound::ADPCM,
                                                      .seed = 2});
    one.writer.write(cwd / "ONE.QVO");
    two.writer.write(cwd / "TWO.QVO");
    std::ofstream(cwd / "SHOW.LST") << "ONE.QVO\r\nTWO.QVO\r\n";

    const fs::path before = fs::current_path();
    fs::current_path(cwd);
    int status = -1;
    {
        HostMachine host(program_directory());
        Player player(host.machine());
        Typist typist(host.interrupts().line(), host.pacer());
        status = player.run("SHOW.LST");
    }
    fs::current_path(before);

    EXPECT_EQ(status, EXIT_OK);
    // The sound went out through the audio thread: the last play went through the whole first
    // movie into the second.
    const std::vector<uint8_t> heard = environment.sound_written();
    for (const test::ExpectedMovie* movie : {&one, &two}) {
        const std::vector<uint8_t>& frame = movie->sounds[10];
        EXPECT_NE(std::search(heard.begin(), heard.end(), frame.begin(), frame.end()), heard.end())
            << "movie " << int(movie->spec.seed);
    }
}

}  // namespace
}  // namespace qivo
