/*
 * Checks the parts of an edit that depend on the time: title and end cards, camera layouts,
 * section styles and the dip at cuts. Each test builds an Edit in memory, asks for its state at
 * chosen moments and compares the result with numbers that follow from one easing curve. Sample
 * times sit on or near the edges of ramps and spans, since that is where a changed rule shows
 * first.
 */
#include "model/cards.h"

#include <cmath>
#include <gtest/gtest.h>

// GCC 12 at -O2 misreads the optional texts of a local Style as uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace velmo {
namespace {

Card card(double duration) {
    return Card{"Title", "", duration};
}

TEST(Cards, Ease) {
    struct Case {
        double f, eased;
    };
    // The curve is 4f³ up to the middle and 1 - (2 - 2f)³ / 2 after it: 0.25 gives 0.0625 and 0.75
    // gives 0.9375. Input outside 0 to 1 is clamped, and NaN counts as 0.
    for (const Case& c : {Case{-1, 0}, Case{std::nan(""), 0}, Case{0, 0}, Case{0.25, 0.0625},
                          Case{0.5, 0.5}, Case{0.75, 0.9375}, Case{1, 1}, Case{3, 1}})
        EXPECT_DOUBLE_EQ(Cards::ease(c.f), c.eased) << c.f;
}

TEST(Cards, TitleCardPhase) {
    struct Case {
        double duration;
        CardTransition transition;
        double t;
        std::optional<double> reveal;
    };
    // The reveal is 0 while the card covers everything and rises in a straight line over its last
    // 0.6 s: for a 3 s card it starts at 2.4 and is 0.5 at 2.7. A 1 s card has only a 0.5 s ramp,
    // so 0.75 is its middle. At its full duration the card is over, and a cut has no ramp.
    const Case cases[] = {
        {3, CardTransition::fade, 0, 0},
        {3, CardTransition::fade, 2.4, 0},
        {3, CardTransition::fade, 2.7, 0.5},
        {3, CardTransition::fade, 2.999, 0.599 / 0.6},
        {3, CardTransition::fade, 3, std::nullopt},
        {1, CardTransition::slide, 0.75, 0.5}, // a ramp of half the card
        {3, CardTransition::cut, 2.9, 0},
        {0, CardTransition::fade, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        Edit edit;
        edit.intro = card(c.duration);
        edit.style.transition = c.transition;
        auto phase = Cards::phase(c.t, edit, 20);
        ASSERT_EQ(phase.has_value(), c.reveal.has_value());
        // The reveal exists only when a phase does; the assertion above makes reading both of them
        // valid.
        if (phase) {
            EXPECT_EQ(phase->card, card(c.duration));
            EXPECT_NEAR(phase->reveal, *c.reveal, 1e-9);
        }
    }
}

TEST(Cards, EndCardPhase) {
    Edit edit;
    edit.style.outro.emplace(card(2));
    struct Case {
        double t;
        std::optional<double> reveal;
    };
    // The card takes the last 2 s of 12, so it starts at 10. Its reveal runs the other way, from 1
    // down to 0 over 0.6 s.
    for (const Case& c :
         {Case{9.9, std::nullopt}, Case{10, 1}, Case{10.3, 0.5}, Case{10.6, 0}, Case{11.9, 0}}) {
        SCOPED_TRACE(c.t);
        auto phase = Cards::phase(c.t, edit, 12);
        ASSERT_EQ(phase.has_value(), c.reveal.has_value());
        if (phase) {
            EXPECT_NEAR(phase->reveal, *c.reveal, 1e-9);
        }
    }
    edit.style.transition = CardTransition::cut;
    // With a cut the end card is complete from its first moment.
    EXPECT_EQ(Cards::phase(10, edit, 12)->reveal, 0);

    // Without cards nothing shows; when both would apply the title card wins.
    const Edit none;
    EXPECT_FALSE(Cards::phase(1, none, 12));
    edit.intro = card(3);
    // In a total of 2 s the end card would also cover 1 s; the duration of 3 tells that the title
    // card was chosen.
    EXPECT_EQ(Cards::phase(1, edit, 2)->card.duration, 3);
}

TEST(Cards, Motion) {
    using T = CardTransition;
    struct Case {
        T transition;
        double reveal;
        Cards::Motion motion;
    };
    // The eased reveal, 0.0625 at 0.25, drives each transition: fade lowers alpha by it, slide
    // moves the card by it at full alpha, and zoom fades while growing by 0.15 times it, 1.009375.
    // A cut changes nothing until the reveal reaches 1.
    const Case cases[] = {
        {T::fade, 0.25, {0.9375, 0, 1}},
        {T::slide, 0.25, {1, 0.0625, 1}},
        {T::zoom, 0.25, {0.9375, 0, 1.009375}},
        {T::cut, 0.25, {1, 0, 1}},
        {T::fade, 1, {0, 0, 1}},
        {T::slide, 1, {1, 1, 1}},
        {T::zoom, 1, {0, 0, 1.15}},
        {T::cut, 1, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        auto m = Cards::motion(c.transition, c.reveal);
        EXPECT_DOUBLE_EQ(m.alpha, c.motion.alpha);
        EXPECT_DOUBLE_EQ(m.rise, c.motion.rise);
        EXPECT_DOUBLE_EQ(m.scale, c.motion.scale);
    }
}

CamScene scene(double start, double end, CamStyle::Layout layout) {
    CamScene s;
    s.start = start;
    s.end = end;
    s.layout = layout;
    return s;
}

TEST(TimedLooks, CameraLayout) {
    using L = CamStyle::Layout;
    Edit edit;
    edit.style.cam.layout = L::split;
    edit.scenes = {scene(2, 5, L::fullscreen), scene(3, 6, L::hidden),
                   scene(10, 10.4, L::floating)};
    struct Case {
        double t;
        L to;
        double mix;
    };
    // Layouts ease in and out over 0.3 s, so 2.15 is halfway. At 4.9 only a third of the ramp is
    // left, giving 4/27. Where scenes overlap the first in the list wins until its end at 5, when
    // the hidden scene takes over, already fully in. The last scene lasts 0.4 s and its ramp is
    // not shortened: 10.2 is two thirds in.
    const Case cases[] = {
        {1, L::split, 0},
        {2.15, L::fullscreen, 0.5},
        {2.3, L::fullscreen, 1},
        {4.7, L::fullscreen, 1},
        {4.9, L::fullscreen, 4 * std::pow(1.0 / 3, 3)},
        {5, L::hidden, 1},
        {6, L::split, 0},
        {10.2, L::floating, 1 - std::pow(2 - 2 * (2.0 / 3), 3) / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        auto layout = edit.cameraLayout(c.t);
        EXPECT_EQ(layout.to, c.to);
        EXPECT_NEAR(layout.mix, c.mix, 1e-9);
    }
    EXPECT_NEAR(edit.cameraLayout(4.9).mix, 0.148, 1e-3);
    EXPECT_NEAR(edit.cameraLayout(10.2).mix, 0.852, 1e-3);
}

// Leaves imagePath unset on purpose, which the styled test relies on.
SectionLook look(const std::string& background) {
    SectionLook l;
    l.background = background;
    l.color = {0.1, 0.2, 0.3};
    l.padding = 0.2;
    l.radius = 12;
    l.shadow = 0.4;
    l.frame = ScreenFrame::browser;
    l.frameTheme = FrameTheme::dark;
    l.tone.contrast = 1.2;
    l.flow = 0.5;
    return l;
}

StyleSection section(double start, double end, SectionLook l) {
    StyleSection s;
    s.start = start;
    s.end = end;
    s.look = std::move(l);
    return s;
}

TEST(TimedLooks, StyledReplacesOnlyTheLookFields) {
    Edit edit;
    edit.style.imagePath.emplace("/pictures/back.png");
    edit.style.crop = {0.1, 0.1, 0.1, 0.1};
    edit.style.smoothCuts = true;
    // Both sections cover 3.5, and only the second covers 4.5. The crop and smoothCuts set above
    // are not part of a section's look and must survive.
    edit.sections = {section(2, 4, look("mist")), section(3, 5, look("solid"))};
    EXPECT_EQ(edit.styled(1), edit.style);
    Style s = edit.styled(3.5);
    EXPECT_EQ(s.background, "mist"); // the first section in list order wins
    EXPECT_EQ(s.color, (RGB{0.1, 0.2, 0.3}));
    EXPECT_FALSE(s.imagePath); // an absent picture clears the style's
    EXPECT_EQ(s.padding, 0.2);
    EXPECT_EQ(s.radius, 12);
    EXPECT_EQ(s.shadow, 0.4);
    EXPECT_EQ(s.frame, ScreenFrame::browser);
    EXPECT_EQ(s.frameTheme, FrameTheme::dark);
    EXPECT_EQ(s.tone.contrast, 1.2);
    EXPECT_EQ(s.flow, 0.5);
    EXPECT_EQ(s.crop, edit.style.crop);
    EXPECT_TRUE(s.smoothCuts);
    EXPECT_EQ(edit.styled(4.5).background, "solid");
}

TEST(TimedLooks, StylePairs) {
    Edit edit;
    edit.sections = {section(2, 4, look("mist")), section(4, 6, look("solid"))};
    const Style main = edit.style, a = edit.styled(3), b = edit.styled(5);
    struct Case {
        double t;
        Style from;
        std::optional<Style> to;
        double mix;
    };
    // The mix is linear over 0.5 s centred on each change of look: around 4 it runs from 3.75 to
    // 4.25, so 3.9 gives 0.15 / 0.5 = 0.3. Away from a change there is no second style.
    const Case cases[] = {
        {3.9, a, b, 0.3},    {1.8, main, a, 0.1},        {3, a, std::nullopt, 0},
        {6.2, b, main, 0.9}, {7, main, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        auto pair = edit.styles(c.t);
        EXPECT_EQ(pair.from, c.from);
        EXPECT_EQ(pair.to, c.to);
        EXPECT_NEAR(pair.mix, c.mix, 1e-9);
    }
    // A section whose look equals the main style makes no cross-fade.
    SectionLook same;
    // Copies each field a section can replace. A field added to SectionLook has to be copied here
    // too, or the looks may differ and start a cross-fade.
    same.background = main.background;
    same.color = main.color;
    same.imagePath = main.imagePath;
    same.padding = main.padding;
    same.radius = main.radius;
    same.shadow = main.shadow;
    same.frame = main.frame;
    same.frameTheme = main.frameTheme;
    same.tone = main.tone;
    same.flow = main.flow;
    Edit plain;
    plain.sections = {section(2, 4, same)};
    // Inside the window around 2, where differing looks would give a mix of 0.7.
    auto pair = plain.styles(2.1);
    EXPECT_EQ(pair.from, main);
    EXPECT_FALSE(pair.to);
    EXPECT_EQ(pair.mix, 0);
}

TEST(TimedLooks, CutDip) {
    auto edit = [](CutStyle style, bool smooth, double length, std::vector<Speed> speeds) {
        Edit e;
        e.style.smoothCuts = smooth;
        e.style.cutStyle = style;
        e.style.cutLength = length;
        // Only the cut from 5 to 7 has recording on both sides; the other two touch the start and
        // the end.
        e.cuts = {Cut{Uuid::random(), 5, 7}, Cut{Uuid::random(), 0, 1},
                  Cut{Uuid::random(), 9.5, 10}};
        e.speeds = std::move(speeds);
        return e;
    };
    const Edit dip = edit(CutStyle::dip, true, 0.25, {});
    struct Case {
        const Edit* edit;
        double t;
        double dip;
    };
    // The speed covers the surroundings of the join, and the window is measured in played time: at
    // double speed 0.25 s takes up 0.5 s of the recording.
    const Edit fast = edit(CutStyle::black, true, 0.25, {Speed{Uuid::random(), 3, 9, 2, false}});
    const Edit stopped = edit(CutStyle::dip, true, 0.25, {Speed{Uuid::random(), 3, 9, 0, false}});
    const Edit noRamp = edit(CutStyle::dip, true, 0, {});
    const Edit negative = edit(CutStyle::dip, true, -1, {});
    const Edit blending = edit(CutStyle::crossfade, true, 0.25, {});
    const Edit off = edit(CutStyle::dip, false, 0.25, {});
    // The dip rises before the cut, stays at 1 inside it and falls after it. At 7.1, 0.15 of 0.25
    // s is left, so f is 0.6 and the curve gives 0.744. At the lowest rate of 0.1 the window
    // shrinks to 0.025 s, and 4.99 gives the same 0.6. A length of zero or less drops the ramps
    // but keeps the dip inside the cut. The rows point to the edits above, which must outlive the
    // table.
    const Case cases[] = {
        {&dip, 4.75, 0},
        {&dip, 4.875, 0.5},
        {&dip, 5, 1},
        {&dip, 6.99, 1},
        {&dip, 7.1, 1 - std::pow(0.8, 3) / 2},
        {&dip, 7.25, 0},
        {&dip, 8, 0},
        {&dip, 1.1, 0},
        {&dip, 9.45, 0}, // the ends of the recording are no joins
        {&fast, 4.75, 0.5},
        {&fast, 7.25, 0.5},                         // a window of 0.5 s each side
        {&stopped, 4.99, 1 - std::pow(0.8, 3) / 2}, // clamped to a rate of 0.1
        {&noRamp, 4.99, 0},
        {&noRamp, 5.5, 1},
        {&negative, 3, 0},
        {&negative, 6, 1},
        {&blending, 6, 0},
        {&off, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        double got = c.edit->cutDip(c.t, 10);
        EXPECT_NEAR(got, c.dip, 1e-9);
    }
    EXPECT_NEAR(dip.cutDip(7.1, 10), 0.744, 1e-3);
}

} // namespace
} // namespace velmo
