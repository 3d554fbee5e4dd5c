// The timeline's geometry, ruler, waveform and activity marks, and block labels as tables.

#include "ui/timeline/lane_marks.h"
#include "ui/timeline/segment_lane.h"
#include "ui/timeline/timeline_layout.h"

#include <cmath>
#include <gtest/gtest.h>

namespace velmo::ui::timeline {
namespace {

using Kind = SegmentLane::Kind;

TEST(TimelineLayout, ScaleAndContentWidth) {
    struct Case {
        // The width includes 16 points that hold no time. Scale is (1016 − 16) / 100 s = 10 points
        // per second, and the content adds them back: 10 × 100 + 16 = 1016.
        double width, duration, zoom, pps, content;
    } cases[] = {
        {1016, 100, 1, 10, 1016}, // at magnification 1 the content fills the scroll area
        {1016, 100, 3, 30, 3016}, // magnified
        {1000, 600, 1, 4, 2416},  // the 4-point floor: 1.64 becomes 4 and the content scrolls
        {116, 0.05, 1, 1000, 66}, // under 0.1 s counts as 0.1 s
        {116, 0, 1, 1000, 16},    // an empty recording
    };
    for (const auto& c : cases) {
        const double pps = pointsPerSecond(c.width, c.duration, c.zoom);
        EXPECT_DOUBLE_EQ(pps, c.pps) << c.width << " " << c.duration;
        // The 0.1 s minimum bounds only the scale. The width still uses the real duration, so 0.05
        // s gives 1000 × 0.05 + 16 = 66.
        EXPECT_DOUBLE_EQ(contentWidth(pps, c.duration), c.content);
    }
}

TEST(TimelineLayout, LaneRowsAndShownKinds) {
    Edit edit;
    EXPECT_TRUE(shownKinds(edit, false).empty());
    edit.zooms.push_back(Zoom{});
    EXPECT_EQ(shownKinds(edit, false), std::vector<Kind>{Kind::zoom});
    edit.freezes.push_back(Freeze{});
    EXPECT_EQ(shownKinds(edit, false), (std::vector<Kind>{Kind::zoom, Kind::speed}))
        << "a freeze keeps the Speed lane in view for its markers";
    // Captions go in before sections, yet the section lane is expected first: lanes keep one fixed
    // order, whatever order the edit was filled in.
    edit.captions.push_back(Caption{});
    edit.sections.push_back(StyleSection{});
    EXPECT_EQ(shownKinds(edit, false),
              (std::vector<Kind>{Kind::section, Kind::zoom, Kind::speed, Kind::caption}));

    std::vector<std::string> titles;
    // With true, the edit's contents no longer matter. All ten kinds come back, so this also pins
    // the full lane order from top to bottom.
    for (Kind k : shownKinds(edit, true))
        titles.push_back(SegmentLane::title(k));
    EXPECT_EQ(titles, (std::vector<std::string>{"Style", "Text", "Zoom", "Cut", "Speed", "Camera",
                                                "Sound", "Draw", "Mask", "Captions"}));

    // Three rows: the ruler and the activity marks share the first 52 points, then comes one
    // 36-point lane. The last 10 points belong to the height but to no row.
    const Rows plain = rows(false, {Kind::zoom}, 36);
    EXPECT_DOUBLE_EQ(plain.height, 98); // 52 + 36 + 10
    ASSERT_EQ(plain.rows.size(), 3u);
    EXPECT_DOUBLE_EQ(plain.items(Kind::zoom)->y, 52);
    // The waveform row adds 24 points above the lanes, so they start at 76 instead of 52. Zoom
    // then covers 76 to 112 and Cut 112 to 148.
    const Rows waves = rows(true, {Kind::zoom, Kind::cut}, 36);
    EXPECT_DOUBLE_EQ(waves.height, 76 + 72 + 10);
    EXPECT_EQ(waves.at(60)->what, Row::What::waveform);
    EXPECT_EQ(waves.at(76 + 40)->kind, Kind::cut);
    // 148 is exactly the bottom edge of Cut. A row holds its top edge but not its bottom one, and
    // the lookup gives null there, so callers must check before they dereference.
    EXPECT_EQ(waves.at(76 + 72), nullptr) << "the spare room below the lanes is no row";
}

TEST(TimelineLayout, FollowsThePlayheadOnlyWhilePlaying) {
    struct Case {
        double time, scrolled;
        bool playing;
        std::optional<double> to;
    } cases[] = {
        {7.5, 0, true, std::nullopt}, // x = 750: still in view
        {7.6, 0, true, std::nullopt}, // x = 760: the edge itself
        {7.61, 0, true, 721},         // past 760: scrolls to x − 40
        {1, 500, true, 60},           // a jump back left of the view
        {0.2, 500, true, 0},          // never before the start
        {20, 0, false, std::nullopt}, // paused: nothing scrolls
    };
    for (const auto& c : cases) {
        // At 100 points per second in an 800-point view, following starts 40 points before the
        // right edge: 0 + 800 − 40 = 760. A scroll puts the playhead 40 points from the left edge,
        // so 1 s goes to 100 − 40 = 60, and 0.2 s would give −20 and is held at 0.
        const auto to = followScroll(c.time, 100, c.scrolled, 800, c.playing);
        // Fatal, because the comparison below dereferences both optionals and needs them to agree
        // on having a value.
        ASSERT_EQ(to.has_value(), c.to.has_value()) << c.time;
        if (to) {
            EXPECT_NEAR(*to, *c.to, 1e-9) << c.time;
        }
    }
}

TEST(TimelineLayout, MagnificationReachesCloseViewsOfLongTakes) {
    // At 60 s the scale is 1000 / 60, about 16.7 points per second, so a level of 12 already gives
    // 200. A two-hour take needs a different top to reach 100.
    EXPECT_DOUBLE_EQ(maxZoomLevel(1016, 60), 12) << "short takes keep the top of 12";
    const double top = maxZoomLevel(1016, 7200);
    EXPECT_NEAR(pointsPerSecond(1016, 7200, zoomLevelAt(1, top)), 100, 1e-9);
    EXPECT_DOUBLE_EQ(zoomLevelAt(0, top), 1);
    // The slider and the level are inverses of each other between 1 and the top. A level under 1
    // has no place on the slider and reads as 0.
    EXPECT_NEAR(sliderFraction(zoomLevelAt(0.37, top), top), 0.37, 1e-12);
    EXPECT_DOUBLE_EQ(sliderFraction(0.5, top), 0);
}

TEST(TimelineLayout, FinishedStripBlocks) {
    Edit edit;
    EXPECT_FALSE(showsFinishedStrip(edit));
    edit.freezes.push_back(Freeze{Uuid::random(), 10, 0.2});
    EXPECT_TRUE(showsFinishedStrip(edit));

    // 29.8 s of video with a 0.2 s freeze in a 600-point strip.
    const TimeMap map(29.8, {}, {}, edit.freezes, 0, 0);
    // The freeze splits the video at 10 s, which makes three blocks: 0 to 10, the hold from 10 to
    // 10.2, and the rest up to 30. The scale is 600 / 30 = 20 points per second, so the hold is
    // 0.2 × 20 = 4 points wide, too narrow for its label.
    const Strip s = strip(map, false, false, 600);
    ASSERT_EQ(s.blocks.size(), 3u);
    EXPECT_DOUBLE_EQ(s.total, 30);
    EXPECT_EQ(s.blocks[1].label, "Freeze");
    EXPECT_TRUE(s.blocks[1].hold);
    EXPECT_NEAR(s.blocks[1].width, 4, 1e-9);
    EXPECT_FALSE(s.blocks[1].labelShown);
    // The seek target is the middle of the hold in finished time: 10 + 0.2 / 2.
    EXPECT_NEAR(s.blocks[1].seekTo, 10.1, 1e-9);
    EXPECT_EQ(s.blocks[0].label, "Video");

    const TimeMap cards(10, {}, {}, {}, 2, 3);
    const Strip c = strip(cards, true, true, 300);
    ASSERT_EQ(c.blocks.size(), 3u);
    EXPECT_EQ(c.blocks.front().label, "Title");
    EXPECT_EQ(c.blocks.back().label, "End");

    // With nothing to show, the extent is still a small positive number, so a position divided by
    // it stays finite.
    const Strip none = strip(TimeMap(), false, false, 300);
    EXPECT_TRUE(none.blocks.empty());
    EXPECT_DOUBLE_EQ(none.extent, 0.001);
}

TEST(LaneMarks, RulerSteps) {
    struct Case {
        double pps, step;
    } cases[] = {{4, 30}, {300, 0.25}, {100, 1}, {64, 1}, {63.9, 2}, {0.05, 1200}};
    // The step is the smallest that keeps ticks at least 64 points apart. At 64 points per second
    // 1 s just fits, while at 63.9 it takes 2 s. At 0.05 even 1200 s gives only 60 points, and
    // that step is used all the same.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(rulerStep(c.pps), c.step) << c.pps;

    // Ticks are in seconds: a 1 s step over 10 s gives 0 to 10 with both ends counted, so 11. A
    // negative duration gives none.
    const auto ticks = rulerTicks(10, 100, 0, 2000);
    ASSERT_EQ(ticks.size(), 11u);
    EXPECT_DOUBLE_EQ(ticks.back(), 10) << "the tick at the very end is drawn";
    EXPECT_TRUE(rulerTicks(-1, 100, 0, 2000).empty());
    // Only the visible range, with the label reach before it.
    const auto visible = rulerTicks(7200, 100, 50000, 51000);
    ASSERT_FALSE(visible.empty());
    // The view starts at 50000 / 100 = 500 s. The tick at 499 is kept because its label can reach
    // into the view although the tick itself is outside.
    EXPECT_DOUBLE_EQ(visible.front(), 499);
    EXPECT_DOUBLE_EQ(visible.back(), 510);
}

TEST(LaneMarks, WaveformGroupsPeaksIntoBars) {
    struct Case {
        double pps;
        std::size_t group;
        double width;
    } cases[] = {{4, 10, 1.5}, {40, 1, 1.5}, {100, 1, 4.5}, {0.5, 80, 1.5}};
    // Peaks come 20 to the second. At 4 points per second each is 0.2 points wide, so 10 are
    // joined to make a bar every 2 points. A bar is half a point narrower than its spacing: 2 −
    // 0.5 = 1.5, and at 100 it is 5 − 0.5 = 4.5.
    for (const auto& c : cases) {
        EXPECT_EQ(waveformGroup(c.pps), c.group) << c.pps;
        EXPECT_DOUBLE_EQ(waveformBarWidth(c.pps), c.width) << c.pps;
    }
    // 25 peaks in groups of 10 leave a last group of only 5, which still gets its bar. In the
    // 24-point lane a full peak is 18 points high and starts at (24 − 18) / 2 = 3.
    std::vector<float> peaks(25, 0.f);
    peaks[3] = 1.f;
    peaks[12] = 0.5f;
    const auto bars = waveformBars(peaks, 4, 24, 0, 1000);
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0], (Box{0, 3, 1.5, 18})) << "the largest peak of the group, centred";
    EXPECT_EQ(bars[1], (Box{2, 7.5, 1.5, 9}));
    EXPECT_EQ(bars[2], (Box{4, 11.5, 1.5, 1})) << "silence draws a 1-point bar";
    EXPECT_TRUE(waveformBars({}, 4, 24, 0, 1000).empty());

    const std::vector<float> hour(72000, 0.5f);
    // Bars are 5 points apart here, so 800 points hold 160, with room for one more cut off at each
    // edge.
    const auto some = waveformBars(hour, 100, 24, 100000, 100800);
    ASSERT_FALSE(some.empty());
    EXPECT_LE(some.size(), 162u) << "only the visible bars";
    EXPECT_LE(some.front().x, 100000);
    // Together with the check above: the first bar starts at or before the left edge and ends less
    // than one spacing before it, so no gap shows there.
    EXPECT_GT(some.front().x + some.front().width, 100000 - 5);
}

TEST(LaneMarks, ActivityBarsAndClicks) {
    struct Case {
        double a;
        std::optional<Box> bar;
    } cases[] = {
        {0.06, Box{10, 6, 9.5, 20}}, {0.015, Box{10, 16, 9.5, 10}}, {0.3, std::nullopt},
        {0, Box{10, 26, 9.5, 1}},    {1.0, std::nullopt},
    };
    for (const auto& c : cases) {
        // Height grows with the square root of the area and is full, 20 points, at 0.06: 0.015 is
        // a quarter of that and gives half the height, 10. Bars stand on y = 26, and an area of 0
        // still draws 1 point. From 0.3 up there is no bar.
        const auto bars = activityBars({Activity{0.1, 0, 0, 1, 1, c.a}}, 100, 30, 0, 1000);
        ASSERT_EQ(bars.size(), c.bar ? 1u : 0u) << c.a;
        if (c.bar) {
            EXPECT_EQ(bars[0], *c.bar) << c.a;
        }
    }
    // More changed area than its box holds: a take recorded while repeated reports were summed.
    // The box bounds it, so its bar shows; a whole-screen change stays left out.
    struct Stored {
        Activity sample;
        // The area used is the smaller of the sample's own and its box's. The first box is 0.25 ×
        // 0.24 = 0.06, so 0.38 counts as 0.06 and the bar is full height. The third box is 0.5,
        // still a whole-screen change.
        std::optional<Box> bar;
    } stored[] = {
        {Activity{0.1, 0.125, 0.3, 0.375, 0.54, 0.38}, Box{10, 6, 9.5, 20}},
        {Activity{0.1, 0.5, 0.5, 0.6, 0.6, 0.9},
         Box{10, 26 - 20 * std::sqrt(0.01 / 0.06), 9.5, 20 * std::sqrt(0.01 / 0.06)}},
        {Activity{0.1, 0, 0, 1, 0.5, 0.6}, std::nullopt},
    };
    for (const auto& c : stored) {
        const auto bars = activityBars({c.sample}, 100, 30, 0, 1000);
        ASSERT_EQ(bars.size(), c.bar ? 1u : 0u) << c.sample.a;
        if (c.bar) {
            // The box's area comes from subtracted fractions, so the result is compared with a
            // tolerance and not exactly.
            EXPECT_NEAR(bars[0].y, c.bar->y, 1e-6) << c.sample.a;
            EXPECT_NEAR(bars[0].height, c.bar->height, 1e-6) << c.sample.a;
        }
    }

    // The whole of a small area changing (a scroll in a terminal) is no whole-screen change: it
    // is measured against the screen. An area of half the screen changing whole still is one.
    struct Share {
        double screenShare;
        bool shown;
    } shares[] = {{0.1, true}, {0.29, true}, {0.5, false},          {1, false},
                  {0, false},  {-1, false},  {std::nan(""), false}, {7, false}};
    // The changed area times the share decides: 1.0 × 0.29 stays under 0.3 and is shown, 0.5 is
    // not. Shares that make no sense, such as zero, negative, NaN or above 1, count as the whole
    // screen.
    for (const auto& c : shares)
        EXPECT_EQ(
            activityBars({Activity{0.1, 0, 0, 1, 1, 1.0}}, 100, 30, 0, 1000, c.screenShare).size(),
            c.shown ? 1u : 0u)
            << c.screenShare;
    const auto scroll = activityBars({Activity{0.1, 0, 0, 1, 1, 1.0}}, 100, 30, 0, 1000, 0.1);
    ASSERT_EQ(scroll.size(), 1u);
    EXPECT_EQ(scroll[0], (Box{10, 6, 9.5, 20})) << "its height still measured against the frame";

    std::vector<Activity> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back(Activity{i * 0.5, 0, 0, 1, 1, 0.01});
    // Both ends of the visible range count: samples every 0.5 s from 100 to 110 s make 21.
    EXPECT_EQ(activityBars(many, 10, 30, 1000, 1100).size(), 21u) << "t from 100 s to 110 s";

    // The click at 50 s would sit at x = 500, outside the range from −10 to 100, and is dropped.
    const auto dots = clickDots({Click{0, 0, 0}, Click{50, 0, 0}}, 10, -10, 100);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0], (Box{-2.5, 4, 5, 5})) << "a click at 0 lies half outside the content";
}

TEST(SegmentLabels, EachKindReadsAsItsItem) {
    Edit e;
    Zoom zoom;
    zoom.scale = 1.5;
    zoom.pinned = Point{0.5, 0.5};
    zoom.spotlight = true;
    // The second zoom keeps its defaults, so its label is the scale alone, without the pinned or
    // spotlight parts.
    e.zooms = {zoom, Zoom{}};
    Speed fast;
    fast.rate = 2;
    fast.mute = true;
    Speed slow;
    slow.rate = 0.5;
    e.speeds = {fast, slow};
    Annotation text;
    text.kind = AnnotationKind::text;
    text.text = "Click here";
    Annotation arrow;
    arrow.kind = AnnotationKind::arrow;
    e.annotations = {text, arrow};
    StyleSection picture;
    picture.look.background = "picture";
    e.sections = {picture};
    CamScene scene;
    scene.layout = CamLayout::floating;
    e.scenes = {scene};
    Mask mask;
    mask.kind = MaskKind::pixelate;
    e.masks = {mask};
    e.cuts = {Cut{}};

    struct Case {
        Kind kind;
        std::size_t index;
        std::string label;
    } cases[] = {
        {Kind::zoom, 0, "1.5× · pinned · spotlight"},
        {Kind::zoom, 1, "1.0×"},
        {Kind::speed, 0, "2× · muted"},
        {Kind::speed, 1, "0.5×"},
        {Kind::annotation, 0, "Text · Click here"},
        {Kind::annotation, 1, "Arrow"},
        {Kind::section, 0, "Style"},
        {Kind::scene, 0, "Float"},
        {Kind::mask, 0, "Pixelate"},
        {Kind::cut, 0, "Cut"},
        {Kind::zoom, 5, ""},
    };
    // A zoom's scale always keeps one decimal (1.0×), while a whole speed drops it (2×). An index
    // past the end gives an empty label instead of reading out of bounds.
    for (const auto& c : cases)
        EXPECT_EQ(SegmentLane::label(e, c.kind, c.index), c.label);
    EXPECT_EQ(SegmentLane::ink(Kind::sound), SegmentLane::ink(Kind::caption));
    EXPECT_EQ(SegmentLane::segs(e, Kind::speed).size(), 2u);
    // The lane comes from the kind alone. The id here belongs to a zoom and is not looked up.
    EXPECT_EQ(SegmentLane::selection(Kind::caption, zoom.id).lane, TimelineLane::caption);
}

} // namespace
} // namespace velmo::ui::timeline
