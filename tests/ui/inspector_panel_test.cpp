// The inspector panel on a real editor model: every control's undo steps, the tab that follows
// the selection, text typed without Return, and what reaches project.json.

#include "inspector_fixture.h"
#include "support/take_fixture.h"
#include "ui/captions/captions_panel.h"
#include "ui/captions/transcript_view.h"
#include "ui/inspector/colour_well.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

namespace velmo::test {
namespace {

// Drives the inspector through its real widgets and checks the edit in the model, the number of
// undo steps and the saved project. A test usually builds an Edit, passes it to show() and then
// looks up controls by their text. Typed or dragged input reaches the edit at once but becomes an
// undo step only when something records it, such as Return, another control's change or a flush. A
// new selection moves the tab immediately, while the widgets on a page may follow only once the
// event loop has run, hence the processEvents calls before checks on what is shown.
class InspectorPanelTest : public InspectorTest {
protected:
    // An edit that shows every control of the Look tab that can be shown at once.
    Edit everythingShown() {
        Edit e;
        e.style.frame = ScreenFrame::browser;
        e.style.border = 2;
        e.style.ripples = true;
        // The logo points to a picture that is really written into the test's folder, so its
        // controls work on a file that exists.
        e.style.logo = LogoStyle{writePicture(dir / "logo.png").string(), CamCorner::tr, 0.08, 0.9};
        e.intro = Card{"Hello", "", 3};
        e.style.outro = Card{"Bye", "", 3};
        StyleSection s;
        s.start = 10;
        s.end = 16;
        // Copied only after the frame, border, ripples and logo are set, so the section's look
        // starts from the same values as the whole video's.
        copyLookFields(e.style, s.look);
        e.sections.push_back(s);
        return e;
    }
};

TEST_F(InspectorPanelTest, EveryControlIsOneUndoStepPerGesture) {
    show(everythingShown());
    checkEveryControl("Look");
    panel->setTab(ui::textTab);
    checkEveryControl("Text");
    // Selected while the Text tab is open, so the tab check below proves that a section brings the
    // panel back to Look. The controls checked after that belong to the section's editor.
    model->setSelection(EditorSelection{TimelineLane::section, model->edit().sections[0].id});
    QCoreApplication::processEvents();
    ASSERT_EQ(panel->tab(), ui::lookTab);
    checkEveryControl("Section");
    EXPECT_EQ(stored().edit, model->edit()) << "what the controls left is what is saved";
}

// A slider can only show values in its range, so a stored 0.3 puts the knob at 0.2. Writing the
// knob's value back would silently change the look, so a gesture that goes nowhere must leave both
// the edit and the history alone.
TEST_F(InspectorPanelTest, AStoredValueOutsideASliderIsNotRewritten) {
    Edit e;
    e.style.padding = 0.3; // the slider ends at 0.2
    e.style.radius = 60;   // 48
    show(e);
    auto* padding = slider("Padding");
    ASSERT_TRUE(padding);
    EXPECT_EQ(padding->slider()->value(), padding->slider()->maximum()) << "the knob at its end";
    EXPECT_EQ(padding->readout(), "30%") << "the read-out tells the stored value";
    // An empty list of positions: the slider is handled but not moved anywhere.
    drag(padding->slider(), {});
    model->apply();
    EXPECT_EQ(model->edit().style.padding, 0.3);
    EXPECT_EQ(model->edit().style.radius, 60);
    EXPECT_EQ(steps(), 0u);
}

TEST_F(InspectorPanelTest, TheTabFollowsTheSelectionFromTheNextChangeOn) {
    Edit e;
    e.zooms.push_back(Zoom{});
    e.zooms[0].end = 2;
    e.zooms[0].scale = 2;
    auto& p = show(e);
    EXPECT_EQ(p.tab(), ui::lookTab);
    struct Step {
        std::optional<EditorSelection> selection;
        int tab;
    };
    // Most of these ids match no item in the edit, so the lane alone decides the tab. The empty
    // selection comes right after the caption to show that deselecting keeps the Text tab, and the
    // zoom comes last because the checks after the loop need it selected.
    const Step steps[] = {{EditorSelection{TimelineLane::cut, Uuid::random()}, ui::motionTab},
                          {EditorSelection{TimelineLane::caption, Uuid::random()}, ui::textTab},
                          {std::nullopt, ui::textTab},
                          {EditorSelection{TimelineLane::sound, Uuid::random()}, ui::mediaTab},
                          {EditorSelection{TimelineLane::annotation, Uuid::random()}, ui::drawTab},
                          {EditorSelection{TimelineLane::zoom, e.zooms[0].id}, ui::motionTab}};
    for (const Step& s : steps) {
        model->setSelection(s.selection);
        EXPECT_EQ(p.tab(), s.tab);
        EXPECT_TRUE(p.page(s.tab)->isVisibleTo(&p));
    }
    // A tab picked by the user stays until the selection changes again.
    auto* picker = all<ui::SegmentedBase>(&p).front();
    // The segments of the tab picker are in tab order, so the tab constant doubles as the
    // segment's index.
    picker->segment(ui::lookTab)->click();
    ASSERT_TRUE(pumpUntil([&] { return p.tab() == ui::lookTab; }));
    EXPECT_EQ(model->selection()->lane, TimelineLane::zoom) << "the selection stays";
}

TEST_F(InspectorPanelTest, FoldsAreUserSettingsSharedByEveryTake) {
    show({}, recording(), 320, true);
    // The expected state of each fold while the settings hold nothing about it: only Frame starts
    // open.
    const std::pair<const char*, bool> folds[] = {
        {"Frame", true}, {"Cursor", false}, {"Colour", false}, {"Logo", false}, {"Crop", false}};
    for (auto [title, open] : folds) {
        auto* header = find<QToolButton>(title);
        ASSERT_TRUE(header) << title;
        EXPECT_EQ(header->isChecked(), open) << title;
    }
    EXPECT_TRUE(shown(slider("Padding")));
    EXPECT_FALSE(shown(slider("Exposure")));
    find<QToolButton>("Colour")->click();
    EXPECT_TRUE(shown(slider("Exposure")));
    // The fallback is the opposite of the expected value, here and for Frame below, so a setting
    // that was never written fails the check.
    EXPECT_TRUE(settings.getBool("velmo.section.colour", false));
    find<QToolButton>("Frame")->click();
    EXPECT_FALSE(settings.getBool("velmo.section.frame", true));

    // The next take's inspector opens them as they were left.
    window.reset();
    // The model goes after the window and before the take's folder, so show() can make a new take
    // at the same path. The settings object stays, and it alone carries the folds over.
    model.reset();
    std::filesystem::remove_all(dir / "take");
    show({}, recording(), 320, true);
    EXPECT_TRUE(shown(slider("Exposure")));
    EXPECT_FALSE(shown(slider("Padding")));
}

TEST_F(InspectorPanelTest, AnItemSelectedBeforeTheInspectorExistsLeavesTheLookTab) {
    Edit e;
    e.masks.push_back(Mask{});
    e.masks[0].end = 3;
    model = open(makeProject(dir / "take", recording(), e));
    model->setSelection(EditorSelection{TimelineLane::mask, model->edit().masks[0].id});
    // Built after the selection was made, so this panel has seen no selection change yet and
    // starts on Look.
    ui::InspectorPanel early(model, ui::InspectorServices{settings, dir / "app"});
    EXPECT_EQ(early.tab(), ui::lookTab);
    // The same selection as before, set again: the call itself moves the tab, even though the
    // value is no different.
    model->setSelection(EditorSelection{TimelineLane::mask, model->edit().masks[0].id});
    EXPECT_EQ(early.tab(), ui::drawTab) << "it follows from the next change on";
}

TEST_F(InspectorPanelTest, StylingASectionShowsItsEditorUntilItIsGone) {
    show();
    auto* add = find<QPushButton>("Style a Section of the Video");
    ASSERT_TRUE(add);
    model->setTime(20);
    add->click();
    ASSERT_EQ(model->edit().sections.size(), 1u);
    // A new section starts at the playhead and lasts 6 s where there is room: 20 to 26.
    EXPECT_EQ(model->edit().sections[0].start, 20);
    EXPECT_EQ(model->edit().sections[0].end, 26);
    QCoreApplication::processEvents();
    auto* remove = find<QPushButton>("Delete");
    ASSERT_TRUE(shown(remove)) << "the section editor replaces the whole look";
    EXPECT_FALSE(shown(find<QPushButton>("Use Desktop Wallpaper")));
    // Takes the first label under the Delete button's parent, so the header must stay ahead of any
    // other label there.
    auto* header = remove->parentWidget()->findChild<QLabel*>();
    EXPECT_EQ(header->text(), QString::fromUtf8("Section 0:20.0 – 0:26.0"));

    model->undo();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(find<QPushButton>("Use Desktop Wallpaper")))
        << "the section's id is gone: the whole look again";

    // Where a new section may go, with a section from 23 s on.
    model->commit([](Edit& x) {
        StyleSection later;
        later.start = 23;
        later.end = 25;
        x.sections.push_back(later);
    });
    struct Case {
        double playhead;
        std::optional<std::pair<double, double>> added; // nothing: the beep
    };
    // The cases build on each other, as added sections stay. From 20 the usual 6 s would reach 26,
    // so the section is cut at 23 where the next one starts. 22.7 then lies inside that new
    // section and 23 is the first moment of the later one, so both are refused. 25 is free because
    // a section's end is not part of it; 25 + 6 would be 31, but the section stops at 30.
    const Case cases[] = {{20, std::pair{20.0, 23.0}},
                          {22.7, std::nullopt},
                          {23, std::nullopt},
                          {25, std::pair{25.0, 30.0}}};
    for (const Case& c : cases) {
        // Adding a section also selects it, and its editor hides the button clicked below.
        // Clearing the selection and running the events brings the whole look back for the next
        // case.
        model->setSelection(std::nullopt);
        QCoreApplication::processEvents();
        const auto before = model->edit().sections.size();
        const int beeps = host.beeps;
        model->setTime(c.playhead);
        find<QPushButton>("Style a Section of the Video")->click();
        if (c.added) {
            ASSERT_EQ(model->edit().sections.size(), before + 1) << c.playhead;
            // Found through the selection rather than by position, which also proves that the new
            // section is the selected one.
            const auto& made = model->edit().sections[*model->selectedSectionIndex()];
            EXPECT_EQ(std::pair(made.start, made.end), *c.added) << c.playhead;
            EXPECT_EQ(made.look.background, model->edit().style.background);
        } else {
            EXPECT_EQ(model->edit().sections.size(), before) << c.playhead;
            EXPECT_EQ(host.beeps, beeps + 1) << c.playhead;
        }
    }
}

TEST_F(InspectorPanelTest, TextWithoutReturnJoinsTheNextStepAndReachesTheFile) {
    Edit e;
    e.style.frame = ScreenFrame::macOS;
    show(e);
    auto* title = find<QLineEdit>("Window title");
    ASSERT_TRUE(shown(title));
    QTest::keyClicks(title, "Demo");
    EXPECT_EQ(model->edit().style.frameTitle, "Demo") << "each keystroke is written live";
    EXPECT_EQ(steps(), 0u);
    find<QCheckBox>("Smooth corners")->click();
    EXPECT_EQ(steps(), 1u) << "the toggle records the typing with its own change";
    // Typing and toggle share a step, so a single undo must also empty the title.
    model->undo();
    EXPECT_EQ(model->edit().style.frameTitle, "");
    QCoreApplication::processEvents();
    EXPECT_EQ(title->text(), "") << "the field follows undo";

    QTest::keyClicks(title, "Docs");
    // The undo above took the count back to 0, so the 1 expected next is this Return alone, not
    // one step per letter.
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_EQ(steps(), 1u) << "Return records one step for the whole text";
    EXPECT_EQ(stored().edit.style.frameTitle, "Docs");
}

TEST_F(InspectorPanelTest, ClosingKeepsAnUnrecordedLiveChange) {
    show();
    auto* padding = slider("Padding");
    // Marks the slider as held, so the move that follows is the middle of a drag and nothing has
    // recorded it yet.
    padding->slider()->setSliderDown(true);
    padding->slider()->setSliderPosition(900);
    // The editor closes while the slider is still held.
    ProjectFile file = stored();
    // Position 900 stands for 0.18, nine tenths of the slider's 0.2 end.
    EXPECT_DOUBLE_EQ(file.edit.style.padding, 0.18);
    EXPECT_EQ(steps(), 1u) << "the flush records it in the history too";
    // The flush has already recorded the drag, so letting go must not add a second step for the
    // same value.
    padding->slider()->setSliderDown(false);
    EXPECT_EQ(steps(), 1u);
}

TEST_F(InspectorPanelTest, TitleAndEndCards) {
    auto& p = show();
    p.setTab(ui::textTab);
    // Finds the transition row by the text of its first segment, and gives null if the page has
    // none. The cast gives both returns the same pointer type, which the lambda's deduced return
    // type requires.
    const auto transition = [&] {
        for (auto* c : all<ui::SegmentedBase>(p.page(ui::textTab)))
            if (c->segment(0)->text() == "Fade") return c;
        return static_cast<ui::SegmentedBase*>(nullptr);
    };
    EXPECT_FALSE(shown(transition())) << "no cards: no transition";
    auto* addTitle = find<QPushButton>("Add Title Card");
    ASSERT_TRUE(shown(addTitle));
    addTitle->click();
    ASSERT_TRUE(model->edit().intro);
    EXPECT_EQ(model->edit().intro->title, model->project().displayName());
    EXPECT_EQ(model->edit().intro->duration, 3);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(addTitle));
    EXPECT_EQ(slider("Duration")->readout(), "3.0 s");
    find<QPushButton>("Add End Card")->click();
    EXPECT_EQ(model->edit().style.outro->title, "Thanks for watching");
    EXPECT_EQ(steps(), 2u);
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown(transition()));
    EXPECT_EQ(transition()->current(), 0) << "Fade for a look that never set it";

    // Typing a new title without Return, then Remove: one step, and undo brings back the card as
    // last recorded.
    auto* title = find<QPlainTextEdit>("Title");
    // Selects the default title first so that the typing replaces it instead of adding to it.
    title->selectAll();
    QTest::keyClicks(title, "Typed");
    EXPECT_EQ(model->edit().intro->title, "Typed");
    find<QPushButton>("Remove")->click();
    // Two cards plus this removal make 3. The typed title gets no step of its own, which is why
    // undo returns to the project's name and not to "Typed".
    EXPECT_EQ(steps(), 3u);
    EXPECT_FALSE(model->edit().intro);
    model->undo();
    EXPECT_EQ(model->edit().intro->title, model->project().displayName());

    // Shift+Return breaks the line; Return records the text.
    QCoreApplication::processEvents();
    // Looked up again because the card was removed and brought back, so the earlier pointer may no
    // longer be the field on screen.
    title = find<QPlainTextEdit>("Title");
    title->moveCursor(QTextCursor::End);
    QTest::keyClick(title, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(title, "two");
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_EQ(model->edit().intro->title, model->project().displayName() + "\ntwo");
    EXPECT_EQ(steps(), 3u) << "undo went back one, Return recorded one";
}

TEST_F(InspectorTest, LeavingTheTextTabStartsTheCaptionsPanelAgain) {
    std::filesystem::create_directories(dir / "take");
    // Written before show() so that the transcript is already in the take's folder when the
    // project opens.
    writeText(dir / "take/transcript.json",
              R"({"locale":"en-US","words":[{"t":1,"d":0.4,"text":"hello"}]})");
    show();
    panel->setTab(ui::textTab);
    QCoreApplication::processEvents();
    auto* captions = all<ui::CaptionsPanel>(panel).at(0);
    // Puts the panel into a state that differs from its start in two ways, transcript view open
    // and first word picked, so that the checks at the end can tell a restart from a panel merely
    // shown again.
    captions->setShowTranscript(true);
    captions->transcript()->tap(0, false);
    panel->setTab(ui::lookTab);
    panel->setTab(ui::textTab);
    QCoreApplication::processEvents();
    EXPECT_FALSE(captions->showsTranscript());
    EXPECT_FALSE(captions->transcript()->picked());
}

} // namespace
} // namespace velmo::test
