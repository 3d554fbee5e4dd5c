/*
 * Checks the peaks drawn as a waveform: one value for each full bucket of time, scaled so that the
 * loudest is 1. Most tests write a small 8 kHz file whose buckets can be counted by hand, then
 * compare the result exactly or within a small tolerance. Movies cover sound that is absent or
 * spread over two tracks, and the last test covers bad rates, cancelling and a missing file.
 */
#include "model/cancelled.h"
#include "platform/sound/audio_file.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"
#include "tools/waveform_peaks.h"

#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// 8 kHz mono, so a bucket of the waveform is exactly a stretch of these samples.
fs::path writeWav(const fs::path& path, std::vector<float> samples) {
    AudioData audio;
    audio.sampleRate = 8000;
    audio.channels = {std::move(samples)};
    // Stored as floats, so the sample values are not rounded to integer steps.
    writeAudioFile(path, audio, AudioFileType::pcmFloat);
    return path;
}

TEST(WaveformPeaks, CountsDropTheLastPartialBucket) {
    test::TempDir dir;
    // The count is samples * perSecond / 8000, rounded down: 80399 * 20 / 8000 = 200.99 gives 200.
    // At 3 per second a bucket is 2666.67 samples long; rounding that up to 2667 would lose the
    // third peak of 8000 samples.
    const struct {
        int samples;
        int perSecond;
        std::size_t peaks;
    } cases[] = {{80000, 20, 200}, {80320, 20, 200}, {80399, 20, 200}, {80400, 20, 201},
                 {8000, 3, 3},     {7997, 3, 2},     {100, 8000, 100}, {399, 20, 0}};
    for (const auto& c : cases) {
        const fs::path file =
            writeWav(dir / "n.wav", std::vector<float>(std::size_t(c.samples), 0.25f));
        EXPECT_EQ(waveformPeaks(file, c.perSecond).size(), c.peaks)
            << c.samples << " samples at " << c.perSecond;
    }
}

TEST(WaveformPeaks, NormalisedAndTheSameWhateverTheChunkSize) {
    test::TempDir dir;
    // Bucket k (400 samples at 20 per second) peaks at (k + 1) / 10 of half scale, with the loud
    // sample at a different place in each bucket, so chunking that shifts boundaries shows.
    std::vector<float> samples(4000, 0.0f);
    // Bucket 3, for instance, has its loud sample at 1200 + 111 = 1311 with the value -0.2.
    // Dividing its size by the largest, 0.5, gives 0.4. The negative sign shows that peaks go by
    // absolute value.
    for (int k = 0; k < 10; ++k)
        samples[std::size_t(k * 400 + (k * 37) % 400)] = -0.5f * float(k + 1) / 10;
    const fs::path file = writeWav(dir / "steps.wav", samples);
    const std::vector<float> peaks = waveformPeaks(file, 20);
    ASSERT_EQ(peaks.size(), 10u);
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(peaks[std::size_t(k)], float(k + 1) / 10, 1e-3) << k;
    EXPECT_EQ(peaks.back(), 1.0f);
    // One sample at a time, sizes just below and above the 400 of a bucket, and more than the
    // whole file. The peaks must be equal to the last bit.
    for (int chunk : {1, 37, 399, 401, 100000})
        EXPECT_EQ(waveformPeaks(file, 20, nullptr, chunk), peaks) << chunk;
}

TEST(WaveformPeaks, FullScaleSilenceAndNoSound) {
    test::TempDir dir;
    std::vector<float> square(800);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 20) % 2 ? 1.0f : -1.0f;
    EXPECT_EQ(waveformPeaks(writeWav(dir / "sq.wav", square), 20), (std::vector<float>{1, 1}));
    // With silence the largest peak is 0, and scaling by it must give zeros, not NaN.
    EXPECT_EQ(waveformPeaks(writeWav(dir / "quiet.wav", std::vector<float>(1200, 0.0f)), 20),
              (std::vector<float>{0, 0, 0}));
    test::MovieSpec spec;
    spec.audioTracks = 0;
    spec.frames = 10;
    test::writePatternMovie(dir / "mute.mov", spec);
    // A movie without sound is no error: it yields an empty list, unlike the missing file in the
    // last test.
    EXPECT_TRUE(waveformPeaks(dir / "mute.mov", 20).empty());
}

TEST(WaveformPeaks, MixesEveryTrackOfAMovie) {
    test::TempDir dir;
    test::MovieSpec spec;
    spec.audioTracks = 2;
    spec.frames = 60; // 2 s
    test::writePatternMovie(dir / "two.mov", spec);
    const std::vector<float> peaks = waveformPeaks(dir / "two.mov", 20);
    EXPECT_NEAR(double(peaks.size()), 40, 1);
    // The scaling is applied after mixing, so the loudest bucket of the mix is exactly 1.
    EXPECT_EQ(*std::max_element(peaks.begin(), peaks.end()), 1.0f);
}

TEST(WaveformPeaks, RefusesBadRatesAndStopsWhenCancelled) {
    test::TempDir dir;
    const fs::path file = writeWav(dir / "a.wav", std::vector<float>(8000, 0.1f));
    EXPECT_THROW(waveformPeaks(file, 0), std::invalid_argument);
    EXPECT_THROW(waveformPeaks(file, -5), std::invalid_argument);
    // One more than the sample rate, where a bucket would be shorter than a sample. 8000 itself is
    // accepted, as the count table shows.
    EXPECT_THROW(waveformPeaks(file, 8001), std::invalid_argument);
    Flag cancelled;
    cancelled.set();
    EXPECT_THROW(waveformPeaks(file, 20, &cancelled), Cancelled);
    EXPECT_THROW(waveformPeaks(dir / "missing.wav", 20), std::exception);
}

} // namespace
} // namespace velmo
