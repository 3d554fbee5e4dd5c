// The timeline on a real editor model: lanes, the playhead, scrubbing, clicks and double clicks,
// moving and trimming blocks, freeze markers, undo during a drag, accessible blocks, shots.

#include "editor/editor_fixture.h"
#include "ui/editor/editor_keys.h"
#include "ui/editor/transport_bar.h"
#include "ui/kit/theme.h"
#include "ui/timeline/clock_text.h"
#include "ui/timeline/finished_strip.h"
#include "ui/timeline/lane_titles.h"
#include "ui/timeline/playhead_line.h"
#include "ui/timeline/timeline_canvas.h"
#include "ui/timeline/timeline_view.h"
#include "ui_test_support.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>
#include <cmath>

namespace velmo::test {
namespace {

using ui::timeline::TimelineCanvas;
using ui::timeline::TimelineView;
using Kind = ui::SegmentLane::Kind;

// Works for any default-constructible type with a start and an end. The other fields keep their
// defaults, and the caller sets those its test depends on.
template <class Item> Item ranged(double start, double end) {
    Item item;
    item.start = start;
    item.end = end;
    return item;
}

Caption caption(double start, double end, std::string text) {
    auto c = ranged<Caption>(start, end);
    c.text = std::move(text);
    return c;
}

// A 20-second take with a zoom, two captions, a cut, some activity and clicks.
Edit sampleEdit() {
    Edit e;
    auto zoom = ranged<Zoom>(10, 13);
    zoom.scale = 1.5;
    zoom.pinned = Point{0.4, 0.4};
    e.zooms = {zoom};
    // The second caption is only 0.2 s long, 10 points at the fixture's scale, and starts 0.2 s
    // after the first one ends. The trim test depends on both numbers.
    e.captions = {caption(1, 2.8, "Hello there"), caption(3, 3.2, "Hi")};
    e.cuts = {ranged<Cut>(15, 16)};
    return e;
}

Recording sampleRecording() {
    Recording r = testRecording(20);
    // One sample each 0.1 s fills the 20 seconds. The areas cycle from 0 to 16 × 0.004 = 0.064,
    // far below the 0.3 at which a change counts as whole-screen and loses its bar.
    for (int i = 0; i < 200; ++i)
        r.activity.push_back(Activity{i * 0.1, 0, 0, 1, 1, (i % 17) * 0.004});
    r.clicks = {Click{2, 0.5, 0.5}, Click{12.5, 0.2, 0.2}};
    return r;
}

// Tests either call show() for the fixed scale, where x = 50 × seconds, or build the view
// themselves when they need another take or size. The helpers below dereference the view, so one
// of the two has to come first. Positions are in the lanes viewport's own coordinates.
class TimelineViewTest : public EditorTest {
protected:
    // Taken as a member so that the application exists before a test body creates its first
    // widget, which Qt requires.
    QApplication& qt = uiApp();

    // The view at 50 points per second over a 20-second take: the scroll area is 1,016 points.
    void show(Edit edit = sampleEdit()) {
        // Anything the model picks up while it opens, such as the source of waveform peaks, has to
        // be set before this call.
        model = open(makeProject(dir / "take", sampleRecording(), std::move(edit)));
        ASSERT_TRUE(model);
        view = std::make_unique<TimelineView>(model);
        // 86 points go to what stands beside the lanes, which leaves them 1,016. Less the 16
        // points that hold no time, that is 1000 / 20 s = 50 points per second.
        view->resize(1016 + 70 + 16, view->sizeHint().height());
        view->show();
        // Lanes past four bring a scroll bar beside them, which takes its width from the lanes.
        pumpUntil(
            [&] { return lanesWidth() == 1016 || canvas().verticalScrollBar()->isVisible(); });
        // The view grows by exactly the width the scroll bar took. Without this the scale would
        // fall below 50 and every hard-coded x in the tests would point at another time.
        if (const int short_ = 1016 - lanesWidth(); short_ != 0) {
            view->resize(view->width() + short_, view->height());
            pumpUntil([&] { return lanesWidth() == 1016; });
        }
        ASSERT_DOUBLE_EQ(view->pps(), 50);
    }
    TimelineCanvas& canvas() { return *view->canvas(); }
    // The viewport's width, not the canvas's: it leaves out the scroll bar.
    int lanesWidth() { return view->canvas()->viewport()->width(); }
    // In a Qt scroll area the viewport is the widget that receives mouse and wheel events and that
    // the blocks are drawn on, so events are sent here.
    QWidget* lanes() { return canvas().viewport(); }

    // Follows Qt's convention for button state: a move names no button but reports the left one as
    // held, and a release names the button but no longer reports it as held. The event is
    // delivered before the call returns, so a test can look at the model between the steps of a
    // drag.
    void mouse(QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, lanes()->mapToGlobal(at), button, held, mods);
        QApplication::sendEvent(lanes(), &event);
    }
    // Press, move in steps and release.
    void dragBy(QPointF from, double dx, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, from, mods);
        for (int i = 1; i <= 4; ++i)
            mouse(QEvent::MouseMove, from + QPointF(dx * i / 4, 0), mods);
        mouse(QEvent::MouseButtonRelease, from + QPointF(dx, 0), mods);
        run();
    }
    // A negative fromLeft means the centre, where a drag moves the block. A small one, such as 2,
    // lands on the left handle, where a drag trims the start. The rectangle is read at call time,
    // so ask again after the block or the lanes have moved.
    QPointF blockPoint(Kind kind, const Uuid& id, double fromLeft = -1) {
        const QRectF r = canvas().blockRect(kind, id);
        EXPECT_FALSE(r.isEmpty());
        return {fromLeft < 0 ? r.center().x() : r.left() + fromLeft, r.center().y()};
    }
    // Half of a 36-point lane below its top. The lane has to be shown, since the row is
    // dereferenced, and the lanes must not be scrolled down.
    double laneY(Kind kind) { return canvas().rows().items(kind)->y + 18; }

    // Declared before the view, so the view is destroyed first, while the model is still there.
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<TimelineView> view;
};

TEST_F(TimelineViewTest, LanesFollowTheEdit) {
    show();
    std::vector<Kind> kinds;
    for (const auto& row : canvas().rows().rows)
        if (row.what == ui::timeline::Row::What::items) kinds.push_back(row.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::zoom, Kind::cut, Kind::caption}));
    EXPECT_EQ(canvas().height(), 52 + 3 * 36 + 10);
    EXPECT_FALSE(view->finishedStripShown());
    widgetShot(*view, "timeline-light");

    // Nothing is pumped between a commit and the checks after it: the view has to rebuild its rows
    // and strip within the commit itself.
    model->commit([](Edit& e) { e.freezes.push_back(Freeze{Uuid::random(), 5, 2}); });
    EXPECT_TRUE(view->finishedStripShown()) << "a freeze brings the finished-video strip";
    ASSERT_TRUE(canvas().rows().items(Kind::speed)) << "and the Speed lane for its marker";
    // The pieces are 0 to 5, the freeze, 5 to 15 and 16 to 20.
    EXPECT_EQ(view->finishedStrip()->blocks()->strip().blocks.size(), 4u)
        << "the cut splits the video";
    model->commit([](Edit& e) { e.freezes.clear(); });
    EXPECT_FALSE(view->finishedStripShown());
    EXPECT_FALSE(canvas().rows().items(Kind::speed));

    view->setShowAllTracks(true);
    // The ruler, the activity lane and all ten kinds. The lanes then reach down to 412 while the
    // canvas stays 206 high.
    EXPECT_EQ(canvas().rows().rows.size(), 12u);
    EXPECT_EQ(canvas().rows().lanes, 52 + 10 * 36);
    EXPECT_EQ(canvas().height(), 52 + 4 * 36 + 10) << "four lanes in view, the rest scroll";
}

// Past four item lanes the timeline stops growing: the lanes scroll up and down inside it, the
// wheel over their titles brings the last ones into view, and their blocks take clicks there.
TEST_F(TimelineViewTest, LanesPastFourScrollAndStayReachable) {
    // Three more kinds join the three of the sample, so six lanes compete for room for four. The
    // view is sized freely here, so times are worked out from its own scale and not from 50.
    Edit e = sampleEdit(); // Zoom, Cut and Captions
    e.speeds = {ranged<Speed>(17, 19)};
    auto note = ranged<Annotation>(4, 9);
    note.text = "Note";
    e.annotations = {note};
    e.masks = {ranged<Mask>(5, 8)};
    model = open(makeProject(dir / "take", sampleRecording(), e));
    ASSERT_TRUE(model);
    view = std::make_unique<TimelineView>(model);
    view->resize(1200, view->sizeHint().height());
    view->show();
    ASSERT_TRUE(pumpUntil([&] { return canvas().verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(canvas().rows().lanes, 52 + 6 * 36);
    EXPECT_EQ(canvas().height(), 52 + 4 * 36 + 10);
    EXPECT_EQ(view->titles()->height(), canvas().height());

    const Uuid hello = model->edit().captions[0].id;
    // Captions is the last of the six lanes and begins at 52 + 5 × 36 = 232, below a canvas 206
    // high.
    EXPECT_GE(canvas().blockRect(Kind::caption, hello).top(), lanes()->height())
        << "the Captions lane starts out of view";
    // The ruler and the Activity lane, with their titles, as they look before the lanes scroll.
    const double fixed = canvas().rows().fixed;
    ASSERT_EQ(fixed, 52);
    // Takes fresh pictures of the top 52 points of both the lanes and their titles, so that
    // comparing two results shows any pixel that moved in either.
    auto fixedRows = [&] {
        return std::pair(lanes()->grab(QRect(0, 0, lanes()->width(), 52)).toImage(),
                         view->titles()->grab(QRect(0, 0, view->titles()->width(), 52)).toImage());
    };
    const auto unscrolled = fixedRows();
    // One notch down, sent to the titles and not to the lanes, where the same wheel would scroll
    // time.
    QWheelEvent wheel(QPointF(30, 60), view->titles()->mapToGlobal(QPointF(30, 60)), {}, {0, -120},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->titles(), &wheel);
    // Two of the six lanes do not fit, so 72 points is the whole way. A single notch has to cover
    // it.
    EXPECT_GE(canvas().scrolledDown(), 2 * 36);
    EXPECT_TRUE(fixedRows() == unscrolled) << "the ruler and the Activity lane stay in place";
    // The lanes are scrolled down at this moment, so a hit test that added the scroll to y = 10
    // would land on something below the ruler and not seek.
    mouse(QEvent::MouseButtonPress, {500, 10});
    mouse(QEvent::MouseButtonRelease, {500, 10});
    run();
    EXPECT_NEAR(model->time(), 500 / view->pps(), 1e-6) << "the ruler still scrubs where it shows";
    EXPECT_EQ(canvas().scrolledDown(), canvas().verticalScrollBar()->maximum()) << "to the last";
    EXPECT_DOUBLE_EQ(view->scrolled(), 0) << "the titles' wheel leaves time where it is";
    const QRectF shown = canvas().blockRect(Kind::caption, hello);
    EXPECT_TRUE(QRectF(lanes()->rect()).contains(shown)) << "now in view";
    widgetShot(*view, "timeline-lanes-scrolled");

    dragBy(shown.center(), 0);
    EXPECT_EQ(model->selection(), (EditorSelection{TimelineLane::caption, hello}));
    const Uuid mask = model->edit().masks[0].id;
    // Mask lies just above Captions. Its rectangle already takes the vertical scroll into account,
    // so the click needs no correction.
    dragBy(blockPoint(Kind::mask, mask), 0);
    EXPECT_EQ(model->selection(), (EditorSelection{TimelineLane::mask, mask}));

    // Back to three lanes: all in view again, nothing scrolled.
    model->commit([](Edit& edit) {
        edit.speeds.clear();
        edit.annotations.clear();
        edit.masks.clear();
    });
    EXPECT_EQ(canvas().height(), 52 + 3 * 36 + 10);
    EXPECT_DOUBLE_EQ(canvas().scrolledDown(), 0);
    EXPECT_TRUE(pumpUntil([&] { return !canvas().verticalScrollBar()->isVisible(); }));
}

TEST_F(TimelineViewTest, WaveformLaneAndFinishedStrip) {
    // Has to be in place before show() opens the model. It returns one flat level for the whole 20
    // seconds, at whatever rate it is asked for.
    peaks = [](const MediaFile&, int perSecond) {
        return std::vector<float>(static_cast<std::size_t>(20 * perSecond), 0.5f);
    };
    Edit e = sampleEdit();
    e.freezes = {Freeze{Uuid::random(), 6, 2}};
    show(e);
    // The peaks arrive some time after the model opens, and the waveform row appears only once
    // they are there, so everything below has to wait for them.
    ASSERT_TRUE(loop.runUntil([&] { return !model->waveform().empty(); }, 10));
    EXPECT_EQ(canvas().rows().rows[2].what, ui::timeline::Row::What::waveform);
    EXPECT_EQ(canvas().height(), 76 + 4 * 36 + 10) << "Zoom, Cut, Speed and Captions";
    QAccessibleInterface* lanesIface = QAccessible::queryAccessibleInterface(lanes());
    ASSERT_TRUE(lanesIface);
    // The waveform comes after all the blocks in the accessible order, although it is drawn above
    // their lanes.
    QAccessibleInterface* wave = lanesIface->child(lanesIface->childCount() - 1);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->text(QAccessible::Name), "Audio waveform");
    EXPECT_EQ(wave->rect().top(), lanes()->mapToGlobal(QPoint(0, 52)).y()) << "under the activity";
    EXPECT_EQ(wave->rect().height(), 24);

    // Pieces: 0–6, the 2 s freeze, 6–15, 16–20: 19 s of video and a 2 s hold.
    auto* strip = view->finishedStrip();
    const auto& blocks = strip->blocks()->strip().blocks;
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[1].label, "Freeze");
    EXPECT_EQ(strip->timeText(), "0:00.0 / 0:21.0");
    // The strip's height does not depend on the edit, so a fixed y will do. The x is cut to a
    // whole point, yet the time below must be 7 to within a millionth: the click goes to the
    // middle of the block, 6 + 2 / 2, and not to the exact spot under the pointer.
    const QPoint middle(static_cast<int>(blocks[1].x + blocks[1].width / 2), 12);
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, middle, strip->blocks()->mapToGlobal(middle), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton)
                                                           : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(strip->blocks(), &event);
    }
    EXPECT_NEAR(model->outputTime(), 7, 1e-6) << "the middle of the freeze, in finished time";
    EXPECT_EQ(strip->timeText(), "0:07.0 / 0:21.0");
    strip->slider()->setValue(strip->slider()->maximum() / 2);
    // Half of the 21 finished seconds. The slider moves in whole steps, hence the wider tolerance.
    EXPECT_NEAR(model->outputTime(), 10.5, 0.01) << "the slider scrubs the finished video";
}

TEST_F(TimelineViewTest, PlayheadMovesWithoutRepaintingLanes) {
    show();
    // The count is taken only after the first paint and whatever is still queued behind it.
    // Otherwise a late first paint would look like one caused by the seek.
    pumpUntil([&] { return canvas().renders() > 0; });
    QCoreApplication::processEvents();
    const int renders = canvas().renders();
    model->seek(4);
    // Lets a repaint that the seek might have asked for really happen. Without it the count would
    // stay the same even if the lanes were marked for repainting.
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas().playhead().x(), 4 * 50 - 6);
    EXPECT_EQ(canvas().renders(), renders) << "seeking while paused repaints no lane";
    model->seek(0);
    EXPECT_EQ(canvas().playhead().x(), -6) << "at 0 the head spans −6 to 6";
    // With nothing scrolled off to the left, x / 50 is the time: 250 is 5 s and 300 is 6 s. The
    // drag to 5000 asks for 100 s.
    canvas().horizontalScrollBar()->setValue(0);

    // The ruler scrubs: a click seeks, a drag follows the pointer.
    mouse(QEvent::MouseButtonPress, {250, 10});
    EXPECT_DOUBLE_EQ(model->time(), 5);
    mouse(QEvent::MouseMove, {300, 10});
    EXPECT_DOUBLE_EQ(model->time(), 6);
    mouse(QEvent::MouseMove, {5000, 10});
    EXPECT_DOUBLE_EQ(model->time(), 20) << "past the end the model clamps";
    mouse(QEvent::MouseButtonRelease, {5000, 10});
}

TEST_F(TimelineViewTest, ScrollsWithTheWheelAndFollowsPlayback) {
    show();
    view->setZoomLevel(3); // 150 pt/s: 3,016 points of content in 1,016
    EXPECT_DOUBLE_EQ(view->pps(), 150);
    QWheelEvent wheel(QPointF(300, 100), lanes()->mapToGlobal(QPointF(300, 100)), {}, {0, -120},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(lanes(), &wheel);
    EXPECT_GT(view->scrolled(), 0) << "the ordinary wheel scrolls time";
    // The follow checks below expect exact offsets, so the distance the wheel covered is taken
    // back first.
    view->scrollTo(0);

    // Setting the clock directly moves the time as playback would, without a seek. At 7 s the
    // playhead is at x = 1050, outside the 1,016 points in view, and still nothing scrolls because
    // the model is paused.
    model->clock().setTime(7);
    EXPECT_DOUBLE_EQ(view->scrolled(), 0) << "paused: never scrolls";
    model->play();
    ASSERT_TRUE(model->playing());
    // The view follows to 990 − 40 = 950. The jump back to 1 s then puts x = 150 left of the view,
    // and it scrolls to 150 − 40 = 110.
    model->clock().setTime(6.6); // x = 990, past 1,016 − 40
    EXPECT_DOUBLE_EQ(view->scrolled(), 950);
    model->clock().setTime(1); // a jump back
    EXPECT_DOUBLE_EQ(view->scrolled(), 110);
    model->pause();
}

TEST_F(TimelineViewTest, TheMagnifierReachesCloseViewsOfATwoHourTake) {
    model = open(makeProject(dir / "long", testRecording(7200)));
    ASSERT_TRUE(model);
    view = std::make_unique<TimelineView>(model);
    view->resize(1016 + 70 + 16, view->sizeHint().height());
    view->show();
    ASSERT_TRUE(pumpUntil([&] { return view->canvas()->viewport()->width() == 1016; }));
    ui::TransportBar transport(model, {});
    // The transport bar knows the timeline only through these callbacks. They read the view each
    // time they are called, so the view has to outlive the bar, which it does as the bar is local
    // to the test.
    transport.setTimelineOptions(
        {{[&] { return view->zoomLevel(); }, [&](double z) { view->setZoomLevel(z); }},
         {[&] { return view->showAllTracks(); }, [&](bool all) { view->setShowAllTracks(all); }},
         [&] { return view->maxZoomLevel(); }});
    QSlider* magnifier = transport.magnifier();
    // 1000 / 7200 would be about 0.14 points per second, so the floor applies.
    EXPECT_DOUBLE_EQ(view->pps(), 4) << "the whole take at the 4-point floor";
    magnifier->setValue(magnifier->maximum());
    EXPECT_NEAR(view->pps(), 100, 1e-6) << "a long take still reaches 100 points per second";
    magnifier->setValue(magnifier->maximum() / 2);
    // Halfway along the slider is the square root of the top level, so equal slider distances
    // multiply the scale by equal factors.
    EXPECT_NEAR(view->zoomLevel(), std::sqrt(view->maxZoomLevel()), 1e-6) << "logarithmic";
    magnifier->setValue(0);
    EXPECT_DOUBLE_EQ(view->zoomLevel(), 1);
}

TEST_F(TimelineViewTest, BlockDragsMoveTrimAndSnap) {
    show();
    const Uuid zoom = model->edit().zooms[0].id;
    dragBy(blockPoint(Kind::zoom, zoom), 100);
    EXPECT_NEAR(model->edit().zooms[0].start, 12, 1e-9) << "100 points at 50 pt/s";
    EXPECT_NEAR(model->edit().zooms[0].end, 15, 1e-9);
    EXPECT_EQ(model->selection(), (EditorSelection{TimelineLane::zoom, zoom}));
    EXPECT_TRUE(model->canUndo());
    model->undo();
    // The four moves of the drag already changed the edit, but a single undo goes back past all of
    // them.
    EXPECT_DOUBLE_EQ(model->edit().zooms[0].start, 10) << "the whole drag is one step";

    // Near the playhead at 12.1: a plain drag snaps, a Ctrl drag does not.
    model->seek(12.1);
    // The drag alone would put the start at 12. The playhead at 12.1 is 0.1 s away, 5 points at
    // this scale, which is near enough to snap.
    dragBy(blockPoint(Kind::zoom, zoom), 100);
    EXPECT_DOUBLE_EQ(model->edit().zooms[0].start, 12.1);
    model->undo();
    dragBy(blockPoint(Kind::zoom, zoom), 100, Qt::ControlModifier);
    EXPECT_NEAR(model->edit().zooms[0].start, 12, 1e-9);

    // A 0.2 s caption after another ending at 2.8: its left handle never reaches before 2.8.
    model->seek(19);
    const Uuid hi = model->edit().captions[1].id;
    // −200 points asks for 3 − 4 = −1 s, and the end of the caption before it stops the handle at
    // 2.8. The block's place is looked up again for the next drag, because its left edge has
    // moved.
    dragBy(blockPoint(Kind::caption, hi, 2), -200);
    EXPECT_GE(model->edit().captions[1].start, 2.8);
    dragBy(blockPoint(Kind::caption, hi, 2), 200);
    EXPECT_DOUBLE_EQ(model->edit().captions[1].start, 2.8) << "nor past its own end";
    EXPECT_DOUBLE_EQ(model->edit().captions[1].end, 3.2);
}

TEST_F(TimelineViewTest, ClicksSelectSeekAndDoubleClicksAdd) {
    // In milliseconds and for the whole application. It keeps the wait for a single click on empty
    // space short, and the 0.3 s pause at the end of this test relies on it.
    QApplication::setDoubleClickInterval(150);
    show();
    const Uuid zoom = model->edit().zooms[0].id;
    const Uuid cut = model->edit().cuts[0].id;
    // Away from every target, so that a seek by a click, or the lack of one, shows in the time.
    model->seek(19);
    dragBy(blockPoint(Kind::zoom, zoom), 1); // under 2 points: a click
    EXPECT_EQ(model->selection(), (EditorSelection{TimelineLane::zoom, zoom}));
    // The click lands on the middle of the block, 11.5 s, but a zoom seeks to a point 0.9 s after
    // its start and not to the pointer.
    EXPECT_NEAR(model->time(), 10.9, 1e-9);
    EXPECT_FALSE(model->canUndo()) << "a click is no edit";
    dragBy(blockPoint(Kind::cut, cut), 0);
    EXPECT_EQ(model->selection(), (EditorSelection{TimelineLane::cut, cut}));
    EXPECT_NEAR(model->time(), 10.9, 1e-9) << "a cut block only selects";

    // A single click on empty Zoom-lane space clears the selection and seeks, once the
    // double-click interval has passed.
    const QPointF empty(250, laneY(Kind::zoom));
    mouse(QEvent::MouseButtonPress, empty);
    mouse(QEvent::MouseButtonRelease, empty);
    EXPECT_TRUE(model->selection()) << "it waits for a possible second click";
    EXPECT_TRUE(pumpUntil([&] { return !model->selection(); }));
    EXPECT_DOUBLE_EQ(model->time(), 5);

    // A double click there adds a zoom at 5 s and does nothing else.
    model->seek(19);
    mouse(QEvent::MouseButtonPress, empty);
    mouse(QEvent::MouseButtonRelease, empty);
    // The second click arrives as a press followed by the double-click event. That press must
    // neither count as another click nor let the first one go through.
    mouse(QEvent::MouseButtonPress, empty);
    mouse(QEvent::MouseButtonDblClick, empty);
    mouse(QEvent::MouseButtonRelease, empty);
    run();
    ASSERT_EQ(model->edit().zooms.size(), 2u);
    // The new zoom comes first in the list although it was added last, because it starts before
    // the one at 10 s.
    EXPECT_DOUBLE_EQ(model->edit().zooms[0].start, 5);
    // The condition is never true, so this simply pumps events for 0.3 s, twice the double-click
    // interval. A single click still waiting would fire within that time.
    pumpUntil([] { return false; }, 0.3);
    EXPECT_TRUE(model->selection()) << "the new zoom stays selected";
    EXPECT_DOUBLE_EQ(model->time(), 19) << "no single-click seek";
}

TEST_F(TimelineViewTest, FreezeMarkersDragAndClick) {
    Edit e = sampleEdit();
    e.freezes = {Freeze{Uuid::random(), 5, 2}};
    show(e);
    const Uuid id = model->edit().freezes[0].id;
    const QRectF marker = canvas().freezeRect(id);
    EXPECT_DOUBLE_EQ(marker.left(), 5 * 50 - 6);
    dragBy(marker.center(), 5000);
    EXPECT_DOUBLE_EQ(model->edit().freezes[0].at, 19.95) << "0.05 s before the end at most";
    EXPECT_EQ(model->selection(), (EditorSelection{TimelineLane::freeze, id}));
    // The marker has moved to the far end, so its place is read again. −2000 points is −40 s,
    // which stops at 0.
    dragBy(canvas().freezeRect(id).center(), -2000);
    EXPECT_DOUBLE_EQ(model->edit().freezes[0].at, 0);
    model->seek(10);
    // At 0 the marker's centre is on the left edge of the lanes, and half of it lies outside. Five
    // points to the right is still on the marker and well inside the view.
    dragBy(canvas().freezeRect(id).center() + QPointF(5, 0), 0);
    EXPECT_DOUBLE_EQ(model->time(), 0) << "a click moves the playhead to the freeze";
}

TEST_F(TimelineViewTest, DragsThatChangeNothingOrAreUndoneLeaveNoStep) {
    show();
    const Uuid zoom = model->edit().zooms[0].id;
    // Kept for both drags: each one ends with the zoom back at 10 s, so the point stays on the
    // block.
    const QPointF at = blockPoint(Kind::zoom, zoom);
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseMove, at + QPointF(60, 0));
    // The pointer did travel far enough to be a drag and not a click, so it is the unchanged
    // result that must keep the history empty.
    mouse(QEvent::MouseMove, at);
    mouse(QEvent::MouseButtonRelease, at);
    run();
    EXPECT_FALSE(model->canUndo()) << "released where it began";

    // Undo in the middle of a drag abandons it.
    model->commit([](Edit& e) { e.cuts.clear(); });
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseMove, at + QPointF(60, 0));
    // The edit follows the pointer during the drag, 60 / 50 = 1.2 s later, before anything is
    // recorded in the history.
    EXPECT_NEAR(model->edit().zooms[0].start, 11.2, 1e-9);
    model->undo();
    ASSERT_EQ(model->edit().cuts.size(), 1u);
    mouse(QEvent::MouseMove, at + QPointF(120, 0));
    mouse(QEvent::MouseButtonRelease, at + QPointF(120, 0));
    run();
    EXPECT_DOUBLE_EQ(model->edit().zooms[0].start, 10) << "later moves change nothing";
    // Recording a new step would have dropped the redo, so its presence shows that the release
    // added none.
    EXPECT_TRUE(model->canRedo()) << "and the release records nothing";
}

TEST_F(TimelineViewTest, BlocksAreAccessibleButtons) {
    show();
    QAccessibleInterface* lanesIface = QAccessible::queryAccessibleInterface(lanes());
    ASSERT_TRUE(lanesIface);
    // The zoom, the cut and two captions, in lane order from the top and by time within a lane.
    // This take has no waveform child.
    ASSERT_EQ(lanesIface->childCount(), 4);
    QStringList names;
    for (int i = 0; i < lanesIface->childCount(); ++i)
        names << lanesIface->child(i)->text(QAccessible::Name);
    EXPECT_EQ(names, (QStringList{"1.5× · pinned, 0:10.0 to 0:13.0", "Cut, 0:15.0 to 0:16.0",
                                  "Hello there, 0:01.0 to 0:02.8", "Hi, 0:03.0 to 0:03.2"}));
    QAccessibleInterface* zoom = lanesIface->child(0);
    EXPECT_EQ(zoom->role(), QAccessible::Button);
    // x is 10 s × 50. A block starts 5 points below the top of its lane, and the first lane starts
    // at 52.
    EXPECT_EQ(zoom->rect().topLeft(), lanes()->mapToGlobal(QPoint(500, 52 + 5)));
    model->seek(19);
    // Unlike a mouse click on the same block, which would move the time to 10.9.
    zoom->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(zoom->state().selected);
    EXPECT_DOUBLE_EQ(model->time(), 19) << "the default action selects without seeking";
}

TEST_F(TimelineViewTest, ClockTextChangesWithTheShownTenth) {
    show();
    ui::timeline::ClockText text(model);
    EXPECT_EQ(text.text(), "0:00.0") << "the current time from the start";
    model->clock().setTime(59.93);
    EXPECT_EQ(text.text(), "0:59.9");
    // At a full minute the seconds return to 0 and the minute counts up, so 60.0 is never shown as
    // seconds.
    model->clock().setTime(60.0);
    EXPECT_EQ(text.text(), "1:00.0");
}

// The transport's clock and length read alike: End goes to the length, whatever its tenths.
TEST_F(TimelineViewTest, AtTheEndTheClockReadsTheLength) {
    int takes = 0;
    for (const auto& [duration, end] :
         {std::pair{40.6, "0:40.6"}, std::pair{40.96, "0:41.0"}, std::pair{40.0, "0:40.0"}}) {
        // Names the case in any failure below, since all three run through the same lines.
        SCOPED_TRACE(end);
        // Each round opens a take in a folder of its own. The transport bar below is destroyed at
        // the end of the round, before the next model replaces this one.
        model =
            open(makeProject(dir / ("take" + std::to_string(++takes)), testRecording(duration)));
        ASSERT_TRUE(model);
        ui::TransportBar transport(model, {});
        ui::runEditorCommand(*model, ui::EditorCommand::toEnd);
        run();
        auto* reading = transport.findChild<QLabel*>(QStringLiteral("clock"));
        auto* length = transport.findChild<QLabel*>(QStringLiteral("length"));
        ASSERT_TRUE(reading && length);
        // 40.96 has to round up to 41.0 in both labels. If one of them cut the digits off instead,
        // it would read 40.9 beside 41.0.
        EXPECT_EQ(reading->text().toStdString(), end);
        EXPECT_EQ(length->text().toStdString(), std::string("/ ") + end);
    }
}

TEST_F(TimelineViewTest, Shots) {
    if (!shotsFolder()) GTEST_SKIP() << "VELMO_UI_SHOTS is not set";
    Edit e = sampleEdit();
    e.freezes = {Freeze{Uuid::random(), 6, 2}};
    Annotation a;
    a.start = 4;
    a.end = 9;
    a.text = "Click here";
    e.annotations = {a};
    e.speeds = {ranged<Speed>(17, 19)};
    show(e);
    model->setSelection(EditorSelection{TimelineLane::zoom, model->edit().zooms[0].id});
    model->seek(7.3);
    // Asks for the height again, now that the edit has five lanes and a finished-video strip.
    view->resize(view->width(), view->sizeHint().height());
    QCoreApplication::processEvents();
    widgetShot(*view, "timeline-edits-light");
    view->setZoomLevel(6);
    view->scrollTo(400);
    // Lets the new zoom level and scroll position take effect before the picture is taken.
    QCoreApplication::processEvents();
    widgetShot(*view, "timeline-edits-light-zoomed");
    ui::Theme::apply(qt, ui::Appearance::dark);
    view->setZoomLevel(1);
    QCoreApplication::processEvents();
    widgetShot(*view, "timeline-edits-dark");
    // The theme belongs to the application, which the other tests share, so the light one is put
    // back.
    ui::Theme::apply(qt, ui::Appearance::light);
}

} // namespace
} // namespace velmo::test
