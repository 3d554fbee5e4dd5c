// The on-canvas editors and clicks on the preview: dragged points, pinning a zoom's focus, snap
// times, card pictures and the automatic zooms again.

#include "editor_fixture.h"
#include "render/render_fixtures.h"

namespace velmo::test {
namespace {

// Opens edits with known items and checks what the on-canvas calls do to the edit, selection,
// playhead, history and preview. Dragging and pinning act on the selected item, so the tests set a
// selection first. A drag changes the edit and the preview at once but adds no history until
// commit, while a pin records its own step. Card pictures and automatic zooms are checked through
// the same model, by image identity and by the resulting ranges.
Zoom zoomOf(double start, double end, std::optional<Point> pinned) {
    Zoom z;
    z.start = start;
    z.end = end;
    z.scale = 2;
    z.pinned = pinned;
    return z;
}

class OverlayEditing : public EditorTest {
protected:
    std::shared_ptr<EditorModel> openWith(Edit edit) {
        return open(makeProject(dir / "take", testRecording(), std::move(edit)));
    }
};

TEST_F(OverlayEditing, PinMovesTheSelectedPinnedZoomsFocus) {
    Edit edit;
    // Without padding the recording fills the preview, so only the zoom separates preview
    // coordinates from recording coordinates.
    edit.style.padding = 0;
    // In order: pinned close to the right edge, not pinned, four seconds long, and one second
    // long. The cases below refer to them by index.
    edit.zooms = {zoomOf(0, 20, Point{0.9, 0.5}), zoomOf(22, 23, std::nullopt),
                  zoomOf(24, 28, Point{0.5, 0.5}), zoomOf(29, 30, Point{0.5, 0.5})};
    auto model = openWith(edit);
    ASSERT_TRUE(model);
    const auto select = [&](std::size_t i) {
        model->setSelection(EditorSelection{TimelineLane::zoom, model->edit().zooms[i].id});
    };

    model->setTime(10);
    model->pin({0.5, 0.5}); // nothing selected
    select(1);
    model->pin({0.5, 0.5}); // follows the cursor: nothing to move
    EXPECT_EQ(model->history().size(), 1u);

    select(0);
    // At scale 2 the camera sees half the width. Centred on 0.9 it would show 0.65 to 1.15, so it
    // is held at 0.75, showing 0.5 to 1, and the preview's middle is therefore x = 0.75 of the
    // recording.
    model->pin({0.5, 0.5}); // the camera is held at x = 1440 of 1920
    ASSERT_TRUE(model->edit().zooms[0].pinned);
    EXPECT_NEAR(model->edit().zooms[0].pinned->x, 0.75, 1e-4);
    EXPECT_NEAR(model->edit().zooms[0].pinned->y, 0.5, 1e-4);
    EXPECT_EQ(model->history().size(), 2u);
    EXPECT_DOUBLE_EQ(model->time(), 10); // inside the zoom: the playhead stays

    struct Case {
        std::size_t zoom;
        // The playhead starts outside the zoom and is moved into it: 0.9 s after the start of the
        // long one (24 + 0.9), but only to the middle of the one-second one (29.5).
        double playhead, seeksTo;
    } cases[] = {{2, 22, 24.9}, {3, 25, 29.5}};
    for (const auto& c : cases) {
        model->setTime(c.playhead);
        select(c.zoom);
        model->pin({0.2, 0.3});
        run();
        EXPECT_DOUBLE_EQ(model->time(), c.seeksTo);
    }
}

TEST_F(OverlayEditing, DraggedPointsReachThePreviewWithoutAnUndoStep) {
    Edit edit;
    Mask mask;
    mask.start = 0;
    mask.end = 5;
    mask.rect = {{0.125, 0.125}, {0.25, 0.25}};
    edit.masks = {mask};
    Annotation callout;
    callout.start = 0;
    callout.end = 5;
    edit.annotations = {callout};
    edit.zooms = {zoomOf(0, 5, std::nullopt)};
    auto model = openWith(edit);
    ASSERT_TRUE(model);
    // Counts only the notices about the edit, as changing the selection may send others.
    int notices = 0;
    auto watching = model->observe([&](EditorModel::Field f) {
        if (f == EditorModel::Field::edit) ++notices;
    });

    // Nothing to drag: nothing changes and the preview is not touched.
    for (auto selection : {std::optional<EditorSelection>(),
                           std::optional(EditorSelection{TimelineLane::zoom, edit.zooms[0].id})}) {
        model->setSelection(selection);
        EXPECT_FALSE(model->overlayPoints());
        model->setOverlayPoints({0.2, 0.2}, {0.4, 0.4});
        EXPECT_EQ(model->edit(), edit);
        EXPECT_EQ(notices, 0);
    }

    model->setSelection(EditorSelection{TimelineLane::mask, mask.id});
    // The points are opposite corners: origin 0.125 plus size 0.25 gives 0.375 on both axes.
    EXPECT_EQ(model->overlayPoints(), (std::pair{Point{0.125, 0.125}, Point{0.375, 0.375}}));
    // The second x is limited to 1, which leaves a width of 0.5. Both y values are equal, so the
    // height would be 0 and is raised to the minimum of 0.02.
    model->setOverlayPoints({0.5, 0.25}, {1.5, 0.25});
    EXPECT_EQ(model->edit().masks[0].rect, (Rect{{0.5, 0.25}, {0.5, 0.02}}));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(model->history().size(), 1u);
    // The preview's copy already has the new rectangle, with no commit and no run of the event
    // loop in between.
    EXPECT_EQ(model->box()->get().edit.masks[0].rect, model->edit().masks[0].rect);

    model->setSelection(EditorSelection{TimelineLane::annotation, callout.id});
    // A coordinate below 0 becomes 0, and so does one that is not a number, so neither reaches the
    // edit.
    model->setOverlayPoints({-0.2, 0.3}, {0.6, NAN});
    EXPECT_EQ(model->overlayPoints(), (std::pair{Point{0, 0.3}, Point{0.6, 0}}));
    model->commit(); // the drag ends: one step for the whole gesture
    EXPECT_EQ(model->history().size(), 2u);
}

TEST_F(OverlayEditing, SnapPointsStartWithTheEndsAndThePlayhead) {
    auto model = openWith({});
    ASSERT_TRUE(model);
    model->setTime(7);
    // The random id matches no item, so nothing is left out. The list is not sorted: start, end of
    // the recording, then playhead.
    EXPECT_EQ(model->snapPoints(Uuid::random()), (std::vector<double>{0, 30, 7}));
}

TEST_F(OverlayEditing, CardPicturesAreKeptPerCardAndLook) {
    ensureGuiApplication();
    auto model = openWith({});
    ASSERT_TRUE(model);
    // Each call builds a new Card, so the equal keys below show that pictures are found by content
    // and not by object.
    const auto card = [](int n) {
        Card c;
        c.title = "Title " + std::to_string(n);
        c.duration = 3;
        return c;
    };
    const auto first = model->cardImage(card(1));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(1920, 1080));
    // Copies of a QImage that share their pixels have the same cacheKey, while a picture drawn
    // again gets a new one. Equal keys therefore mean the cache was used.
    EXPECT_EQ(model->cardImage(card(1))->cacheKey(), first->cacheKey());

    // Every field the picture is drawn from is part of the key; the padding is not.
    model->commit([](Edit& e) { e.style.padding = 0.2; });
    EXPECT_EQ(model->cardImage(card(1))->cacheKey(), first->cacheKey());
    model->commit([](Edit& e) { e.style.backgroundBlur = 0.5; });
    const auto blurred = model->cardImage(card(1));
    EXPECT_NE(blurred->cacheKey(), first->cacheKey());
    model->commit([](Edit& e) { e.style.flow = 0.7; });
    EXPECT_NE(model->cardImage(card(1))->cacheKey(), blurred->cacheKey());

    // Nine pictures are kept (the three above and six more); a tenth empties the cache first.
    for (int n = 2; n <= 7; ++n)
        model->cardImage(card(n));
    const auto kept = model->cardImage(card(7));
    EXPECT_EQ(model->cardImage(card(7))->cacheKey(), kept->cacheKey());
    model->cardImage(card(8)); // the tenth
    EXPECT_EQ(model->cardImage(card(8))->cacheKey(), model->cardImage(card(8))->cacheKey());
    // Card 7 was dropped when the cache was emptied, so it is drawn again and gets another key.
    EXPECT_NE(model->cardImage(card(7))->cacheKey(), kept->cacheKey());
}

TEST_F(OverlayEditing, AutomaticZoomsAgainReplaceEveryZoom) {
    Edit edit;
    edit.zooms = {zoomOf(1, 4, std::nullopt), zoomOf(6, 9, Point{0.3, 0.3})};
    Recording clicked = testRecording();
    // The clicks are 13 s apart and each gets its own zoom, starting half a second earlier: at 1.5
    // and 14.5.
    clicked.clicks = {Click{2, 0.5, 0.5}, Click{15, 0.5, 0.5}};
    auto model = open(makeProject(dir / "take", clicked, edit));
    ASSERT_TRUE(model);
    // Selects a zoom that the rerun removes, so the selection must be cleared along with it.
    model->setSelection(EditorSelection{TimelineLane::zoom, edit.zooms[0].id});
    model->rerunAutoZoom();
    EXPECT_FALSE(model->selection());
    const auto zooms = model->ranges(TimelineLane::zoom);
    ASSERT_EQ(zooms.size(), 2u); // one for each click; the hand-placed ones are gone
    EXPECT_NEAR(zooms[0].first, 1.5, 1e-9);
    EXPECT_NEAR(zooms[1].first, 14.5, 1e-9);
    for (const auto& zoom : model->edit().zooms)
        EXPECT_FALSE(zoom.pinned);
    // The whole replacement is one step after the opening state, so a single undo brings the old
    // zooms back.
    EXPECT_EQ(model->history().size(), 2u);
}

} // namespace
} // namespace velmo::test
