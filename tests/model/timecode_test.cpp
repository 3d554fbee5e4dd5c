/*
 * Checks the text made from a time in seconds, with and without tenths, for ordinary, negative,
 * infinite and NaN input.
 */
#include "model/timecode.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velmo {
namespace {

TEST(Timecode, MinutesAndSeconds) {
    struct Case {
        double t;
        bool tenths;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Whole seconds are cut off, so 59.99 gives 0:59, while tenths are rounded and carry over, so
    // 59.96 gives 1:00.0.
    const Case cases[] = {
        {75.4, false, "1:15"},    {125.9, false, "2:05"},         {0, false, "0:00"},
        {-3, false, "0:00"},      {59.99, false, "0:59"},         {3600, false, "60:00"},
        {75.4, true, "1:15.4"},   {5.25, true, "0:05.2"},         {-1, true, "0:00.0"},
        {inf, false, "0:00"},     {std::nan(""), true, "0:00.0"}, {59.96, true, "1:00.0"},
        {119.97, true, "2:00.0"}, {3599.9, false, "59:59"},       {65.42, true, "1:05.4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timecode(c.t, c.tenths), c.text) << c.t;
}

} // namespace
} // namespace velmo
