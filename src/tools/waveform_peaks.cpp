/*
 * Decodes a file's sound as mono 16-bit samples at 8 kHz, keeps the largest magnitude of each run
 * of samples, then divides the list by its own maximum. The running bucket lives outside the read
 * loop, so a bucket may span two chunks.
 */
#include "tools/waveform_peaks.h"

#include "model/cancelled.h"
#include "model/velmo_error.h"
#include "platform/sound/audio_reader.h"
#include "platform/media/media_probe.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace velmo {

std::vector<float> waveformPeaks(const MediaFile& file, int perSecond, const Flag* cancelled,
                                 int chunkFrames) {
    constexpr int kRate = 8000;
    if (perSecond < 1 || perSecond > kRate)
        throw std::invalid_argument("peaks per second must be within 1…8000");
    if (!probeMedia(file).hasAudio()) return {};

    AudioReader::Options options;
    options.format = {kRate, 1, SampleType::int16};
    options.chunkFrames = std::max(chunkFrames, 1);
    AudioReader reader(file, options);
    // 300 peaks per second give 26 samples a bucket; the range check above keeps this at 1 or
    // more.
    const int bucket = kRate / perSecond;
    std::vector<float> peaks;
    std::int32_t loudest = 0;
    int count = 0;
    while (true) {
        throwIfCancelled(cancelled);
        std::optional<AudioChunk> chunk;
        try {
            chunk = reader.read();
        } catch (const VelmoError&) {
            break; // a damaged stretch ends the waveform where it starts
        }
        if (!chunk) break;
        for (std::int64_t i = 0; i < chunk->frames; ++i) {
            // Kept in 32 bits because the magnitude of -32768 doesn't fit in 16.
            loudest = std::max(loudest, std::abs(std::int32_t(chunk->shorts[std::size_t(i)])));
            if (++count == bucket) {
                peaks.push_back(float(loudest) / 32768.0f);
                loudest = 0;
                count = 0;
            }
        }
    }
    const float top = peaks.empty() ? 0.0f : *std::max_element(peaks.begin(), peaks.end());
    // Silence has a top of 0, and dividing by it would turn the zeros into NaN.
    if (top > 0)
        for (float& p : peaks)
            p /= top;
    return peaks;
}

} // namespace velmo
