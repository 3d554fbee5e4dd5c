/*
 * Puts a real inspector panel before the tests derived from InspectorTest and checks what its
 * controls do to the edit. show() writes a take into the test folder, opens it and hands over to
 * showPanel(), which builds the panel in a window. The services read fixture fields when called,
 * so a test scripts the next answer by setting a field before it clicks. Controls are found by
 * accessible name and judged by the edit and by the place in the undo history. Before showing a
 * second take, a test drops window and model, in that order, and removes the take's folder.
 */
#pragma once

// The inspector in a harness window on a real editor model over a generated take (fake clock,
// fake player, a builder without media), with scripted desktop services.

#include "editor/editor_fixture.h"
#include "model/json.h"
#include "model/look_fields.h"
#include "model/velmo_error.h"
#include "platform/files/settings.h"
#include "ui/inspector/colour_well.h"
#include "ui/inspector/inspector_panel.h"
#include "ui/inspector/inspector_tabs.h"
#include "ui/inspector/row_column.h"
#include "ui_test_support.h"

#include <QAbstractSlider>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <fstream>
#include <memory>
#include <sstream>

namespace velmo::test {

class InspectorTest : public EditorTest {
protected:
    // Qt needs its application object before the first widget is made.
    void SetUp() override { uiApp(); }
    void TearDown() override {
        // The window owns the panel, and the panel works on the model, so the window goes first.
        // `panel` dangles from here until the next showPanel().
        window.reset();
        model.reset();
    }

    // A 30 s take whose cursor the editor draws, recorded with a top bar and a bottom panel.
    static Recording recording() {
        Recording r = testRecording(30);
        r.cursorRendered = true;
        // The third and fourth numbers are the top and bottom edges: a crop with these values
        // reads 3% and 5% on its sliders.
        r.osInsets = Insets{0, 0, 0.03, 0.05};
        return r;
    }

    // Opens the take and shows the panel in a window `width` wide; every folding section open
    // unless `folded`.
    ui::InspectorPanel& show(Edit edit = {}, Recording r = recording(), int width = 320,
                             bool folded = false) {
        if (!folded)
            for (const char* key :
                 {"velmo.section.frame", "velmo.section.cursor", "velmo.section.colour",
                  "velmo.section.logo", "velmo.section.crop"})
                settings.set(key, true);
        model = open(makeProject(dir / "take", r, std::move(edit)));
        return showPanel(width);
    }

    // Shows the panel on the open `model` in a window `width` wide.
    ui::InspectorPanel& showPanel(int width = 320) {
        // Assigning a new window destroys the one before it, and the panel inside it too.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The callbacks capture the fixture, not the values, so nextPicture or wallpaper may
        // change between two clicks on the same panel. The chooser answers before it returns, with
        // no dialog, so a test can check the edit straight after click().
        ui::InspectorServices services{
            settings, dir / "app", [this] { ++panelBeeps; },
            [this](QWidget*, ui::PictureChosen chosen) { chosen(nextPicture); },
            [this] { return wallpaper; }};
        services.chooseAudio = [this](QWidget*, ui::PictureChosen chosen) { chosen(nextAudio); };
        services.musicFile = [this](const MusicLibrary::Track& track) { return musicFile(track); };
        panel = new ui::InspectorPanel(model, services, window.get());
        layout->addWidget(panel);
        window->resize(width, 900);
        window->show();
        // Lets the show and layout events run before a test looks at visibility or sizes.
        QCoreApplication::processEvents();
        return *panel;
    }

    // Every widget of a type under `root` (our widget classes carry no meta-object, so
    // findChildren cannot tell them apart).
    template <class W> static std::vector<W*> all(const QObject* root) {
        std::vector<W*> out;
        for (QWidget* w : root->findChildren<QWidget*>())
            if (auto* typed = dynamic_cast<W*>(w)) out.push_back(typed);
        return out;
    }
    // The shown control with this accessible name in the current tab.
    template <class W> W* find(const QString& name) {
        // A shown match wins; otherwise the first hidden one is returned, so a test can check that
        // a control is there but hidden. Null means that no widget of the type has the name.
        W* fallback = nullptr;
        for (W* w : all<W>(panel)) {
            if (w->accessibleName() != name) continue;
            if (w->isVisibleTo(panel)) return w;
            if (!fallback) fallback = w;
        }
        return fallback;
    }
    ui::ValueSlider* slider(const QString& label) {
        // The accessible name sits on the inner QSlider, and the ValueSlider is its direct parent.
        // Null comes back when either is not there.
        auto* s = find<QSlider>(label);
        return s ? dynamic_cast<ui::ValueSlider*>(s->parentWidget()) : nullptr;
    }
    // Null counts as not shown, so the result of find() or slider() can be passed in unchecked.
    bool shown(QWidget* w) { return w && w->isVisibleTo(panel); }

    static void drag(QAbstractSlider* s, std::initializer_list<int> positions) {
        // Pressing first makes the moves count as a drag by hand: Qt emits sliderMoved while the
        // slider is down and sliderReleased when it is let go. With no positions this is a click
        // without a move.
        s->setSliderDown(true);
        for (int p : positions)
            s->setSliderPosition(p);
        s->setSliderDown(false);
    }
    // Undo lowers this again, so tests compare it with a value noted earlier rather than with
    // fixed counts.
    std::size_t steps() const { return model->historyIndex(); }

    // Every slider, toggle and choice of the shown page, checked for its undo steps.
    void checkEveryControl(const QString& page) {
        // `page` is wording for the failure messages; the controls come from the tab shown now.
        const QWidget* root = panel->page(panel->tab());
        int sliders = 0, toggles = 0, choices = 0;
        for (QSlider* s : root->findChildren<QSlider*>()) {
            if (!s->isVisibleTo(panel)) continue;
            ++sliders;
            const QString what = page + " slider " + s->accessibleName();
            const Edit before = model->edit();
            const std::size_t h = steps();
            const int from = s->value();
            // The target lies towards the far end, so the drag is a real change. On a range of 0
            // to 1000, a knob at 700 goes by 400 to 100, and one at 200 goes by 550 to 900.
            const int to = from > s->maximum() / 2 ? s->minimum() + 100 : s->maximum() - 100;
            drag(s, {(from + to) / 2, to});
            EXPECT_EQ(steps(), h + 1) << what.toStdString() << ": a drag is one step";
            EXPECT_NE(model->edit(), before) << what.toStdString();
            model->undo();
            QCoreApplication::processEvents();
            EXPECT_EQ(model->edit(), before) << what.toStdString() << ": undo restores";
            EXPECT_EQ(s->value(), from) << what.toStdString() << ": the knob follows undo";

            drag(s, {});
            EXPECT_EQ(steps(), h) << what.toStdString() << ": a click without a move is none";
            // At the maximum a step up would change nothing, so the knob is stepped down there.
            s->triggerAction(from < s->maximum() ? QAbstractSlider::SliderSingleStepAdd
                                                 : QAbstractSlider::SliderSingleStepSub);
            EXPECT_EQ(steps(), h + 1) << what.toStdString() << ": a keyboard step is one";
            model->undo();
            QCoreApplication::processEvents();
        }
        for (QCheckBox* t : root->findChildren<QCheckBox*>()) {
            if (!t->isVisibleTo(panel) || !t->isEnabled()) continue;
            ++toggles;
            const std::string what = (page + " toggle " + t->text()).toStdString();
            const Edit before = model->edit();
            const std::size_t h = steps();
            const bool was = t->isChecked();
            t->click();
            // A screen reader's toggle acts as a click does.
            QAccessible::queryAccessibleInterface(t)->actionInterface()->doAction(
                QAccessibleActionInterface::toggleAction());
            EXPECT_EQ(steps(), h + 2) << what << ": on and off are two steps";
            model->undo();
            QCoreApplication::processEvents();
            // This undo takes back the accessible toggle alone, so the box stands where the click
            // had left it.
            EXPECT_NE(t->isChecked(), was) << what << ": the box follows undo";
            model->undo();
            QCoreApplication::processEvents();
            EXPECT_EQ(t->isChecked(), was) << what;
            EXPECT_EQ(steps(), h) << what << ": showing the edit writes nothing";
            EXPECT_EQ(model->edit(), before) << what;
        }
        for (ui::SegmentedBase* c : all<ui::SegmentedBase>(root)) {
            if (!c->isVisibleTo(panel)) continue;
            ++choices;
            const std::string what = (page + " choice " + c->segment(0)->text()).toStdString();
            const Edit before = model->edit();
            const std::size_t h = steps();
            const int current = c->current();
            // A negative index means that no segment is chosen, so there is none to choose again.
            if (current >= 0) {
                c->segment(current)->click();
                QCoreApplication::processEvents();
                EXPECT_EQ(steps(), h) << what << ": choosing the current value is none";
            }
            // Segment 1 is picked unless it is the current one, so the picker needs at least two
            // segments.
            c->segment(current == 1 ? 0 : 1)->click();
            // The step may come some turns after the click. A timeout ends this helper here, and
            // the controls after it stay unchecked.
            ASSERT_TRUE(pumpUntil([&] { return steps() == h + 1; })) << what;
            model->undo();
            QCoreApplication::processEvents();
            EXPECT_EQ(model->edit(), before) << what;
            EXPECT_EQ(c->current(), current) << what << ": the picker follows undo";
        }
        for (QComboBox* box : root->findChildren<QComboBox*>()) {
            // The transcription language is a setting, not part of the edit.
            if (!box->isVisibleTo(panel) || box->accessibleName() == "Language") continue;
            ++choices;
            const std::string what = (page + " pop-up " + box->accessibleName()).toStdString();
            const std::size_t h = steps();
            const int current = box->currentIndex();
            if (current >= 0) {
                // QComboBox emits activated for a choice by the user, not for setCurrentIndex, so
                // the signal is emitted by hand. Emitting it does not move currentIndex by itself.
                emit box->activated(current);
                EXPECT_EQ(steps(), h) << what << ": choosing the current value is none";
            }
            emit box->activated(current == 1 ? 0 : 1);
            EXPECT_EQ(steps(), h + 1) << what;
            model->undo();
            QCoreApplication::processEvents();
            EXPECT_EQ(box->currentIndex(), current) << what;
        }
        for (ui::ColourWell* well : all<ui::ColourWell>(root)) {
            if (!well->isVisibleTo(panel)) continue;
            const std::string what = (page + " colour " + well->accessibleName()).toStdString();
            const std::size_t h = steps();
            well->choose(QColor(10, 200, 30));
            EXPECT_EQ(steps(), h + 1) << what;
            well->choose(QColor(10, 200, 30));
            EXPECT_EQ(steps(), h + 1) << what << ": the same colour again is none";
            model->undo();
        }
        // Guards against a page whose controls were not found, where the loops would pass without
        // checking anything. Colour wells are not counted.
        EXPECT_GT(sliders + toggles + choices, 0) << page.toStdString();
    }

    // The texts of the shown labels of the current tab.
    std::vector<QString> texts() {
        std::vector<QString> out;
        for (QLabel* l : panel->page(panel->tab())->findChildren<QLabel*>())
            if (l->isVisibleTo(panel) && !l->text().isEmpty()) out.push_back(l->text());
        return out;
    }
    bool showsText(const QString& text) {
        for (const QString& t : texts())
            if (t == text) return true;
        return false;
    }
    void select(TimelineLane lane, const Uuid& id) {
        // A selection can switch the tab, so events run before the test looks at the panel.
        model->setSelection(EditorSelection{lane, id});
        QCoreApplication::processEvents();
    }
    ui::SegmentedBase* picker(const QString& name) { return find<ui::SegmentedBase>(name); }
    void pick(const QString& name, int index) {
        const std::size_t h = steps();
        // The name must exist and `index` must differ from the current segment, as choosing the
        // current one records no step.
        picker(name)->segment(index)->click();
        ASSERT_TRUE(pumpUntil([&] { return steps() == h + 1; })) << name.toStdString();
    }
    // project.json after the pending save.
    ProjectFile stored() {
        EXPECT_TRUE(model->flushEdits());
        std::ifstream in(dir / "take" / "project.json", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return ProjectFile::decode(s.str());
    }

    Settings settings{dir / "settings.json"};
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<QWidget> window;
    ui::InspectorPanel* panel = nullptr;
    int panelBeeps = 0;
    // Nullopt plays a chooser closed without a choice.
    std::optional<std::filesystem::path> nextPicture;
    // Nullopt plays a desktop that names no picture.
    std::optional<std::filesystem::path> wallpaper;
    std::optional<std::filesystem::path> nextAudio;
    // The built-in tracks' files (on a worker).
    std::function<std::filesystem::path(const MusicLibrary::Track&)> musicFile =
        [](const MusicLibrary::Track&) -> std::filesystem::path {
        // A test that needs a track replaces the function; the service looks it up at each call,
        // so that works after the panel is made too.
        throw VelmoError("No music in this test.");
    };
};

// A small PNG picture at `path`.
inline std::filesystem::path writePicture(const std::filesystem::path& path,
                                          QColor colour = QColor(200, 40, 40)) {
    std::filesystem::create_directories(path.parent_path());
    QImage image(32, 20, QImage::Format_RGB32);
    image.fill(colour);
    // Qt takes the file format from the suffix of the path.
    image.save(QString::fromStdString(path.string()));
    return path;
}

} // namespace velmo::test
