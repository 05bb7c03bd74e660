// The host's own volume, applied to what the sound kit mixed, after the player's volume: a
// percentage the user chose and a mute switch. Set from the foreground, read by the audio
// thread at each mix; atomics, so neither waits for the other.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace qivo {

class OutputGain {
public:
    explicit OutputGain(int percent = 100, bool muted = false)
        : percent_(std::clamp(percent, 0, 100)), muted_(muted) {}

    void set_percent(int percent) { percent_.store(std::clamp(percent, 0, 100)); }
    int percent() const { return percent_.load(); }
    void toggle_mute() { muted_.store(!muted_.load()); }
    bool muted() const { return muted_.load(); }

    // The percentage to play at now: 0 while muted.
    int level() const { return muted_.load() ? 0 : percent_.load(); }

    // A mixed sample's distance from the midpoint, at `level` percent.
    static int32_t scale(int32_t sample, int level) { return sample * level / 100; }

private:
    std::atomic<int> percent_;
    std::atomic<bool> muted_;
};

}  // namespace qivo
