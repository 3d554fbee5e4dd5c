/*
 * Checks the voice cleaner from its arithmetic up to whole takes. The first tests feed plain
 * sample arrays to the gain, its streaming form and the limiter, so the expected numbers can be
 * worked out by hand. The later ones build a take from recorded speech, clean it and decode
 * voice-clean.m4a to compare noise, level, length and timing with the source track. They also
 * watch the temporary, scratch and take folders, because cancelling or failing must leave no extra
 * files there.
 */
#include "model/cancelled.h"
#include "model/project.h"
#include "model/velmo_error.h"
#include "model/whole_file.h"
#include "platform/media/media_probe.h"
#include "platform/sound/audio_filter.h"
#include "support/scoped_env.h"
#include "support/speech_fixture.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "tools/voice_cleanup.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using Channels = std::vector<std::vector<float>>;

// The gain brings the speech level to an RMS of 0.1 and is held between 0.1 and 10. For example
// 0.05 needs 0.1 / 0.05 = 2, while 2 would need 0.05 and gets 0.1. Input without speech gives 1,
// which leaves it as it is.
TEST(VoiceCleanupLevel, SpeechGainTable) {
    const double rate = 1000; // 50-sample blocks
    auto steady = [](float rms, std::size_t frames) {
        return std::vector<float>(frames, rms); // a constant's RMS is itself
    };
    // 0.0056 is about -45 dBFS and must not yet count as speech; otherwise that row would give the
    // upper limit of 10. In the stereo row the mean square is (0.04 + 0) / 2 = 0.02, so the RMS is
    // 0.141 and the gain 0.707.
    const struct {
        const char* what;
        Channels channels;
        float gain;
    } cases[] = {
        {"no channel", {}, 1},
        {"shorter than a block", {steady(0.5f, 49)}, 1},
        {"silence", {steady(0, 500)}, 1},
        {"at the speech threshold", {steady(0.0056f, 500)}, 1},
        {"quiet speech hits the upper limit", {steady(0.01f, 500)}, 10},
        {"loud speech hits the lower limit", {steady(2, 500)}, 0.1f},
        {"speech at 0.1", {steady(0.1f, 500)}, 1},
        {"speech at 0.05", {steady(0.05f, 500)}, 2},
        {"stereo counts both channels", {steady(0.2f, 100), steady(0, 100)}, 1 / std::sqrt(2.0f)},
        {"a partial last block is ignored", {steady(0.05f, 100)}, 2},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(VoiceCleanup::speechGain(c.channels, rate), c.gain, 1e-4) << c.what;

    // Silent blocks are left out of the level; a trailing partial block too.
    std::vector<float> mixed = steady(0.05f, 100);
    // Adds 200 zeros, four silent blocks after two of speech. Were they counted, the RMS would
    // fall to 0.029 and the gain would come out near 3.5.
    mixed.resize(300, 0.0f);
    // Adds 20 loud samples, less than a block of 50, which would pull the gain down if they were
    // measured.
    mixed.resize(320, 0.9f);
    EXPECT_NEAR(VoiceCleanup::speechGain({mixed}, rate), 2, 1e-4);
}

// Feeds the same sound once as whole channels and once in small interleaved pieces; the block
// boundaries must not depend on where the pieces end.
TEST(VoiceCleanupLevel, StreamingMeasureAgreesWhateverTheChunks) {
    std::vector<float> stereo(2 * 4321);
    for (std::size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = float(std::sin(double(i) * 0.01) * (i % 7 == 0 ? 0.3 : 0.02));
    Channels planar(2);
    // Even positions are the left channel and odd ones the right, the same order the streaming
    // form reads.
    for (std::size_t i = 0; i < stereo.size(); ++i)
        planar[i % 2].push_back(stereo[i]);
    const float whole = VoiceCleanup::speechGain(planar, 1000);
    VoiceCleanup::SpeechLevel level(1000, 2);
    // Counts in frames, so the data offset is doubled for two channels. 17 doesn't divide the
    // 50-frame block, so blocks span several calls, and the last call brings the 3 frames left of
    // 4321.
    for (std::size_t at = 0; at < stereo.size() / 2; at += 17)
        level.add(stereo.data() + at * 2,
                  std::min<std::int64_t>(17, std::int64_t(stereo.size() / 2 - at)));
    EXPECT_FLOAT_EQ(level.gain(), whole);
}

// Up to 0.89 samples pass unchanged, hence the zero tolerance; above that they are bent towards
// full scale, with the same curve for both signs.
TEST(VoiceCleanupLevel, SoftLimiter) {
    const struct {
        float in, out, tolerance;
    } cases[] = {{0.5f, 0.5f, 0},        {0.89f, 0.89f, 0},        {-0.89f, -0.89f, 0},
                 {1.0f, 0.9738f, 1e-4f}, {-1.0f, -0.9738f, 1e-4f}, {2.0f, 0.99997f, 1e-4f}};
    for (const auto& c : cases)
        EXPECT_NEAR(VoiceCleanup::limit(c.in), c.out, c.tolerance) << c.in;
    // Strictly below 1, even where the curve is so flat that float rounding could reach it.
    for (float loud : {2.0f, 1000.0f, -1e30f})
        EXPECT_LT(std::fabs(VoiceCleanup::limit(loud)), 1.0f) << loud;
    EXPECT_GT(VoiceCleanup::limit(1.0f), VoiceCleanup::limit(0.95f)); // still rising
}

// RMS level of the samples from `from` up to but not including `to`, in dB against full scale: a
// steady 0.1 gives -20. The tiny addend makes silence -200 instead of minus infinity. The range
// must not be empty.
double rmsDb(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return 10 * std::log10(sum / double(to - from) + 1e-20);
}

// The lag (in samples) at which b best matches a, searched within ±range.
int bestLag(const std::vector<float>& a, const std::vector<float>& b, int range) {
    int best = 0;
    // Lower than any sum to be expected, so the first lag is taken even if its sum is negative.
    double top = -1e300;
    for (int lag = -range; lag <= range; ++lag) {
        double sum = 0;
        // Leaves out `range` samples at both ends so that i + lag stays inside b, which must be at
        // least as long as a. A positive result means b is late.
        for (std::size_t i = std::size_t(range); i + std::size_t(range) < a.size(); ++i)
            sum += double(a[i]) * b[std::size_t(std::int64_t(i) + lag)];
        if (sum > top) {
            top = sum;
            best = lag;
        }
    }
    return best;
}

// Runs the cleaner with its temporary and cache folders redirected to empty ones of the test's
// own, so whatever it leaves there can be listed. A skip in SetUp keeps the test body from
// running.
class VoiceCleanupTake : public ::testing::Test {
protected:
    void SetUp() override {
        go = test::speechSample("goforward.raw");
        if (!go) GTEST_SKIP() << "pocketsphinx-testdata is not installed";
    }
    std::optional<fs::path> go;
    test::TempDir dir;
    test::TempDir tmp;
    test::TempDir cache;
    // Declared after tmp and cache because it reads their paths, and so it is also destroyed
    // before them.
    test::ScopedEnv env{
        {"TMPDIR=" + tmp.path().string(), "XDG_CACHE_HOME=" + cache.path().string()}};

    // What another user could find of the voice while it is being cleaned: names in the shared
    // temporary folder, names in the scratch folder, and that folder's permissions.
    std::string seenByOthers() const {
        std::string seen;
        for (const auto& name : test::namesIn(tmp.path()))
            seen += "tmp: " + name + "\n";
        const fs::path scratch = cache / "Velmo" / "scratch";
        if (fs::is_directory(scratch))
            for (const auto& name : test::namesIn(scratch))
                seen += "scratch: " + name + "\n";
        struct stat st {};
        // 0077 covers all rights of group and others. A scratch folder that can't be examined, for
        // instance because it doesn't exist, is reported too, so an empty result also proves that
        // the folder is there.
        if (::stat(scratch.c_str(), &st) != 0 || (st.st_mode & 0077) != 0)
            seen += "scratch folder open to others\n";
        return seen;
    }
};

TEST_F(VoiceCleanupTake, RemovesNoiseLevelsSpeechAndKeepsTiming) {
    // Speech from 1.0 to ~3.8 s; pauses before and after; the system track must play no part.
    const fs::path folder = dir / "take";
    test::makeVoiceTake(
        folder, {.tracks = {{.whiteNoise = 0.3},
                            {.speech = go, .delay = 1, .whiteNoise = 0.01, .pinkNoise = 0.02}},
                 .duration = 5});
    std::vector<double> progress;
    std::optional<std::string> seenDuring;
    const VoiceCleanup::Report report =
        VoiceCleanup::process(*Project::load(folder), [&](double f) {
            progress.push_back(f);
            // Looks once, at the first report past 0.2, while the cleaning is under way. If no
            // such report came, seenDuring would hold no value and the comparison with an empty
            // string would fail.
            if (f > 0.2 && !seenDuring) seenDuring = seenByOthers();
        });
    EXPECT_EQ(seenDuring, "") << "the voice lies open while it is cleaned";

    const fs::path out = folder / "voice-clean.m4a";
    const MediaInfo info = probeMedia(out);
    ASSERT_EQ(info.audioTracks().size(), 1u);
    EXPECT_EQ(info.audioTracks()[0]->channels, 1);
    EXPECT_EQ(info.audioTracks()[0]->sampleRate, 48000);

    // The second track, the speech, is the reference; the first holds loud noise alone.
    const std::vector<float> input = test::decodeAudio(
        folder / "screen.mov", 1, {probeMedia(folder / "screen.mov").audioTracks()[1]->id});
    const std::vector<float> cleaned = test::decodeAudio(out);
    EXPECT_EQ(cleaned.size(), input.size());
    EXPECT_NEAR(report.duration, double(input.size()) / 48000, 1e-9);
    EXPECT_GE(report.elapsed, 0);

    // Pauses: 0.1–0.9 s and 4.2–4.9 s.
    for (auto [from, to] : {std::pair{0.1, 0.9}, {4.2, 4.9}}) {
        const auto a = std::size_t(from * 48000), b = std::size_t(to * 48000);
        // 12 dB is a fall to a quarter of the amplitude, measured after the speech gain has been
        // applied to the pauses as well.
        EXPECT_GE(rmsDb(input, a, b) - rmsDb(cleaned, a, b), 12) << from;
    }
    // Speech blocks end near -20 dBFS, and nothing reaches full scale.
    double speech = 0;
    int blocks = 0;
    // Blocks of 2400 samples are 50 ms at 48 kHz. Those above -45 dB count as speech, and their
    // powers are averaged rather than their decibels, as an RMS over all of them would do.
    for (std::size_t at = 0; at + 2400 <= cleaned.size(); at += 2400) {
        const double db = rmsDb(cleaned, at, at + 2400);
        if (db > -45) {
            speech += std::pow(10, db / 10);
            ++blocks;
        }
    }
    ASSERT_GT(blocks, 10);
    // -20 dBFS is the RMS of 0.1 that the gain aims at; 3 dB either way allows about 0.07 to 0.14.
    EXPECT_NEAR(10 * std::log10(speech / blocks), -20, 3);
    for (float x : cleaned)
        ASSERT_LT(std::fabs(x), 1.0f);
    // Aligned with the voice track to the sample. The rumble filter turns the phase of the
    // lowest frequencies, so the input is compared through that filter.
    std::vector<float> rumbleFree;
    AudioFilter highpass("highpass=f=90", 48000, 1);
    ASSERT_TRUE(highpass.push(input.data(), int(input.size()), rumbleFree));
    ASSERT_TRUE(highpass.finish(rumbleFree));
    ASSERT_EQ(rumbleFree.size(), input.size());
    // Seconds 1 to 3 of both signals, where the speech gives the comparison something to lock on
    // to.
    const std::vector<float> a(rumbleFree.begin() + 48000, rumbleFree.begin() + 48000 * 3);
    const std::vector<float> b(cleaned.begin() + 48000, cleaned.begin() + 48000 * 3);
    EXPECT_NEAR(bestLag(a, b, 2000), 0, 1);

    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The last report before the end stays at 0.85 or less, so 1.0 is not approached until the
    // work is complete.
    EXPECT_LE(progress[progress.size() - 2], 0.85);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(test::namesIn(tmp.path()).empty());
    EXPECT_EQ(test::namesIn(folder),
              (std::vector<std::string>{"project.json", "screen.mov", "voice-clean.m4a"}));
    EXPECT_EQ(Project::load(folder)->cleanVoiceURL(), out);
}

TEST_F(VoiceCleanupTake, StereoVoiceGivesStereoAtTwiceTheRate) {
    const fs::path folder = dir / "stereo";
    test::makeVoiceTake(folder, {.tracks = {{.speech = go, .whiteNoise = 0.01, .channels = 2}},
                                 .duration = 3,
                                 .withVideo = false});
    VoiceCleanup::process(*Project::load(folder), {});
    const fs::path out = folder / "voice-clean.m4a";
    const MediaInfo info = probeMedia(out);
    ASSERT_EQ(info.audioTracks().size(), 1u);
    EXPECT_EQ(info.audioTracks()[0]->channels, 2);
    // Bytes times eight over seconds, container included. For 3 s the bounds are roughly 34 to 64
    // kB.
    const double bitRate = double(fs::file_size(out)) * 8 / info.duration;
    EXPECT_GT(bitRate, 90000);
    EXPECT_LT(bitRate, 170000);
    EXPECT_EQ(test::decodeAudio(out, 2).size(), test::decodeAudio(folder / "screen.mov", 2).size());
}

TEST_F(VoiceCleanupTake, CancelOrFailureKeepsTheEarlierFile) {
    const fs::path folder = dir / "take";
    test::makeVoiceTake(folder, {.tracks = {{.speech = go}}, .duration = 3});
    // Plain text is enough here: cleanVoiceURL() gives a value for it, and any overwriting would
    // show at once.
    test::writeText(folder / "voice-clean.m4a", "earlier");
    const Project::Ptr take = Project::load(folder);
    EXPECT_TRUE(take->cleanVoiceURL());
    // From the very first report to just under 0.85, the highest value allowed before the final
    // 1.0. A new flag is needed each time, as the old one stays set.
    for (double at : {0.0, 0.1, 0.5, 0.84}) {
        Flag cancel;
        EXPECT_THROW(VoiceCleanup::process(
                         *take,
                         [&](double f) {
                             if (f >= at) cancel.set();
                         },
                         &cancel),
                     Cancelled)
            << at;
        EXPECT_EQ(readFile(folder / "voice-clean.m4a"), "earlier");
        EXPECT_TRUE(test::namesIn(tmp.path()).empty()) << at;
        // The three are project.json, screen.mov and the earlier voice-clean.m4a; a fourth would
        // be a leftover.
        EXPECT_EQ(test::namesIn(folder).size(), 3u) << at;
    }
}

TEST_F(VoiceCleanupTake, TakeWithoutSoundFailsBeforeWritingAnything) {
    const fs::path folder = dir / "mute";
    test::makeVoiceTake(folder, {.tracks = {}, .duration = 1});
    EXPECT_FALSE(Project::load(folder)->cleanVoiceURL());
    try {
        VoiceCleanup::process(*Project::load(folder), {});
        FAIL();
    } catch (const VelmoError& e) {
        EXPECT_STREQ(e.what(), "This take has no audio.");
    }
    // Neither a finished nor a half-written voice file may appear beside the two that were there.
    EXPECT_EQ(test::namesIn(folder), (std::vector<std::string>{"project.json", "screen.mov"}));
    EXPECT_TRUE(test::namesIn(tmp.path()).empty());
}

} // namespace
} // namespace velmo
