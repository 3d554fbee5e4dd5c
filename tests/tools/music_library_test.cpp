#include "model/velmo_error.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "tools/music_library.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using Track = MusicLibrary::Track;

std::uint64_t fingerprint(const std::vector<std::vector<float>>& channels) {
    std::uint64_t h = 1469598103934665603ULL; // FNV-1a over the bits of every sample
    for (const auto& channel : channels)
        for (float x : channel) {
            std::uint32_t bits;
            std::memcpy(&bits, &x, 4);
            for (int i = 0; i < 4; ++i) {
                h ^= (bits >> (8 * i)) & 0xff;
                h *= 1099511628211ULL;
            }
        }
    return h;
}

const Track& named(const std::string& id) {
    const auto& all = MusicLibrary::tracks();
    return *std::find_if(all.begin(), all.end(), [&](const Track& t) { return t.id == id; });
}

// A quick loop of a quarter second a bar (4 s in all), for the properties of the synthesis.
Track quick(bool drums = true) {
    return {"quick", "Quick", "Test", 960, {{0, 7, 12}, {5, 9, 12}}, {0, 3, -1, 2}, drums, 0.5};
}

TEST(MusicLibrary, TheSixTracksRenderTheirStoredSamples) {
    struct Case {
        const char* id;
        std::size_t samples;
        std::uint64_t fingerprint;
    };
    const Case cases[] = {
        {"drift", 2'352'000, 6240455350449404624ULL},
        {"focus", 2'016'000, 2551585248344128556ULL},
        {"paper", 1'764'000, 14510471723021229047ULL},
        {"sunrise", 1'568'000, 2252816814686818460ULL},
        {"momentum", 1'411'200, 3161130236342384978ULL},
        {"night", 2'228'210, 17387533995960573468ULL},
    };
    const auto& tracks = MusicLibrary::tracks();
    ASSERT_EQ(tracks.size(), 6u);
    const float loudest = std::tanh(0.8f * 1.1f);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        SCOPED_TRACE(cases[i].id);
        EXPECT_EQ(tracks[i].id, cases[i].id);
        const auto lr = MusicLibrary::samples(tracks[i]);
        ASSERT_EQ(lr.size(), 2u);
        EXPECT_EQ(lr[0].size(), cases[i].samples);
        EXPECT_EQ(lr[1].size(), cases[i].samples);
        float most = 0;
        for (const auto& channel : lr)
            for (float x : channel)
                most = std::max(most, std::fabs(x));
        EXPECT_NEAR(most, loudest, 1e-6);
        EXPECT_NEAR(most, 0.7064, 1e-4);
        EXPECT_EQ(fingerprint(lr), cases[i].fingerprint) << std::hex << fingerprint(lr);
    }
}

TEST(MusicLibrary, SameTrackSameSamples) {
    EXPECT_EQ(MusicLibrary::samples(named("momentum")), MusicLibrary::samples(named("momentum")));
    EXPECT_EQ(MusicLibrary::samples(quick()), MusicLibrary::samples(quick()));
}

TEST(MusicLibrary, SynthesisProperties) {
    const auto base = MusicLibrary::samples(quick());
    // The hi-hat noise is seeded from the identifier, and only the hi-hat uses it.
    Track renamed = quick();
    renamed.id = "other";
    EXPECT_NE(MusicLibrary::samples(renamed), base);
    Track quiet = quick(false), quietRenamed = quick(false);
    quietRenamed.id = "other";
    EXPECT_EQ(MusicLibrary::samples(quiet), MusicLibrary::samples(quietRenamed));
    EXPECT_NE(MusicLibrary::samples(quiet), base);
    // An index past the chord plays its last note.
    Track clamped = quick();
    clamped.pluck = {0, 2, -1, 2};
    EXPECT_EQ(MusicLibrary::samples(clamped), base);
    // Every sound starts at zero phase, so the loop's first sample is what the last bar and
    // the echo carried over its end.
    EXPECT_NE(base[0][0], 0.0f);
    EXPECT_NE(base[1][0], 0.0f);
    // Pan: the pluck alternates sides, so the channels differ.
    EXPECT_NE(base[0], base[1]);
}

TEST(MusicLibrary, TracksCompareAndHashByEveryField) {
    const Track a = quick();
    Track b = quick();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.chords[1].push_back(16);
    EXPECT_NE(a, b);
    EXPECT_NE(a.hash(), b.hash());
    b = quick();
    b.brightness = 0.6;
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<Track>{}(a), std::hash<Track>{}(b));
}

class MusicCache : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path folder = dir / "Velmo" / "Music";
    std::atomic<int> encodes{0};

    MusicLibrary::Encode counting() {
        return [this](const fs::path& path, const AudioData& audio) {
            ++encodes;
            EXPECT_EQ(audio.sampleRate, 44100);
            EXPECT_EQ(audio.channels.size(), 2u);
            test::writeText(path, "audio");
        };
    }
};

// Each track's file plays as it was made: the encoding adds no bursts above the synthesis's level
// (one track came out with 0.918 where it never passes 0.707).
TEST_F(MusicCache, EncodedTracksStayWithinTheirLevel) {
    for (const Track& track : MusicLibrary::tracks()) {
        const fs::path file = MusicLibrary::file(track, folder, &MusicLibrary::encodeAac);
        const AudioData decoded = readAudioFile(file);
        float peak = 0;
        for (const auto& channel : decoded.channels)
            for (float x : channel)
                peak = std::max(peak, std::abs(x));
        EXPECT_LT(peak, 0.75f) << track.id;
    }
}

TEST_F(MusicCache, SecondCallUsesTheFile) {
    const fs::path first = MusicLibrary::file(quick(), folder, counting());
    EXPECT_EQ(first, folder / "quick.m4a");
    EXPECT_TRUE(fs::is_regular_file(first));
    EXPECT_EQ(MusicLibrary::file(quick(), folder, counting()), first);
    EXPECT_EQ(encodes, 1);
    EXPECT_EQ(test::namesIn(folder), std::vector<std::string>{"quick.m4a"});
}

TEST_F(MusicCache, FailedRenderLeavesNothing) {
    const auto failing = [](const fs::path& path, const AudioData&) {
        test::writeText(path, "half");
        throw VelmoError("The disk is full.");
    };
    EXPECT_THROW(MusicLibrary::file(quick(), folder, failing), VelmoError);
    EXPECT_TRUE(test::namesIn(folder).empty());
    // The next call renders again.
    EXPECT_EQ(MusicLibrary::file(quick(), folder, counting()), folder / "quick.m4a");
    EXPECT_EQ(encodes, 1);
}

TEST_F(MusicCache, TwoRendersAtOnceLeaveOneFile) {
    std::mutex lock;
    std::condition_variable cv;
    int waiting = 0;
    // Each render waits in its encoding until the other has reached it too.
    const auto together = [&](const fs::path& path, const AudioData&) {
        std::unique_lock hold(lock);
        ++waiting;
        cv.notify_all();
        cv.wait(hold, [&] { return waiting == 2; });
        test::writeText(path, "audio");
    };
    fs::path results[2];
    std::thread a([&] { results[0] = MusicLibrary::file(quick(), folder, together); });
    std::thread b([&] { results[1] = MusicLibrary::file(quick(), folder, together); });
    a.join();
    b.join();
    EXPECT_EQ(results[0], folder / "quick.m4a");
    EXPECT_EQ(results[1], folder / "quick.m4a");
    EXPECT_EQ(test::namesIn(folder), std::vector<std::string>{"quick.m4a"});
}

} // namespace
} // namespace velmo
