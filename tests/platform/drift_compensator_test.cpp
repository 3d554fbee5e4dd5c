#include "platform/pulse/drift_compensator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace velmo::pulse {
namespace {

constexpr int kRate = 48000;
constexpr int kChunk = 960;

// A device whose clock runs `drift` fast (0.001: 0.1 % more samples per host second), read in
// 20 ms chunks of a 1 kHz tone, with latency readings that jitter by up to ±2 ms.
struct Device {
    double drift = 0;
    HostTime origin = 5 * kNanosPerSecond;
    std::int64_t frame = 0;
    std::mt19937 random{7};

    HostTime trueTime(std::int64_t at) const {
        return origin + fromSeconds(double(at) / (kRate * (1 + drift)));
    }
    std::vector<float> next(HostTime& measured) {
        std::uniform_real_distribution<double> jitter(-0.002, 0.002);
        measured = trueTime(frame) + fromSeconds(jitter(random));
        std::vector<float> tone(kChunk);
        for (int i = 0; i < kChunk; ++i)
            tone[std::size_t(i)] =
                float(0.5 * std::sin(2 * M_PI * 1000 * double(frame + i) / kRate));
        frame += kChunk;
        return tone;
    }
};

TEST(DriftCompensator, StretchesADriftingDeviceWithoutGapsAndStaysInStep) {
    for (double drift : {0.001, -0.001, 0.0}) {
        SCOPED_TRACE(drift);
        Device device{drift};
        DriftCompensator compensator(kRate, 1);
        std::vector<float> track;
        std::optional<HostTime> expected;
        double worst = 0, late = 0, lastStretch = 0;
        for (int i = 0; i < 120 * 50; ++i) { // two minutes
            HostTime measured = 0;
            auto input = device.next(measured);
            auto out = compensator.push(input.data(), kChunk, measured);
            double seconds = double(i) / 50;
            if (seconds >= 1.0) {
                // Each chunk starts exactly where the previous one ended: nothing cut or padded.
                ASSERT_TRUE(expected);
                ASSERT_LE(std::abs(out.time - *expected), 1) << "at " << seconds << " s";
                ASSERT_NEAR(out.frames, kChunk, 8);
            }
            expected = out.time + HostTime(out.frames) * kNanosPerSecond / kRate;
            track.insert(track.end(), out.samples, out.samples + out.frames);
            // The end of the output against when the device really captured its last input
            // (the resampler holds back a fraction of a millisecond).
            double offset = toSeconds(*expected - device.trueTime(device.frame));
            if (seconds >= 1.0) worst = std::max(worst, std::abs(offset));
            if (seconds >= 90) late = std::max(late, std::abs(offset));
            lastStretch = compensator.stretch();
        }
        // The stretch has learnt the device's rate: output per input is 1 / (1 + drift).
        EXPECT_NEAR(lastStretch, 1 / (1 + drift) - 1, 0.0002);
        EXPECT_LT(worst, 0.008);
        EXPECT_LT(late, 0.002);
        // No click anywhere: a 1 kHz tone of amplitude 0.5 never steps more than 0.066.
        double step = 0;
        for (std::size_t k = 200; k + 1 < track.size(); ++k)
            step = std::max(step, double(std::abs(track[k + 1] - track[k])));
        EXPECT_LT(step, 0.075);
    }
}

TEST(DriftCompensator, IgnoresOneWildReadingAndJumpsOverADropout) {
    Device device;
    DriftCompensator compensator(kRate, 1);
    HostTime measured = 0;
    for (int i = 0; i < 100; ++i) {
        auto input = device.next(measured);
        compensator.push(input.data(), kChunk, measured);
    }
    // One reading far off is ignored: the sound runs on without a jump or a stretch.
    auto expected = [&](const DriftCompensator::Output& out) {
        return out.time + HostTime(out.frames) * kNanosPerSecond / kRate;
    };
    auto input = device.next(measured);
    auto last = compensator.push(input.data(), kChunk, measured);
    input = device.next(measured);
    auto out = compensator.push(input.data(), kChunk, measured + 3 * DriftCompensator::kResync);
    EXPECT_EQ(out.time, expected(last));
    EXPECT_LT(std::abs(compensator.stretch()), 0.0002);
    // The server lost 300 ms of sound: once the readings stay that far off, the track jumps to
    // where the sound was captured instead of stretching toward it.
    device.origin += 3 * DriftCompensator::kResync;
    for (int i = 0; i < 20; ++i) {
        last = out;
        input = device.next(measured);
        out = compensator.push(input.data(), kChunk, measured);
        if (out.time != expected(last)) break;
    }
    EXPECT_NEAR(toSeconds(out.time - measured), 0, 0.001);
    EXPECT_LT(std::abs(compensator.stretch()), 0.0002);
    // A hole the server reported is a restart too, however short.
    device.origin += kNanosPerSecond / 50;
    compensator.restart();
    input = device.next(measured);
    out = compensator.push(input.data(), kChunk, measured);
    EXPECT_NEAR(toSeconds(out.time - measured), 0, 0.001);
}

} // namespace
} // namespace velmo::pulse
