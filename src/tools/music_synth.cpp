// Built with -ffp-contract=off and never with fast-math: every build must render the same samples,
// so the rounding of each step is spelled out (doubles for time and phase, floats for the mix).

#include "tools/music_library.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace velmo {

namespace {

constexpr double SR = MusicLibrary::sampleRate;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr int kBars = 16;

// Both sides have the same length. Indexes must not be negative, and the loop must not be empty
// because the index is taken modulo its size: in a loop of 100, index 103 lands on 3.
struct Loop {
    std::vector<float> left, right;
    std::int64_t size() const { return std::int64_t(left.size()); }
    // Sounds that run past the end continue at the start of the loop.
    void add(std::int64_t index, float l, float r) {
        const auto i = std::size_t(index % size());
        left[i] += l;
        right[i] += r;
    }
};

// Radians per second, counted in semitones from 110 Hz: 12 semitones give 220 Hz. Detune is a
// plain factor on the frequency.
double angularFrequency(int semitone, double detune = 1) {
    return std::pow(2.0, semitone / 12.0) * 110.0 * detune * kTwoPi;
}

float sine(double x) {
    return float(std::sin(x));
}

// Plays the chord's first note an octave down, equally on both sides. It lasts 1.1 bars, so it
// overlaps the next bar, and the last bar's tail wraps to the loop's start.
void bass(Loop& loop, const std::vector<int>& chord, double barStart, double bar) {
    const double w = angularFrequency(chord[0] - 12);
    const double length = bar * 1.1;
    const std::int64_t start = std::int64_t(barStart * SR);
    const std::int64_t count = std::int64_t(length * SR);
    for (std::int64_t k = 0; k < count; ++k) {
        const double t = double(k) / SR;
        // Three envelopes multiplied: a 30 ms rise against clicks, a fall to zero over the last 40
        // percent, and a decay to about a fifth. With a 2 s bar the note lasts 2.2 s and the fall
        // takes 0.88 s.
        const double a = std::min(t / 0.03, 1.0);
        const double r = std::min((length - t) / (length * 0.4), 1.0);
        const float e = float(std::exp(-1.6 * t / length));
        const float v = (sine(w * t) + 0.35f * sine(2 * w * t)) * (e * float(a * r)) * 0.11f;
        loop.add(start + k, v, v);
    }
}

void pad(Loop& loop, const std::vector<int>& chord, double barStart, double bar, float bright) {
    const float h2 = bright * 0.4f + 0.25f, h3 = bright * 0.25f, h4 = bright * 0.1f;
    const double length = bar * 1.25;
    const std::int64_t start = std::int64_t(barStart * SR);
    const std::int64_t count = std::int64_t(length * SR);
    // Starts at 1 because the first note belongs to the bass; a chord of one note gets no pad.
    for (std::size_t i = 1; i < chord.size(); ++i) {
        // Spreads the notes from left to right: the first three sit at -0.6, 0 and 0.6. The two
        // gains always add up to 0.075, so -0.6 gives 0.06 left and 0.015 right.
        const float p = float(i - 1) * 0.6f - 0.6f;
        const float gl = (1 - p) * 0.075f * 0.5f, gr = (p + 1) * 0.075f * 0.5f;
        for (int voice = 0; voice < 2; ++voice) {
            // The two voices are 0.2 percent sharp and flat. Around 220 Hz that is 220.44 against
            // 219.56, a slow beat of 0.88 Hz.
            const double w = angularFrequency(chord[i], voice == 0 ? 1.002 : 0.998);
            // The second voice is mirrored.
            const float toLeft = voice == 0 ? gl : gr, toRight = voice == 0 ? gr : gl;
            for (std::int64_t k = 0; k < count; ++k) {
                const double t = double(k) / SR;
                const double a = std::min(4 * t, 1.0);
                const double r = std::min((length - t) / (length * 0.4), 1.0);
                const float e = float(std::exp(-1.6 * t / length));
                const float v = (sine(w * t) + h2 * sine(2 * w * t) + h3 * sine(3 * w * t) +
                                 h4 * sine(4 * w * t)) *
                                (e * float(a * r));
                loop.add(start + k, toLeft * v, toRight * v);
            }
        }
    }
}

void pluck(Loop& loop, const std::vector<int>& chord, const std::vector<int>& pattern,
           double barStart, double bar) {
    constexpr double kLength = 0.45;
    // kLength times the sample rate, 0.45 * 44100. It has to change along with either of them.
    constexpr std::int64_t kCount = 19845;
    for (std::size_t s = 0; s < pattern.size(); ++s) {
        if (pattern[s] < 0) continue;
        // An index past the chord's end plays its last note, so one pattern fits chords of
        // different sizes.
        const std::size_t note = std::min(chord.size() - 1, std::size_t(pattern[s]));
        const double w = angularFrequency(chord[note] + 12);
        // Each step is an eighth of a bar; even steps lean left and odd ones right.
        const std::int64_t start = std::int64_t((barStart + bar * double(s) * 0.125) * SR);
        const float p = s % 2 == 0 ? -0.3f : 0.3f;
        const float gl = (1 - p) * 0.085f * 0.5f, gr = (p + 1) * 0.085f * 0.5f;
        for (std::int64_t k = 0; k < kCount; ++k) {
            const double t = double(k) / SR;
            const double a = std::min(t / 0.004, 1.0);
            const double r = std::min((kLength - t) / 0.18, 1.0);
            const float e = float(std::exp(-1.6 * t / kLength));
            const float v = (sine(w * t) + 0.4f * sine(2 * w * t) + 0.15f * sine(3 * w * t)) *
                            (e * float(a * r));
            loop.add(start + k, gl * v, gr * v);
        }
    }
}

void kick(Loop& loop, double at) {
    const std::int64_t start = std::int64_t(at * SR);
    // 7056 samples are 0.16 s, by which time the decay has reached about 4 percent.
    for (std::int64_t k = 0; k < 7056; ++k) {
        const double t = double(k) / SR;
        // A pitch sweep from 354 Hz down to 48 Hz.
        const float v =
            float(std::exp(-20 * t)) * sine((48 * t + (1 - std::exp(-34 * t)) * 9) * kTwoPi) * 0.3f;
        loop.add(start + k, v, v);
    }
}

// The noise state is passed by reference, so each hit carries on the sequence instead of repeating
// the same burst. 1764 samples are 0.04 s.
void hat(Loop& loop, double at, float gain, std::uint32_t& noise) {
    const std::int64_t start = std::int64_t(at * SR);
    for (std::int64_t k = 0; k < 1764; ++k) {
        noise = noise * 1664525u + 1013904223u;
        // The top 23 bits fit a float exactly and are mapped to -1 up to just below 1.
        const float n = float(noise >> 9) / 4194304.0f - 1.0f;
        const float v = n * float(std::exp(-130.0 * double(k) / SR)) * gain;
        loop.add(start + k, v, v);
    }
}

// Makes the noise depend on the id alone: "ab" gives (7 * 31 + 97) * 31 + 98 = 9832. Only the low
// 32 bits are kept.
std::uint32_t noiseSeed(const std::string& id) {
    std::uint64_t h = 7;
    for (unsigned char c : id)
        h = h * 31 + c;
    return std::uint32_t(h);
}

// A ping-pong delay: each side hears the other one `delay` samples late, around the loop.
Loop echo(const Loop& dry, std::int64_t delay) {
    Loop wet = dry;
    const std::int64_t n = dry.size();
    for (std::int64_t k = 0; k < n; ++k) {
        // Adding n keeps the index from going negative: with n 10, delay 3 and k 1 it reads sample
        // 8. Reading from dry, not wet, means one repeat per pass.
        const auto m = std::size_t((k + n - delay % n) % n);
        wet.left[std::size_t(k)] += dry.right[m] * 0.2f;
        wet.right[std::size_t(k)] += dry.left[m] * 0.2f;
    }
    return wet;
}

float peak(const std::vector<float>& samples) {
    if (samples.empty()) return 1;
    float most = 0;
    for (float x : samples)
        most = std::max(most, std::fabs(x));
    return most;
}

} // namespace

std::vector<std::vector<float>> MusicLibrary::samples(const Track& track) {
    // Four beats of 60 / bpm seconds: 2 s at 120 bpm.
    const double bar = 240 / track.bpm;
    // 8 * 2 is the 16 bars of kBars, and the two must agree. At 120 bpm this makes 1,411,200
    // samples per side.
    const auto n = std::size_t(bar * 8 * 2 * SR);
    Loop loop{std::vector<float>(n), std::vector<float>(n)};
    if (n == 0) return {{}, {}};
    std::uint32_t noise = noiseSeed(track.id);
    for (int j = 0; j < kBars; ++j) {
        const auto& chord = track.chords[std::size_t(j) % track.chords.size()];
        const double tj = bar * j;
        bass(loop, chord, tj, bar);
        pad(loop, chord, tj, bar, float(track.brightness));
        pluck(loop, chord, track.pluck, tj, bar);
        if (!track.drums) continue;
        for (int q = 0; q < 4; ++q) {
            const double tq = tj + bar * q * 0.25;
            // Kicks fall on the first and third beats, plus the fourth in every second bar. Each
            // beat has a hat, with a softer one half a beat later.
            if (q == 0 || q == 2 || (q == 3 && j % 2 == 1)) kick(loop, tq);
            hat(loop, tq, 0.03f, noise);
            hat(loop, tq + bar * 0.125, 0.018f, noise);
        }
    }
    // Three sixteenths of a bar: 0.375 s, or 16537 samples, at 120 bpm.
    const auto delay = std::int64_t(bar * 3 * 0.0625 * SR);
    // Two passes give a repeat from the other side at 0.4 and, after twice the delay, one from the
    // same side at 0.04.
    const Loop wet = echo(echo(loop, delay), delay);
    // One gain for both sides keeps the stereo balance. The 0.001 floor prevents dividing by zero
    // when the loop is silent.
    const float gain = 0.8f / std::max({peak(wet.left), peak(wet.right), 0.001f});
    std::vector<std::vector<float>> out{wet.left, wet.right};
    // The soft curve rounds off the loudest parts: a peak scaled to 0.8 enters tanh as 0.88 and
    // comes out near 0.71.
    for (auto& channel : out)
        for (float& x : channel)
            x = std::tanh(gain * x * 1.1f);
    return out;
}

} // namespace velmo
