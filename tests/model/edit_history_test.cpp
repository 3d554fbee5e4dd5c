/*
 * Checks the undo history of an edit and the search for non-finite numbers in one. The history
 * tests record edits that differ only in padding, so the padding tells which state is current. The
 * finite-value tests damage one field at a time in a copy of a default edit.
 */
#include "model/edit_history.h"
#include "model/finite_values.h"

#include <cmath>
#include <gtest/gtest.h>

namespace velmo {
namespace {

Edit withPadding(double p) {
    Edit e;
    e.style.padding = p;
    return e;
}

TEST(EditHistory, KeepsTheCurrentStateAndAtMostAHundredEarlierOnes) {
    EditHistory history(withPadding(0));
    EXPECT_FALSE(history.record(withPadding(0))); // no change, no step
    // With the starting state this makes 151 states. Only the newest 101 stay, so paddings 0 to 49
    // fall out and 50 becomes the oldest.
    for (int i = 1; i <= 150; ++i)
        ASSERT_TRUE(history.record(withPadding(i)));
    EXPECT_EQ(history.count(), 101u);
    EXPECT_EQ(history.index(), 100u);
    EXPECT_EQ(history.entries().front().style.padding, 50);
    int undos = 0;
    while (history.undo())
        ++undos;
    EXPECT_EQ(undos, 100);
    EXPECT_FALSE(history.canUndo());
    EXPECT_EQ(history.current().style.padding, 50);

    // A change after undoing drops the redo states.
    ASSERT_TRUE(history.redo());
    // After the redo the current padding is 51 at index 1. Recording here drops 52 to 150 and
    // leaves 50, 51 and -1.
    ASSERT_TRUE(history.record(withPadding(-1)));
    EXPECT_EQ(history.count(), 3u);
    EXPECT_FALSE(history.canRedo());
    EXPECT_FALSE(history.redo());
    EXPECT_EQ(history.current().style.padding, -1);
}

TEST(FiniteValues, FindsNonFiniteNumbersAnywhereInAnEdit) {
    Edit edit;
    EXPECT_TRUE(allFinite(edit));
    auto broken = [&](auto change) {
        Edit e = edit;
        change(e);
        return !allFinite(e);
    };
    EXPECT_TRUE(broken([](Edit& e) { e.style.padding = NAN; }));
    EXPECT_TRUE(broken([](Edit& e) {
        e.zooms.push_back(Zoom{}), e.zooms[0].pinned = Point{0, INFINITY};
    }));
    EXPECT_TRUE(
        broken([](Edit& e) { e.masks.push_back(Mask{}), e.masks[0].rect.size.width = NAN; }));
    EXPECT_TRUE(broken([](Edit& e) { e.intro = Card{"a", "b", -INFINITY}; }));
    EXPECT_TRUE(broken([](Edit& e) {
        e.captions.push_back(Caption{});
        e.captions[0].words = std::vector<Word>{Word{NAN, 1, "x"}};
    }));
    // A default caption passes, so the caption case above fails because of its word's NaN alone.
    EXPECT_FALSE(broken([](Edit& e) { e.captions.push_back(Caption{}); }));
}

} // namespace
} // namespace velmo
