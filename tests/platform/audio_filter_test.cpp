/*
 * Runs interleaved float samples through filter chains given as text and checks the samples, the
 * frame count and the error for a chain that can't be built.
 */
#include "model/velmo_error.h"
#include "platform/sound/audio_filter.h"

#include <gtest/gtest.h>
#include <vector>

namespace velmo {
namespace {

TEST(AudioFilter, RunsAChainOverChunksAndKeepsEveryFrame) {
    AudioFilter filter("volume=0.5", 16000, 2);
    std::vector<float> out;
    // Two channels of 1000 frames. push takes the count in frames, not in floats.
    std::vector<float> chunk(2 * 1000);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = (i % 2) ? -0.5f : 0.25f;
    for (int n = 0; n < 5; ++n)
        ASSERT_TRUE(filter.push(chunk.data(), 1000, out));
    // The filter may hold frames back until finish, so the total is checked only afterwards: 5 *
    // 1000 frames * 2 channels = 10000 floats.
    ASSERT_TRUE(filter.finish(out));
    ASSERT_EQ(out.size(), 2u * 5000);
    EXPECT_FLOAT_EQ(out[0], 0.125f);
    EXPECT_FLOAT_EQ(out[1], -0.25f);
    EXPECT_FLOAT_EQ(out.back(), -0.25f);
}

TEST(AudioFilter, EmptyChainPassesSoundThrough) {
    AudioFilter filter("", 8000, 1);
    std::vector<float> out, in{0.1f, 0.2f, 0.3f};
    ASSERT_TRUE(filter.push(in.data(), 3, out));
    ASSERT_TRUE(filter.finish(out));
    EXPECT_EQ(out, in);
}

TEST(AudioFilter, UnknownFilterFailsWithTheCallersSentence) {
    try {
        AudioFilter filter("nosuchfilter=1", 48000, 1, "Couldn't prepare that.");
        FAIL() << "expected a failure";
    } catch (const VelmoError& e) {
        EXPECT_STREQ(e.what(), "Couldn't prepare that.");
    }
    // A sample rate of 0 is refused even with a valid chain.
    EXPECT_THROW(AudioFilter("anull", 0, 1), VelmoError);
}

} // namespace
} // namespace velmo
