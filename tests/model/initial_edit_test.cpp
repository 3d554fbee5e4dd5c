#include "model/initial_edit.h"
#include "model/json.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

// GCC 12 at -O2 misreads the optional texts of a local Style as uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

void expectInsets(const Insets& got, const Insets& want) {
    EXPECT_NEAR(got.l, want.l, 1e-12);
    EXPECT_NEAR(got.r, want.r, 1e-12);
    EXPECT_NEAR(got.t, want.t, 1e-12);
    EXPECT_NEAR(got.b, want.b, 1e-12);
}

// A display take as the recorder stores it: a click in the middle, a click on the dock and
// a left bar that popped up twice.
const char* kDisplayTake = R"({
  "duration": 20, "pixelSize": [1920, 1080],
  "cursor": [{"t": 0, "x": 0.5, "y": 0.5, "s": 0}, {"t": 3, "x": 0.4, "y": 0.45}],
  "clicks": [{"t": 3, "x": 0.4, "y": 0.45}, {"t": 9, "x": 0.5, "y": 0.97}, {"t": 12, "x": 0.03, "y": 0.5}],
  "activity": [
    {"t": 5, "x0": 0, "y0": 0.3, "x1": 0.065, "y1": 0.7, "a": 0.02},
    {"t": 6, "x0": 0, "y0": 0.3, "x1": 0.06, "y1": 0.7, "a": 0.02},
    {"t": 7, "x0": 0.3, "y0": 0.955, "x1": 0.7, "y1": 0.99, "a": 0.01},
    {"t": 8, "x0": 0.3, "y0": 0.955, "x1": 0.7, "y1": 0.99, "a": 0.01}
  ],
  "osInsets": {"l": 0, "r": 0, "t": 0.033, "b": 0.08},
  "hasCamera": false, "cameraOffset": 0
})";

TEST(InitialEdit, DisplayTakeCropsBarsAndZoomsOnTheRest) {
    Recording r = Recording::fromJson(json::parse(kDisplayTake));
    Style start;
    start.background = "mist";
    Edit edit = initialEdit(r, start);
    expectInsets(edit.style.crop, {0.07, 0, 0.033, 0.08});
    // Only the click in the middle makes a zoom; the dock click and the bar click are cropped.
    ASSERT_EQ(edit.zooms.size(), 1u);
    EXPECT_DOUBLE_EQ(edit.zooms[0].start, 2.5);
    EXPECT_DOUBLE_EQ(edit.zooms[0].end, 4.2);
    EXPECT_DOUBLE_EQ(edit.zooms[0].scale, 2.4);
    EXPECT_EQ(edit.style.background, "mist");

    // Everything else as in a new edit.
    Edit fresh;
    fresh.zooms = edit.zooms;
    fresh.style = edit.style;
    EXPECT_EQ(edit, fresh);

    // Twice: equal apart from the zoom identities.
    Edit again = initialEdit(r, start);
    EXPECT_NE(again.zooms[0].id, edit.zooms[0].id);
    again.zooms[0].id = edit.zooms[0].id;
    EXPECT_EQ(again, edit);
}

TEST(InitialEdit, CropComesOnlyFromSystemBars) {
    Style start;
    start.crop = {0.1, 0.1, 0.1, 0.1};
    struct Case {
        const char* name;
        std::optional<Insets> osInsets;
        Insets crop;
    };
    const Case cases[] = {
        {"window take", std::nullopt, {0, 0, 0, 0}},
        {"display without pop-up bars", Insets{0.01, 0.02, 0.03, 0.04}, {0.01, 0.02, 0.03, 0.04}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        r.duration = 10;
        r.osInsets = c.osInsets;
        Edit edit = initialEdit(r, start);
        expectInsets(edit.style.crop, c.crop);
        EXPECT_TRUE(edit.zooms.empty());
        Style expected = start;
        expected.crop = c.crop;
        EXPECT_EQ(edit.style, expected);
    }
}

} // namespace
} // namespace velmo
