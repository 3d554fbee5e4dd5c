// Trims, splits and word spans on the open take: each one undo step, taken at the playhead or
// over the words shown.

#include "editor_fixture.h"
#include "support/take_fixture.h"

namespace velmo::test {
namespace {

using Spans = std::vector<std::pair<double, double>>;

Cut cutOf(double start, double end) {
    Cut c;
    c.start = start;
    c.end = end;
    return c;
}

class EditorCuts : public EditorTest {
protected:
    std::shared_ptr<EditorModel> openWith(Edit edit, double duration = 60) {
        return open(makeProject(dir / "take", testRecording(duration), std::move(edit)));
    }
    Spans cuts(const EditorModel& model) const { return model.ranges(TimelineLane::cut); }
};

TEST_F(EditorCuts, TrimsCutFromThePlayhead) {
    Edit edit;
    edit.cuts = {cutOf(2.5, 4), cutOf(20, 21)};
    auto model = openWith(edit);
    ASSERT_TRUE(model);

    model->setTime(0.03); // too short to cut: no undo step, a save all the same
    model->trimStart();
    // The history counts the opened state as its first entry, so a size of 1 means no undo step
    // was made.
    EXPECT_EQ(model->history().size(), 1u);
    EXPECT_TRUE(model->editsPending());

    // 3 s lies inside the cut from 2.5 to 4, so the new cut from 0 to 3 overlaps it and the two
    // are joined into 0 to 4.
    model->setTime(3);
    model->trimStart();
    EXPECT_EQ(cuts(*model), (Spans{{0, 4}, {20, 21}}));
    model->setTime(10);
    // The cut from 10 to the recording's end at 60 swallows the one from 20 to 21; the undo below
    // brings that one back.
    model->trimEnd();
    EXPECT_EQ(cuts(*model), (Spans{{0, 4}, {10, 60}}));
    EXPECT_EQ(model->history().size(), 3u);
    model->undo();
    EXPECT_EQ(cuts(*model), (Spans{{0, 4}, {20, 21}}));
}

TEST_F(EditorCuts, SplitDividesTheItemsUnderThePlayhead) {
    Edit edit;
    Zoom zoom;
    zoom.start = 1;
    zoom.end = 4;
    zoom.scale = 2.5;
    edit.zooms = {zoom};
    Speed speed;
    speed.start = 0;
    speed.end = 6;
    edit.speeds = {speed};
    Caption caption;
    caption.start = 0;
    caption.end = 6;
    edit.captions = {caption};
    auto model = openWith(edit);
    ASSERT_TRUE(model);

    model->setTime(1.4);
    model->split(); // the zoom keeps under 0.5 s on the left: only the speed splits
    EXPECT_EQ(model->edit().zooms.size(), 1u);
    EXPECT_EQ(model->edit().speeds.size(), 2u);
    model->undo();

    // The left part is now 1.5 - 1 = 0.5 s, just long enough, so the zoom divides too: the left
    // part keeps the id, the right one gets a new id and the same scale.
    model->setTime(1.5);
    model->split();
    const auto& zooms = model->edit().zooms;
    ASSERT_EQ(zooms.size(), 2u);
    EXPECT_EQ(zooms[0].id, zoom.id);
    EXPECT_NE(zooms[1].id, zoom.id);
    EXPECT_EQ(zooms[1].scale, 2.5);
    EXPECT_EQ(model->ranges(TimelineLane::zoom), (Spans{{1, 1.5}, {1.5, 4}}));
    EXPECT_EQ(model->edit().speeds.size(), 2u);
    // The caption from 0 to 6 is under the playhead as well, yet a split leaves it whole.
    EXPECT_EQ(model->edit().captions.size(), 1u);
    EXPECT_EQ(model->history().size(), 2u);
}

TEST_F(EditorCuts, WordsAreCutAndRestoredWithTheirMargins) {
    writeText(dir / "take/transcript.json",
              R"({"locale":"en-US","words":[{"t":1.0,"d":0.5,"text":"one"},)"
              R"({"t":1.52,"d":0.3,"text":"two"},{"t":2.5,"d":0.4,"text":"three"}]})");
    auto model = openWith({}, 10);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->words().size(), 3u);

    model->cutWords(1, 1);
    ASSERT_EQ(cuts(*model).size(), 1u);
    // "two" runs from 1.52 to 1.82 and the margin is 0.08 s, which gives the end at 1.9. The start
    // would be 1.44, but "one" lasts until 1.5, so the margin stops there. "three" has room on
    // both sides and gets 2.42 to 2.98.
    EXPECT_NEAR(cuts(*model)[0].first, 1.5, 1e-12);
    EXPECT_NEAR(cuts(*model)[0].second, 1.9, 1e-12);
    model->cutWords(2, 2);
    ASSERT_EQ(cuts(*model).size(), 2u);
    EXPECT_NEAR(cuts(*model)[1].first, 2.42, 1e-12);
    EXPECT_NEAR(cuts(*model)[1].second, 2.98, 1e-12);
    EXPECT_TRUE(model->isCut(1));

    model->restoreWords(1, 2);
    EXPECT_TRUE(cuts(*model).empty());
    EXPECT_EQ(model->history().size(), 4u);

    // A range the words no longer have changes nothing and saves nothing.
    ASSERT_TRUE(model->flushEdits());
    // With three words, index 3 is past the end, and 2 to 1 runs backwards. The flush above
    // cleared the pending state, so a pending edit below could only come from these two calls.
    model->cutWords(2, 3);
    model->restoreWords(2, 1);
    EXPECT_EQ(model->history().size(), 4u);
    EXPECT_FALSE(model->editsPending());
}

} // namespace
} // namespace velmo::test
