// The ready-made caption looks change only the fields they name.

#include "model/caption_presets.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

// Works on its own copy of the style. An unknown name changes nothing and is not reported, so a
// misspelt one shows up only in the checks that follow.
CaptionStyle apply(const char* name, CaptionStyle style) {
    for (const CaptionPreset& p : CaptionPreset::all())
        if (std::string(p.name) == name) p.apply(style);
    return style;
}

TEST(CaptionPresets, EachSetsItsFieldsAndLeavesTheRest) {
    std::vector<std::string> names;
    for (const CaptionPreset& p : CaptionPreset::all())
        names.push_back(p.name);
    // The order counts as well as the names.
    EXPECT_EQ(names, (std::vector<std::string>{"Classic", "Clean", "Punchy", "Block", "Reveal"}));

    // These values differ from the defaults, so a preset that resets a field it doesn't name is
    // noticed.
    CaptionStyle mine;
    mine.top = true;
    mine.align = CaptionAlign::left;
    mine.bold = false;
    mine.outline = true;
    mine.accent = RGB{0.1, 0.2, 0.3};
    mine.ink = RGB{0.5, 0.5, 0.5};
    mine.show = false;

    CaptionStyle punchy = apply("Punchy", mine);
    // Starts from `mine` and changes only what Punchy names. Comparing whole styles then also
    // covers the untouched fields, such as top, align and accent, and shows that ink is replaced.
    CaptionStyle want = mine;
    want.size = 1.2;
    want.upper = true;
    want.boxed = false;
    want.highlight = true;
    want.mark = CaptionMark::colour;
    want.ink = RGB{1, 1, 1};
    EXPECT_EQ(punchy, want);

    // Classic names neither the face nor the motion, so Block's stay.
    const CaptionStyle classic = apply("Classic", apply("Block", mine));
    // Both values come from Block, which ran first; the checks below are on fields that Classic
    // sets itself.
    EXPECT_EQ(classic.font, CaptionFace::rounded);
    EXPECT_EQ(classic.motion, CaptionMotion::pop);
    EXPECT_TRUE(classic.boxed);
    EXPECT_DOUBLE_EQ(classic.boxOpacity, 0.66);
    EXPECT_FALSE(classic.highlight);

    const CaptionStyle reveal = apply("Reveal", mine);
    EXPECT_EQ(reveal.mark, CaptionMark::reveal);
    EXPECT_EQ(reveal.motion, CaptionMotion::rise);
    EXPECT_DOUBLE_EQ(reveal.boxOpacity, 0.72);
}

} // namespace
} // namespace velmo
