// The Motion tab: the zoom, speed-change and freeze editors, the automatic zooms and the cuts.

#include "inspector_fixture.h"
#include "model/json.h"
#include "ui/kit/controls.h"

#include <QLabel>
#include <QPushButton>
#include <cmath>

namespace velmo::test {
namespace {

class InspectorMotionTest : public InspectorTest {
protected:
    // The first zoom as project.json holds it.
    Json storedZoom() {
        EXPECT_TRUE(model->flushEdits());
        std::ifstream in(dir / "take" / "project.json", std::ios::binary);
        return Json::parse(in).at("edit").at("zooms").at(0);
    }
    // The lit buttons of a preset row.
    std::vector<QString> lit(const QString& group) {
        std::vector<QString> out;
        for (QWidget* row : panel->findChildren<QWidget*>())
            if (row->accessibleName() == group && row->isVisibleTo(panel))
                for (QPushButton* b : row->findChildren<QPushButton*>())
                    if (b->styleSheet().contains(ui::Theme::accent().name()))
                        out.push_back(b->text());
        return out;
    }

    static Zoom zoom(double start, double end, double scale) {
        Zoom z;
        z.start = start;
        z.end = end;
        z.scale = scale;
        return z;
    }
};

TEST_F(InspectorMotionTest, EveryMotionControlIsOneUndoStepPerGesture) {
    Edit e;
    e.zooms.push_back(zoom(10, 14, 2));
    Speed s;
    s.start = 3;
    s.end = 6;
    s.rate = 2;
    e.speeds.push_back(s);
    Freeze f;
    f.at = 20;
    e.freezes.push_back(f);
    e.style.smoothCuts = true;
    show(e);
    panel->setTab(ui::motionTab);
    checkEveryControl("Motion");
    for (auto [lane, id] : {std::pair{TimelineLane::zoom, e.zooms[0].id},
                            {TimelineLane::speed, s.id},
                            {TimelineLane::freeze, f.id}}) {
        select(lane, id);
        ASSERT_EQ(panel->tab(), ui::motionTab);
        checkEveryControl("Motion item");
    }
}

TEST_F(InspectorMotionTest, ZoomEditor) {
    Edit e;
    e.zooms.push_back(zoom(10, 14, 2.04));
    show(e);
    panel->setTab(ui::motionTab);
    // Nothing selected, or a cut selected: how to get a zoom.
    EXPECT_TRUE(showsText("Select a zoom on the timeline to adjust it."));
    select(TimelineLane::cut, Uuid::random());
    EXPECT_TRUE(showsText("Select a zoom on the timeline to adjust it."));

    const Uuid id = e.zooms[0].id;
    select(TimelineLane::zoom, id);
    EXPECT_TRUE(showsText("0:10.0 – 0:14.0"));
    EXPECT_FALSE(showsText("Select a zoom on the timeline to adjust it."));
    EXPECT_EQ(slider("Strength")->readout(), "2.0×");
    EXPECT_EQ(lit("Strength presets"), (std::vector<QString>{"2×"}));
    model->commit([](Edit& x) { x.zooms[0].scale = 2.06; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(lit("Strength presets").empty());
    find<QPushButton>("2.5×")->click();
    EXPECT_EQ(model->edit().zooms[0].scale, 2.5);

    // Pace: absent reads Balanced; a choice is stored.
    EXPECT_EQ(picker("Zoom pace")->current(), 1);
    pick("Zoom pace", 2);
    EXPECT_EQ(model->edit().zooms[0].pace, ZoomPace::quick);

    // Spotlight and tilt are stored as true or left out, never false.
    for (auto [name, key] : {std::pair{"Spotlight", "spotlight"}, {"3D tilt", "tilt"}}) {
        find<QCheckBox>(name)->click();
        EXPECT_EQ(storedZoom().value(key, Json()), Json(true)) << name;
        find<QCheckBox>(name)->click();
        EXPECT_FALSE(storedZoom().contains(key)) << name;
    }

    // Pinned starts at the focus track's point at the zoom's middle; Follow cursor drops it.
    EXPECT_FALSE(showsText("Click the preview to move the focus point."));
    pick("Focus", 1);
    ASSERT_TRUE(model->edit().zooms[0].pinned);
    EXPECT_EQ(*model->edit().zooms[0].pinned, model->track().at(12));
    EXPECT_TRUE(showsText("Click the preview to move the focus point."));
    pick("Focus", 0);
    EXPECT_FALSE(model->edit().zooms[0].pinned);

    // Re-run clears the selection first, and one undo brings every earlier zoom back.
    const Edit before = model->edit();
    find<QPushButton>("Re-run auto zoom")->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->selection());
    EXPECT_TRUE(model->edit().zooms.empty()) << "a take without clicks or typing gets no zooms";
    EXPECT_TRUE(showsText("Select a zoom on the timeline to adjust it."));
    model->undo();
    EXPECT_EQ(model->edit().zooms, before.zooms);
}

// Undo and redo around a selected zoom: its editor while it stands, the no-selection text once
// it is gone, never an empty tab.
TEST_F(InspectorMotionTest, UndoingASelectedZoomShowsWhatIsLeft) {
    Edit e;
    e.zooms.push_back(zoom(10, 14, 2));
    show(e);
    panel->setTab(ui::motionTab);
    const QString none = "Select a zoom on the timeline to adjust it.";

    // A zoom added (and so selected), then undone.
    model->setTime(20);
    model->add(TimelineLane::zoom, 20);
    QCoreApplication::processEvents();
    ASSERT_EQ(model->edit().zooms.size(), 2u);
    EXPECT_TRUE(showsText("0:20.0 – 0:23.0"));
    model->undo();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->selection());
    EXPECT_EQ(panel->tab(), ui::motionTab);
    EXPECT_TRUE(showsText(none));
    widgetShot(*window, "inspector-motion-zoom-undone");
    model->redo();
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsText(none)) << "redo brings the zoom back, not the selection";

    // Added from another tab, undone there.
    panel->setTab(ui::lookTab);
    model->setTime(24);
    model->add(TimelineLane::zoom, 24);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->tab(), ui::motionTab);
    panel->setTab(ui::lookTab);
    model->undo();
    QCoreApplication::processEvents();
    panel->setTab(ui::motionTab);
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsText(none));
    widgetShot(*window, "inspector-motion-zoom-undone-2");

    // A change to the selected zoom undone: the zoom stays selected, with its old values.
    select(TimelineLane::zoom, e.zooms[0].id);
    find<QPushButton>("3×")->click();
    EXPECT_EQ(slider("Strength")->readout(), "3.0×");
    model->undo();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->selection());
    EXPECT_TRUE(showsText("0:10.0 – 0:14.0"));
    EXPECT_EQ(slider("Strength")->readout(), "2.0×");
    EXPECT_FALSE(showsText(none));
}

TEST_F(InspectorMotionTest, SpeedChangeEditor) {
    Edit e;
    Speed s;
    s.start = 10;
    s.end = 13;
    s.rate = 2;
    e.speeds.push_back(s);
    e.zooms.push_back(zoom(10, 12, 2));
    show(e);
    // A selected speed change wins over a zoom.
    select(TimelineLane::speed, s.id);
    EXPECT_TRUE(showsText("0:10.0 – 0:13.0 plays in 0:01.5"));
    EXPECT_EQ(slider("Speed")->readout(), "2×");
    EXPECT_TRUE(showsText("Speech stays at its normal pitch; above about 2× it gets hard to "
                          "follow."));

    struct Case {
        double rate;
        QString readout;
        std::vector<QString> lit;
    };
    for (const Case& c :
         {Case{0.25, "0.25×", {}}, Case{8, "8×", {"8×"}}, Case{1.5, "1.5×", {"1.5×"}},
          Case{1.995, "2×", {"2×"}}, Case{2.02, "2×", {}}}) {
        model->commit([&](Edit& x) { x.speeds[0].rate = c.rate; });
        QCoreApplication::processEvents();
        EXPECT_EQ(slider("Speed")->readout(), c.readout) << c.rate;
        EXPECT_EQ(lit("Speed presets"), c.lit) << c.rate;
    }

    // A rate no editor stores (a hand-edited file) still gives a number of seconds.
    for (double rate : {0.0, -1.0}) {
        model->commit([&](Edit& x) { x.speeds[0].rate = rate; });
        QCoreApplication::processEvents();
        auto* line = find<QLabel>("Speed range");
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->text().startsWith("0:10.0 – 0:13.0 plays in 0:"))
            << line->text().toStdString();
        EXPECT_FALSE(line->text().contains("inf") || line->text().contains("nan"));
    }

    const std::size_t h = steps();
    pick("Audio", 1);
    EXPECT_EQ(steps(), h + 1);
    EXPECT_TRUE(model->edit().speeds[0].mute);
    EXPECT_TRUE(showsText("Silent while sped up, then the audio continues."));
    find<QPushButton>("4×")->click();
    EXPECT_EQ(model->edit().speeds[0].rate, 4);
    find<QPushButton>("Delete")->click();
    EXPECT_TRUE(model->edit().speeds.empty());
    EXPECT_FALSE(model->selection());
}

TEST_F(InspectorMotionTest, FreezeEditorAndCuts) {
    Edit e;
    Freeze f;
    f.at = 65.3;
    e.freezes.push_back(f);
    show(e, testRecording(90));
    select(TimelineLane::freeze, f.id);
    EXPECT_TRUE(showsText("Holds the picture at 1:05.3. Audio pauses during the hold, then picks "
                          "up where it left off."));
    EXPECT_EQ(slider("Hold for")->readout(), "2.0 s");

    // Cuts: only the switch and the note while off; the hidden values stay.
    EXPECT_FALSE(shown(find<QComboBox>("Transition")));
    EXPECT_FALSE(shown(slider("Length")));
    find<QCheckBox>("Smooth cuts")->click();
    auto* transition = find<QComboBox>("Transition");
    ASSERT_TRUE(shown(transition));
    EXPECT_EQ(transition->currentText(), "Background");
    EXPECT_EQ(transition->count(), 7);
    EXPECT_EQ(slider("Length")->readout(), "0.25 s");
    emit transition->activated(3);
    EXPECT_EQ(model->edit().style.cutStyle, CutStyle::crossfade);
    find<QCheckBox>("Smooth cuts")->click();
    EXPECT_FALSE(shown(transition));
    EXPECT_EQ(model->edit().style.cutStyle, CutStyle::crossfade);
}

} // namespace
} // namespace velmo::test
