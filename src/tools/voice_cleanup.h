#pragma once

// Voice cleanup: turns a take's voice into voice-clean.m4a, with steady background noise removed,
// compressed and levelled to a common speech loudness. The take's edit is left alone.
//
// Threads: stateless; call from a worker thread (a cleanup blocks until done). Progress is
// reported on the calling thread.

#include "model/flag.h"
#include "model/folder_handle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmo {

class Project;
struct Recording;
struct VoiceTrack;

class VoiceCleanup {
public:
    using Progress = std::function<void(double)>;

    struct Report {
        double duration = 0; // seconds of audio cleaned
        double elapsed = 0;  // seconds the cleanup took
        double gain = 0;     // levelling gain in decibels
    };

    // Writes voice-clean.m4a (AAC, 64 kbit/s per channel, as many frames as the voice track,
    // starting at the same instant) through a hidden temporary file beside it, so a failure or a
    // cancel leaves an earlier file as it was. Both are made in the open take folder, whatever
    // becomes of its name meanwhile. Progress rises to 0.85 while the noise is removed, then
    // jumps to 1 when the file is in place. Throws VelmoError, or Cancelled.
    static Report process(const Project& project, const Progress& progress,
                          const Flag* cancelled = nullptr);
    static Report process(const FolderHandle& folder, const Recording& recording,
                          const Progress& progress, const Flag* cancelled = nullptr);

    // The gain that brings speech to a common loudness: 50 ms blocks louder than an RMS of 0.0056
    // count as speech; gain = 0.1 / their RMS level, within 0.1…10; 1 without speech.
    static float speechGain(const std::vector<std::vector<float>>& channels, double sampleRate);

    // The RMS of consecutive blocks of interleaved audio fed in any chunk sizes, summed in 32-bit
    // floats; a trailing partial block never completes.
    class BlockRms {
    public:
        BlockRms(std::int64_t blockFrames, int channels)
            : block_(std::max<std::int64_t>(blockFrames, 1)), channels_(std::max(channels, 1)) {}
        // Calls done(rms) for every block these frames complete.
        template <class F> void add(const float* interleaved, std::int64_t frames, F&& done) {
            for (std::int64_t i = 0; i < frames; ++i) {
                for (int c = 0; c < channels_; ++c) {
                    const float x = interleaved[std::size_t(i) * std::size_t(channels_) + c];
                    sum_ += x * x;
                }
                if (++inBlock_ == block_) {
                    done(std::sqrt(sum_ / float(block_ * channels_)));
                    inBlock_ = 0;
                    sum_ = 0;
                }
            }
        }

    private:
        std::int64_t block_;
        int channels_;
        std::int64_t inBlock_ = 0;
        float sum_ = 0;
    };

    // speechGain measured while the audio streams past, interleaved, in any chunk sizes.
    class SpeechLevel {
    public:
        SpeechLevel(double sampleRate, int channels);
        void add(const float* interleaved, std::int64_t frames);
        float gain() const;

    private:
        BlockRms blocks_;
        double speechSum_ = 0; // sum of the speech blocks' mean squares
        std::int64_t speechBlocks_ = 0;
    };

    // The soft limiter applied after the gain: straight up to 0.89, then bending towards 1.
    static float limit(float y);

    // The noise-removal chain for a measured noise floor in dBFS.
    static std::string filterChain(double noiseFloor);
};

} // namespace velmo
