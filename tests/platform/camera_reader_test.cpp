/*
 * Checks through a table of cases that a device's stamp becomes the picture's time when it lies
 * shortly before the read, and that the read time replaces it otherwise.
 */
#include "platform/v4l2/camera_reader.h"

#include <gtest/gtest.h>

namespace velmo::v4l2 {
namespace {

TEST(CameraReader, PicturesCarryTheDevicesTimeWhenItIsAMonotonicTime) {
    constexpr HostTime read = 1000 * kNanosPerSecond;
    constexpr HostTime ms = kNanosPerSecond / 1000;
    struct Case {
        const char* what;
        std::optional<HostTime> device;
        HostTime expected;
    };
    // With the read at 1000 s, a stamp of 999.967 s is kept, while 998 s, 0.04 s and 1000.001 s
    // each give 1000 s.
    const Case cases[] = {
        {"stamped two frames before it was read", read - 33 * ms, read - 33 * ms},
        {"stamped as it was read", read, read},
        {"no stamp", std::nullopt, read},
        {"stamped in the future", read + ms, read},
        {"stamped longer ago than any buffer is held", read - 2 * kNanosPerSecond, read},
        {"stamped on the wall clock", HostTime(1'765'000'000) * kNanosPerSecond, read},
        {"stamped from zero by a producer", 40 * ms, read},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraReader::frameTime(c.device, read), c.expected) << c.what;
}

} // namespace
} // namespace velmo::v4l2
