/*
 * Writes a seeded demo song and its per-frame band levels. compose() lays out four voices bar by
 * bar: bass, hats and kicks, an arpeggio, and a random pentatonic melody. make_demo_music()
 * renders every note into the sample buffer through envelope(). It then walks the same notes again
 * to fill each frame's band levels, taking the loudest enveloped note per band. The same seed
 * always gives the same song, because the song draws only on the local generator.
 */
#include "codec/demo_music.h"

#include <algorithm>
#include <cmath>

#include "codec/audio_input.h"

namespace qivo::codec {

namespace {

constexpr double RATE = SAMPLE_RATE;
constexpr double BEAT = 0.5;  // seconds: 120 beats a minute
constexpr double PI = 3.14159265358979323846;

struct Note {
    double start;     // seconds
    double length;    // seconds
    int pitch;        // MIDI note number; -1 for the noise of a hat, -2 for a kick
    double loudness;  // 0 to 1
    int voice;        // 0 bass, 1 arpeggio, 2 melody, 3 drums
};

double frequency(int pitch) {
    return 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
}

// A small generator of its own, so that the song is the same on every system.
struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

std::vector<Note> compose(double seconds, uint32_t seed) {
    // A minor, F, C, G: one chord a bar of four beats.
    const int roots[4] = {57, 53, 60, 55};
    const int thirds[4] = {3, 4, 4, 4};
    const int scale[5] = {0, 3, 5, 7, 10};  // A minor pentatonic
    // The seed is scrambled by a multiplier and +1, so seed 0 still starts from a nonzero state.
    Random random{seed * 2654435761u + 1};
    std::vector<Note> notes;
    // Rounding up gives the last partial bar its notes too; make_demo_music() drops samples past
    // `seconds`.
    const int bars = static_cast<int>(std::ceil(seconds / (4 * BEAT)));
    for (int bar = 0; bar < bars; ++bar) {
        const double at = bar * 4 * BEAT;
        const int root = roots[bar % 4];
        const int chord[3] = {root, root + thirds[bar % 4], root + 7};
        for (int eighth = 0; eighth < 8; ++eighth) {
            const double t = at + eighth * BEAT / 2;
            // Bass sits two octaves under the root, rising an octave on the fourth eighth of each
            // half bar. Each note sounds for 90% of its eighth.
            notes.push_back({t, BEAT / 2 * 0.9, root - 24 + (eighth % 4 == 3 ? 12 : 0), 0.9, 0});
            // Hats on every eighth, the off-beats (odd eighths) twice as loud.
            notes.push_back({t, BEAT / 8, -1, eighth % 2 == 1 ? 0.5 : 0.25, 3});
        }
        for (int beat = 0; beat < 4; beat += 2) {
            notes.push_back({at + beat * BEAT, BEAT / 2, -2, 1.0, 3});
        }
        for (int sixteenth = 0; sixteenth < 16; ++sixteenth) {
            // Cycles root, third, fifth; sixteenths 3 to 5 of each six go an octave up, e.g.
            // sixteenth 4 plays chord[1] + 12.
            const int tone = chord[sixteenth % 3] + (sixteenth % 6 >= 3 ? 12 : 0);
            notes.push_back({at + sixteenth * BEAT / 4, BEAT / 4, tone, 0.35, 1});
        }
        // The melody rests every fourth bar.
        if (bar % 4 != 3 && bar >= 2) {
            double t = at;
            // The 1e-9 keeps rounding from starting one more sliver of a note at the bar's end.
            while (t < at + 4 * BEAT - 1e-9) {
                const double length = (random.next() % 3 + 1) * BEAT / 2;
                const int degree = static_cast<int>(random.next() % 5);
                const int octave = random.next() % 4 == 0 ? 12 : 0;
                notes.push_back(
                    {t, std::min(length, at + 4 * BEAT - t), 69 + scale[degree] + octave, 0.6, 2});
                t += length;
            }
        }
    }
    return notes;
}

// Gain of a note `since` seconds after its start. It has a 5 ms linear attack, an exponential
// decay (slow for bass, fast for drums) and a 0.25 s linear release after `length`. It is zero
// before the start and after the release.
double envelope(const Note& note, double since) {
    if (since < 0 || since > note.length + 0.25) {
        return 0;
    }
    const double attack = std::min(1.0, since / 0.005);
    const double decay = std::exp(-since * (note.voice == 0 ? 3.0 : note.voice == 3 ? 25.0 : 5.0));
    const double release =
        since > note.length ? std::max(0.0, 1 - (since - note.length) / 0.25) : 1;
    return attack * decay * release;
}

int band_of(const Note& note) {
    if (note.pitch == -2) {
        return 0;
    }
    if (note.pitch == -1) {
        return DEMO_BANDS - 1;
    }
    // Pitches 30 to 90 spread linearly over bands 1 to DEMO_BANDS-2 and are clamped there. Band 0
    // is left to kicks and the last band to hats.
    return std::clamp((note.pitch - 30) * (DEMO_BANDS - 2) / 60 + 1, 1, DEMO_BANDS - 2);
}

}  // namespace

DemoMusic make_demo_music(double seconds, uint16_t frame_rate, uint32_t seed) {
    const std::vector<Note> notes = compose(seconds, seed);
    DemoMusic music;
    const size_t count = static_cast<size_t>(seconds * RATE);
    music.samples.assign(count, 0.0f);
    Random noise{seed + 77};
    for (const Note& note : notes) {
        const size_t first = static_cast<size_t>(note.start * RATE);
        const size_t last =
            std::min(count, static_cast<size_t>((note.start + note.length + 0.25) * RATE));
        // Phase is accumulated per sample, so the kick's falling frequency sweeps without jumps.
        double phase = 0;
        for (size_t i = first; i < last; ++i) {
            const double since = static_cast<double>(i - first) / RATE;
            const double amplitude = envelope(note, since) * note.loudness;
            double value = 0;
            if (note.pitch == -1) {
                // Uniform noise in [-0.5, 0.5] from its own generator, so the hats do not disturb
                // the composition's draws.
                value = (static_cast<double>(noise.next() % 2001) / 1000.0 - 1.0) * 0.5;
            } else if (note.pitch == -2) {
                // A kick: a sine falling from 120 Hz to 45 Hz.
                phase += 2 * PI * (45 + 75 * std::exp(-since * 30)) / RATE;
                value = std::sin(phase);
            } else {
                phase += 2 * PI * frequency(note.pitch) / RATE;
                const double s = std::sin(phase);
                if (note.voice == 0) {
                    value = s + 0.35 * std::sin(2 * phase) + 0.15 * std::sin(3 * phase);
                } else if (note.voice == 1) {
                    value = s >= 0 ? 0.6 : -0.6;  // a soft pulse
                    value = 0.5 * value + 0.5 * s;
                } else {
                    value = s + 0.25 * std::sin(2 * phase + 0.5);
                }
            }
            // Overlapping notes add up at 0.22 gain each; the sum is clamped to [-1, 1]
            // afterwards.
            music.samples[i] += static_cast<float>(value * amplitude * 0.22);
        }
    }
    for (float& s : music.samples) {
        s = std::clamp(s, -1.0f, 1.0f);
    }

    // frame_rate counts hundredths of a frame a second, so frame f starts at f * 100 / frame_rate
    // seconds.
    const size_t frames = static_cast<size_t>(std::ceil(seconds * frame_rate / 100.0));
    music.levels.assign(frames, {});
    for (const Note& note : notes) {
        const size_t first = static_cast<size_t>(note.start * frame_rate / 100.0);
        for (size_t f = first; f < frames; ++f) {
            const double since = static_cast<double>(f) * 100.0 / frame_rate - note.start;
            // Frames are visited in time order, so once one lies past the note's release every
            // later one does too.
            if (since > note.length + 0.25) {
                break;
            }
            float& level = music.levels[f][band_of(note)];
            level =
                std::max(level, static_cast<float>(envelope(note, since) * note.loudness * 1.2));
        }
    }
    return music;
}

}  // namespace qivo::codec
