/*
 * Checks how microphone buffers become the float samples written to a sound track. Two helpers
 * pack plain numbers into AudioSamples, one interleaved and one planar. The tests feed these to
 * applyMicChannel with a choice and a track channel count, and compare the result with values
 * worked out by hand. Track channel counts, rate conversion and buffers that can't be read are
 * checked apart.
 */
#include "capture/mic_channel.h"

#include <cstring>
#include <gtest/gtest.h>

namespace velmo {
namespace {

// Puts all channels into one plane of raw bytes, two per value. The frame count is per channel: 6
// values in 2 channels make 3 frames.
AudioSamples int16Interleaved(std::vector<std::int16_t> values, int channels) {
    AudioSamples s;
    s.channels = channels;
    s.type = SampleType::int16;
    s.frames = static_cast<int>(values.size()) / channels;
    s.planes.emplace_back(values.size() * 2);
    std::memcpy(s.planes[0].data(), values.data(), values.size() * 2);
    return s;
}

// Gives each channel its own plane of four-byte floats. The frame count comes from the first
// channel, so there must be at least one and all must be equally long.
AudioSamples floatPlanar(std::vector<std::vector<float>> channels) {
    AudioSamples s;
    s.channels = static_cast<int>(channels.size());
    s.interleaved = false;
    s.frames = static_cast<int>(channels[0].size());
    for (auto& c : channels) {
        s.planes.emplace_back(c.size() * 4);
        std::memcpy(s.planes.back().data(), c.data(), c.size() * 4);
    }
    return s;
}

TEST(MicChannel, TrackIsStereoOnlyForMultiChannelMicrophonesKeptAsRecorded) {
    EXPECT_EQ(micTrackChannels(MicChannel::asRecorded, 2), 2);
    EXPECT_EQ(micTrackChannels(MicChannel::asRecorded, 4), 2);
    EXPECT_EQ(micTrackChannels(MicChannel::asRecorded, 1), 1);
    for (auto c : {MicChannel::mix, MicChannel::left, MicChannel::right})
        EXPECT_EQ(micTrackChannels(c, 2), 1);
}

TEST(MicChannel, StereoInt16ChoicesGiveMonoFloat) {
    // 16384 / 32768 is 0.5, so left gives 0.5, right -0.5, and their mean is 0.
    auto stereo = int16Interleaved({16384, -16384, 16384, -16384, 16384, -16384}, 2);
    struct Case {
        MicChannel choice;
        float value;
    };
    for (auto [choice, value] : {Case{MicChannel::mix, 0.0f}, Case{MicChannel::left, 0.5f},
                                 Case{MicChannel::right, -0.5f}}) {
        auto out = applyMicChannel(choice, stereo, 1);
        ASSERT_EQ(out.size(), 3u);
        for (float v : out)
            EXPECT_FLOAT_EQ(v, value);
    }
}

TEST(MicChannel, PlanarFloatRightTakesTheSecondBuffer) {
    auto out = applyMicChannel(MicChannel::right, floatPlanar({{0.1f, 0.2f}, {0.7f, -0.3f}}), 1);
    EXPECT_EQ(out, (std::vector<float>{0.7f, -0.3f}));
}

TEST(MicChannel, BuffersAlwaysMatchTheTrackChannelCount) {
    // A mono microphone with "left" stays mono; a mono buffer fills a stereo track; a
    // four-channel buffer kept as recorded goes into a stereo track as its first two channels;
    // a stereo buffer into a mono track is mixed, never written as stereo.
    auto mono = floatPlanar({{0.25f, 0.5f}});
    EXPECT_EQ(applyMicChannel(MicChannel::left, mono, 1), (std::vector<float>{0.25f, 0.5f}));
    EXPECT_EQ(applyMicChannel(MicChannel::asRecorded, mono, 2),
              (std::vector<float>{0.25f, 0.25f, 0.5f, 0.5f}));
    auto quad = floatPlanar({{0.1f}, {0.2f}, {0.3f}, {0.4f}});
    EXPECT_EQ(applyMicChannel(MicChannel::asRecorded, quad, 2), (std::vector<float>{0.1f, 0.2f}));
    auto stereo = floatPlanar({{0.2f}, {0.4f}});
    auto out = applyMicChannel(MicChannel::asRecorded, stereo, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0], 0.3f);
}

TEST(MicChannel, OtherSampleRatesAreConvertedToTheTrackRate) {
    std::vector<float> stereo{0, 10, 1, 11, 2, 12, 3, 13};
    EXPECT_EQ(resampled(stereo, 2, 48000, 48000), stereo);
    // Four frames become eight. Output frame 1 falls halfway between source frames 0 and 1, so its
    // left value is (0 + 1) / 2 = 0.5 and its right (10 + 11) / 2 = 10.5.
    auto up = resampled(stereo, 2, 24000, 48000);
    ASSERT_EQ(up.size(), 16u);
    EXPECT_FLOAT_EQ(up[2], 0.5f);
    EXPECT_FLOAT_EQ(up[3], 10.5f);
    // Halving the rate keeps source frames 0 and 2 as they are, without averaging.
    EXPECT_EQ(resampled(stereo, 2, 96000, 48000), (std::vector<float>{0, 10, 2, 12}));
}

TEST(MicChannel, UnreadableBuffersGiveNothing) {
    auto broken = int16Interleaved({1, 2, 3, 4}, 2);
    // Ten stereo frames would need 40 bytes; the plane has 8.
    broken.frames = 10; // claims more than it holds
    EXPECT_TRUE(applyMicChannel(MicChannel::left, broken, 1).empty());
    EXPECT_FALSE(channelSamples(broken, 0));
    auto planar = floatPlanar({{0.1f}, {0.2f}});
    // Channels count from 0, so 2 is one past the last.
    EXPECT_FALSE(channelSamples(planar, 2));
}

} // namespace
} // namespace velmo
