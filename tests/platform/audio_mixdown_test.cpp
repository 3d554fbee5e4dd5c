#include "platform/sound/audio_mixdown.h"
#include "support/temp_dir.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <numeric>
#include <string>

namespace velmo {
namespace {

TEST(VolumeAutomation, SetPointsAndRamps) {
    VolumeAutomation v;
    EXPECT_EQ(v.at(3), 1.0); // nothing set: full volume
    v.set(0, 0);
    v.ramp(0, 0.8, 1, 1);
    v.ramp(0.8, 0, 5, 0); // a ramp of length 0 jumps
    struct Case {
        double t, volume;
    };
    for (Case c : {Case{-1, 1}, Case{0, 0}, Case{0.9, 0}, Case{1.5, 0.4}, Case{2, 0.8},
                   Case{4.99, 0.8}, Case{5, 0}, Case{9, 0}})
        EXPECT_NEAR(v.at(c.t), c.volume, 1e-12) << c.t;
}

TEST(AudioMixdown, TempoChainStaysWithinEachStage) {
    EXPECT_TRUE(tempoChain(1.0).empty());
    EXPECT_EQ(tempoChain(2.0), std::vector<double>{2.0});
    EXPECT_EQ(tempoChain(0.5), std::vector<double>{0.5});
    const auto slow = tempoChain(0.1);
    ASSERT_EQ(slow.size(), 4u); // 0.5 · 0.5 · 0.5 · 0.8
    EXPECT_NEAR(std::accumulate(slow.begin(), slow.end(), 1.0, std::multiplies<>()), 0.1, 1e-12);
    for (double f : slow)
        EXPECT_GE(f, 0.5);
}

// Counts rising zero crossings of the first channel: a tone's pitch survives a stretch.
double pitch(const std::vector<float>& interleaved, int channels, int rate) {
    int crossings = 0;
    const std::size_t frames = interleaved.size() / std::size_t(channels);
    for (std::size_t i = 1; i < frames; ++i)
        if (interleaved[(i - 1) * channels] < 0 && interleaved[i * channels] >= 0) ++crossings;
    return crossings / (double(frames) / rate);
}

TEST(AudioMixdown, StretchesKeepingPitchAndPlacesSegmentsExactly) {
    test::TempDir dir;
    const auto tone = dir / "tone.m4a";
    const std::string cmd = "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=4 -ac 2 "
                            "-ar 48000 -c:a aac -y '" +
                            tone.string() + "'";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "the ffmpeg command is not available";

    // 0..1 s: 1 s of source as is; 1..3 s: 0.5 s of source slowed to 2 s (rate 0.25, a chained
    // stretch); 3..4 s: nothing.
    AudioMixdown::Lane lane;
    lane.segments = {{0, 48000, tone, 1, 0.5, 1.0}, {48000, 96000, tone, 1, 2.0, 0.5}};
    lane.volume.set(0.5, 0);
    AudioMixdown mix({lane}, 0, 4 * 48000);
    std::vector<float> all;
    while (auto chunk = mix.read())
        all.insert(all.end(), chunk->floats.begin(), chunk->floats.end());
    ASSERT_EQ(all.size(), std::size_t(4 * 48000 * 2));
    auto part = [&](double a, double b) {
        return std::vector<float>(all.begin() + std::ptrdiff_t(a * 48000) * 2,
                                  all.begin() + std::ptrdiff_t(b * 48000) * 2);
    };
    EXPECT_NEAR(pitch(part(0.1, 0.9), 2, 48000), 440, 10);
    EXPECT_NEAR(pitch(part(1.2, 2.8), 2, 48000), 440, 15);
    float peak = 0, tail = 0;
    for (float s : part(0.1, 0.9))
        peak = std::max(peak, std::abs(s));
    for (float s : part(3.05, 4.0))
        tail = std::max(tail, std::abs(s));
    EXPECT_NEAR(peak, 0.5f * 0.125f, 0.02f); // ffmpeg's sine is at 1/8 of full scale
    EXPECT_EQ(tail, 0.0f);

    // Starting in the middle gives the same samples as the whole run from there on.
    AudioMixdown late({lane}, 24000, 24000);
    auto first = late.read();
    ASSERT_TRUE(first);
    for (int i = 0; i < 200; ++i)
        EXPECT_NEAR(first->floats[std::size_t(i)], all[std::size_t(48000 + i)], 2e-3);
}

} // namespace
} // namespace velmo
