/*
 * Checks audio on its way to and from disk: whole files written and read back, and movie tracks
 * read in chunks, mixed and converted. Generated tones serve as the reference, and an rms
 * difference decides whether lossy results are close enough. The movie tests share a fixture that
 * writes a new two-track movie for each test and gathers a reader's chunks into one vector of
 * floats.
 */
#include "model/velmo_error.h"
#include "platform/sound/audio_file.h"
#include "platform/sound/audio_reader.h"
#include "platform/media/media_probe.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"

#include <cmath>
#include <gtest/gtest.h>

namespace velmo {
namespace {

// Builds a tone as one vector per channel. Every channel after the first is inverted, so swapped
// channels or channels mixed together would not match on reading back.
AudioData toneData(int rate, int channels, std::int64_t frames) {
    AudioData audio;
    audio.sampleRate = rate;
    auto interleaved = test::tone(rate, channels, 0, int(frames), 440, 0.5f);
    audio.channels.assign(std::size_t(channels), std::vector<float>(std::size_t(frames)));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            audio.channels[std::size_t(c)][std::size_t(i)] =
                interleaved[std::size_t(i * channels + c)] * (c == 0 ? 1.0f : -1.0f);
    return audio;
}

// Both vectors must reach to, and from must be below it: an empty range would divide zero by zero.
double rmsDifference(const std::vector<float>& a, const std::vector<float>& b, std::size_t from,
                     std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum / double(to - from));
}

TEST(AudioFile, RoundTripsWithExactFrameCount) {
    test::TempDir dir;
    struct Case {
        AudioFileType type;
        const char* name;
        int rate;
        int channels;
        std::int64_t frames;
    };
    // The AAC lengths are not multiples of the codec's 1024-sample frame: 62417 is 60 full frames
    // and 977 samples. The padding of the last frame must not show up in the frame count read
    // back.
    for (const Case& c : {Case{AudioFileType::pcmFloat, "a.wav", 48000, 2, 48000 + 17},
                          Case{AudioFileType::aacM4a, "b.m4a", 48000, 2, 62417},
                          Case{AudioFileType::aacM4a, "c.m4a", 44100, 1, 44100 * 2},
                          Case{AudioFileType::aacM4a, "d.m4a", 16000, 1, 24999}}) {
        AudioData written = toneData(c.rate, c.channels, c.frames);
        writeAudioFile(dir / c.name, written, c.type, 128000);
        AudioData read = readAudioFile(dir / c.name);
        ASSERT_EQ(read.sampleRate, c.rate) << c.name;
        ASSERT_EQ(read.channels.size(), std::size_t(c.channels)) << c.name;
        EXPECT_EQ(read.frames(), c.frames) << c.name;
        for (int ch = 0; ch < c.channels; ++ch) {
            // The frame count check above does not stop the test, so the comparison is limited to
            // the shorter length.
            std::size_t n = std::size_t(std::min(read.frames(), c.frames));
            const auto& got = read.channels[std::size_t(ch)];
            const auto& sent = written.channels[std::size_t(ch)];
            if (c.type == AudioFileType::pcmFloat) EXPECT_EQ(rmsDifference(got, sent, 0, n), 0);
            // AAC is lossy and settles in over its first frame: compare the middle.
            else
                EXPECT_LT(rmsDifference(got, sent, n / 4, 3 * n / 4), 0.03) << c.name << " " << ch;
        }
    }
    // A whole-file read has a length limit.
    EXPECT_THROW(readAudioFile(dir / "b.m4a", false, 1.0), VelmoError);
    // Only the finished files are left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              4);
}

class MixedTracks : public ::testing::Test {
protected:
    void SetUp() override {
        test::MovieSpec spec;
        spec.frames = 60;     // 2 s
        spec.audioTracks = 2; // 440 Hz and 880 Hz at half scale
        test::writePatternMovie(path, spec);
    }
    std::vector<float> readAll(AudioReader::Options options) {
        AudioReader reader(path, options);
        std::vector<float> out;
        // Chunk times count from the start of the requested range, not of the movie, so this
        // begins at 0 even when options.start is set. Each chunk must follow the previous one
        // without a gap.
        double expected = 0;
        while (auto chunk = reader.read()) {
            EXPECT_LE(chunk->frames, options.chunkFrames);
            EXPECT_NEAR(chunk->time, expected, 1e-9);
            expected += double(chunk->frames) / options.format.sampleRate;
            if (options.format.type == SampleType::float32) {
                out.insert(out.end(), chunk->floats.begin(), chunk->floats.end());
            } else {
                // Brings 16-bit samples to the same scale as the floats. A sample of -32768 would
                // land just beyond -1 and fail the peak check for full scale.
                for (auto s : chunk->shorts)
                    out.push_back(s / 32767.0f);
            }
        }
        return out;
    }
    // Must be declared before path, whose initializer uses it: members are initialized in the
    // order of declaration.
    test::TempDir dir;
    std::filesystem::path path = dir / "two.mov";
};

TEST_F(MixedTracks, SumsChosenTracksInRequestedFormat) {
    MediaInfo info = probeMedia(path);
    auto tracks = info.audioTracks();
    ASSERT_EQ(tracks.size(), 2u);
    AudioReader::Options options;
    options.format = {48000, 2, SampleType::float32};
    options.trackIds = {tracks[0]->id};
    auto first = readAll(options);
    options.trackIds = {tracks[1]->id};
    auto second = readAll(options);
    // An empty list takes in both tracks, so the result must be the sum of the two single
    // readings.
    options.trackIds = {};
    auto both = readAll(options);
    // 2 s at 48000 frames per second in 2 channels make 192000 floats.
    ASSERT_EQ(first.size(), 2u * 96000);
    ASSERT_EQ(both.size(), first.size());
    // The odd step lands on the left and the right channel in turn.
    for (std::size_t i = 0; i < both.size(); i += 101)
        ASSERT_NEAR(both[i], first[i] + second[i], 1e-5);
    // The tone really is there.
    EXPECT_LT(rmsDifference(first, test::tone(48000, 2, 0, 96000), 2048, 180000), 0.02);
}

TEST_F(MixedTracks, ConvertsRangesToSpeechAndPeakFormats) {
    struct Case {
        AudioFormat format;
        double start;
        std::optional<double> length;
        std::size_t samples;
    };
    // Counts are samples over all channels. The third case asks for 10 s from 1.5 s but gets only
    // the 0.5 s left: 0.5 * 48000 * 2 = 48000. A start past the end gives no samples and no error.
    for (const Case& c : {Case{{16000, 1, SampleType::int16}, 0, std::nullopt, 32000},
                          Case{{8000, 1, SampleType::int16}, 0.5, 0.25, 2000},
                          Case{{48000, 2, SampleType::float32}, 1.5, 10.0, 48000},
                          Case{{8000, 1, SampleType::int16}, 5.0, std::nullopt, 0}}) {
        AudioReader::Options options;
        options.format = c.format;
        options.start = c.start;
        options.length = c.length;
        options.chunkFrames = 1000;
        auto samples = readAll(options);
        // Resampling may shift the count slightly: for 32000 samples the tolerance is 32000 *
        // 0.002 + 1 = 65.
        EXPECT_NEAR(double(samples.size()), double(c.samples), c.samples * 0.002 + 1)
            << c.format.sampleRate << " from " << c.start;
        // Two half-scale tones summed stay within full scale and are not silent.
        if (!samples.empty()) {
            float peak = 0;
            for (float s : samples)
                peak = std::max(peak, std::abs(s));
            EXPECT_GT(peak, 0.5f);
            EXPECT_LE(peak, 1.0f);
        }
    }
}

TEST_F(MixedTracks, RangeStartsOnItsSample) {
    AudioReader::Options options;
    options.format = {48000, 2, SampleType::float32};
    options.trackIds = {probeMedia(path).audioTracks()[0]->id};
    options.start = 1.0;
    options.length = 0.5;
    auto samples = readAll(options);
    ASSERT_EQ(samples.size(), 48000u);
    // The tone from sample 48000 on, right from the first sample of the range.
    EXPECT_LT(rmsDifference(samples, test::tone(48000, 2, 48000, 24000), 0, 48000), 0.02);
}

TEST_F(MixedTracks, RefusesMissingTracks) {
    AudioReader::Options options;
    // An id that is not in the file already fails in the constructor, before anything is read.
    options.trackIds = {99};
    EXPECT_THROW(AudioReader(path, options), VelmoError);
    test::MovieSpec silent;
    silent.frames = 5;
    silent.audioTracks = 0;
    test::writePatternMovie(dir / "silent.mov", silent);
    // With no ids given, a movie without audio is an error too, unlike a range past the end, which
    // just yields nothing.
    EXPECT_THROW(AudioReader(dir / "silent.mov", AudioReader::Options{}), VelmoError);
    EXPECT_THROW(readAudioFile(dir / "silent.mov"), VelmoError);
}

} // namespace
} // namespace velmo
