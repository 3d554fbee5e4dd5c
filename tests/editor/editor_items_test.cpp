// Timeline items on the open take: adding with room tests and beeps, freezes, deleting and the
// selected-index lookups, each one undo step or none.

#include "editor_fixture.h"
#include "gui_application.h"
#include "model/item_placement.h"
#include "render/scene/scene_renderer.h"

namespace velmo::test {
namespace {

template <class Item> Item spanOf(double start, double end) {
    Item item;
    item.start = start;
    item.end = end;
    return item;
}

class EditorItems : public EditorTest {
protected:
    std::shared_ptr<EditorModel> openWith(Edit edit, Recording recording = testRecording()) {
        return open(makeProject(dir / "take", std::move(recording), std::move(edit)));
    }
    // Asserts that the last call changed nothing: edit, history, selection; and beeped or not.
    void expectRefused(const EditorModel& model, const Edit& before, std::size_t steps,
                       int beepsBefore, bool beeped = true) {
        EXPECT_EQ(model.edit(), before);
        EXPECT_EQ(model.history().size(), steps);
        EXPECT_EQ(host.beeps, beepsBefore + (beeped ? 1 : 0));
    }
};

TEST_F(EditorItems, AddingPlacesTheItemSelectsItAndRefusesWithABeep) {
    Edit edit;
    edit.zooms = {spanOf<Zoom>(11.2, 13), spanOf<Zoom>(20, 22)};
    edit.cuts = {spanOf<Cut>(3, 5)};
    auto model = openWith(edit);
    ASSERT_TRUE(model);

    model->add(TimelineLane::zoom, 10);
    ASSERT_EQ(model->edit().zooms.size(), 3u);
    const Zoom& added = model->edit().zooms[0];
    EXPECT_DOUBLE_EQ(added.start, 10);
    EXPECT_DOUBLE_EQ(added.end, 11.2); // up to the next zoom, not 3 s
    EXPECT_EQ(added.scale, 2.0);
    // A fresh id of its own, never one already in the lane.
    EXPECT_FALSE(added.id.isNil());
    EXPECT_NE(added.id, edit.zooms[0].id);
    EXPECT_NE(added.id, edit.zooms[1].id);
    EXPECT_EQ(model->selection(), (EditorSelection{TimelineLane::zoom, added.id}));
    EXPECT_EQ(model->history().size(), 2u);
    EXPECT_TRUE(model->editsPending());
    EXPECT_EQ(host.beeps, 0);

    struct Refusal {
        TimelineLane lane;
        double at;
    } refusals[] = {
        {TimelineLane::zoom, 19.6}, // 0.4 s before the next zoom
        {TimelineLane::zoom, 12},   // inside a zoom
        {TimelineLane::cut, 3},     // exactly at a cut's start
        {TimelineLane::caption, 29.7}, {TimelineLane::mask, NAN},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.at);
        const Edit before = model->edit();
        const auto selected = model->selection();
        const int beeps = host.beeps;
        model->add(r.lane, r.at);
        expectRefused(*model, before, 2, beeps);
        EXPECT_EQ(model->selection(), selected);
    }

    model->add(TimelineLane::cut, 5); // exactly at a cut's end is free
    ASSERT_EQ(model->edit().cuts.size(), 2u);
    EXPECT_DOUBLE_EQ(model->edit().cuts[1].start, 5);
    EXPECT_DOUBLE_EQ(model->edit().cuts[1].end, 7);
    model->add(TimelineLane::caption, 29);
    ASSERT_EQ(model->edit().captions.size(), 1u);
    EXPECT_DOUBLE_EQ(model->edit().captions[0].end, 30); // 1 s left of the recording
    EXPECT_EQ(model->history().size(), 4u);

    // An annotation takes the next kind around the focus at its time, and leaves the kind as is.
    model->setNextAnnotationKind(AnnotationKind::text);
    model->add(TimelineLane::annotation, 8);
    ASSERT_EQ(model->edit().annotations.size(), 1u);
    Annotation expected = newAnnotation(AnnotationKind::text, model->track().at(8));
    const Annotation& callout = model->edit().annotations[0];
    EXPECT_EQ(callout.from, expected.from);
    EXPECT_EQ(callout.text, "Your note");
    EXPECT_EQ(model->nextAnnotationKind(), AnnotationKind::text);
    EXPECT_EQ(*model->selectedAnnotationIndex(), 0u);

    // A sound request with room makes nothing and says nothing: only a chosen file adds one.
    const Edit before = model->edit();
    const auto selected = model->selection();
    model->add(TimelineLane::sound, 1);
    expectRefused(*model, before, 5, host.beeps, false);
    EXPECT_EQ(model->selection(), selected);
}

TEST_F(EditorItems, StillTakesSpanTheWholeRecording) {
    Recording still = testRecording(4);
    still.still = true;
    Edit edit;
    edit.zooms = {spanOf<Zoom>(0, 4)};
    auto model = openWith(edit, still);
    ASSERT_TRUE(model);
    model->add(TimelineLane::zoom, 2.5);
    // The lane is not tested for room; the second zoom, also at 0, goes after the first.
    ASSERT_EQ(model->edit().zooms.size(), 2u);
    EXPECT_EQ(model->edit().zooms[0].id, edit.zooms[0].id);
    EXPECT_EQ(model->selection()->id, model->edit().zooms[1].id);
    for (auto l :
         {TimelineLane::zoom, TimelineLane::mask, TimelineLane::screen, TimelineLane::section}) {
        if (l != TimelineLane::zoom) model->add(l, 2.5);
        const auto spans = model->ranges(l);
        ASSERT_FALSE(spans.empty());
        EXPECT_EQ(spans.back(), (std::pair<double, double>{0, 4}));
    }
    EXPECT_EQ(host.beeps, 0);

    Recording blink = testRecording(0.4);
    blink.still = true;
    std::filesystem::remove_all(dir / "take");
    auto tiny = openWith({}, blink);
    ASSERT_TRUE(tiny);
    tiny->add(TimelineLane::zoom, 0);
    EXPECT_TRUE(tiny->edit().zooms.empty());
    EXPECT_EQ(host.beeps, 1);
}

TEST_F(EditorItems, FreezesGoAtThePlayheadATenthOfASecondApart) {
    auto model = openWith({});
    ASSERT_TRUE(model);
    model->setTime(1.1);
    model->add(TimelineLane::freeze, 20); // the time asked for is not used
    ASSERT_EQ(model->edit().freezes.size(), 1u);
    EXPECT_DOUBLE_EQ(model->edit().freezes[0].at, 1.1);
    EXPECT_DOUBLE_EQ(model->edit().freezes[0].duration, 2);
    EXPECT_EQ(*model->selectedFreezeIndex(), 0u);

    model->setTime(1.05);
    const Edit before = model->edit();
    model->addFreeze();
    expectRefused(*model, before, 2, 0);

    model->setTime(1.0);
    model->addFreeze();
    ASSERT_EQ(model->edit().freezes.size(), 2u);
    EXPECT_DOUBLE_EQ(model->edit().freezes[0].at, 1.0); // kept in time order
    EXPECT_EQ(*model->selectedFreezeIndex(), 0u);
}

TEST_F(EditorItems, DeletingAndTheSelectedIndexLookups) {
    Edit edit;
    edit.masks = {spanOf<Mask>(1, 2), spanOf<Mask>(3, 4), spanOf<Mask>(5, 6)};
    edit.annotations = {spanOf<Annotation>(1, 2)};
    auto model = openWith(edit);
    ASSERT_TRUE(model);

    model->setSelection(EditorSelection{TimelineLane::mask, edit.masks[1].id});
    EXPECT_EQ(model->selectedMaskIndex(), 1u);
    EXPECT_FALSE(model->selectedAnnotationIndex());
    model->setSelection(EditorSelection{TimelineLane::annotation, edit.annotations[0].id});
    EXPECT_FALSE(model->selectedMaskIndex());
    EXPECT_EQ(model->selectedAnnotationIndex(), 0u);

    model->setSelection(EditorSelection{TimelineLane::mask, edit.masks[1].id});
    model->deleteSelection();
    EXPECT_FALSE(model->selection());
    ASSERT_EQ(model->edit().masks.size(), 2u);
    EXPECT_EQ(model->edit().masks[0].id, edit.masks[0].id);
    EXPECT_EQ(model->edit().masks[1].id, edit.masks[2].id);
    EXPECT_EQ(model->history().size(), 2u);

    // A selection that outlived its item: no index, and deleting only clears it.
    model->setSelection(EditorSelection{TimelineLane::mask, edit.masks[1].id});
    EXPECT_FALSE(model->selectedMaskIndex());
    const Edit before = model->edit();
    model->deleteSelection();
    EXPECT_FALSE(model->selection());
    EXPECT_EQ(model->edit(), before);
    EXPECT_EQ(model->history().size(), 2u);

    model->deleteSelection(); // nothing selected: nothing at all
    EXPECT_EQ(model->history().size(), 2u);
    EXPECT_EQ(host.beeps, 0);
}

// A callout starts at the playhead, where it has not faded in yet: the paused preview draws the
// selected one whole, while playback and the finished video bring it in as always.
TEST_F(EditorItems, ANewCalloutShowsWholeInThePausedPreviewFromItsFirstFrame) {
    guiApplication();
    auto model = openWith({});
    ASSERT_TRUE(model);
    model->seek(5);
    model->setNextAnnotationKind(AnnotationKind::text);
    model->add(TimelineLane::annotation, 5);
    ASSERT_EQ(model->edit().annotations.size(), 1u);
    ASSERT_DOUBLE_EQ(model->edit().annotations[0].start, 5);
    run();
    QImage screen(320, 180, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    auto redPixels = [&](const RenderScene& scene) {
        SceneRenderer renderer;
        const QImage frame = renderer.draw(screen, nullptr, 5, scene, QSize(640, 360));
        int n = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb p = frame.pixel(x, y);
                n += qRed(p) > 200 && qGreen(p) < 120 && qBlue(p) < 120;
            }
        return n;
    };
    const RenderScene shown = model->box()->get();
    EXPECT_GT(redPixels(shown), 500);
    RenderScene finished = shown;
    finished.editing.reset();
    EXPECT_EQ(redPixels(finished), 0);

    model->play();
    EXPECT_FALSE(model->box()->get().editing);
    model->pause();
    EXPECT_TRUE(model->box()->get().editing);
    model->setSelection(std::nullopt);
    EXPECT_FALSE(model->box()->get().editing);
}

} // namespace
} // namespace velmo::test
