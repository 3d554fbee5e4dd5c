// The suggested cuts of the captions panel on a real editor model and a fake clock: which
// suggestions are listed, Cut as one undo step, and which preview pauses playback, and when.

#include "editor/editor_fixture.h"
#include "model/json.h"
#include "platform/files/settings.h"
#include "ui/captions/captions_panel.h"
#include "ui/captions/suggested_cuts.h"
#include "ui/inspector/fold_section.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace velmo::test {
namespace {

EditSuggestion pause(double start, double end) {
    return {start, end, "Long pause"};
}

Cut cut(double start, double end) {
    return Cut{Uuid::random(), start, end};
}

TEST(SuggestedCutsLogic, ListsWhatNoSingleCutHolds) {
    const std::vector<EditSuggestion> found = {pause(1, 2), pause(3, 4), pause(5, 6), pause(7, 8),
                                               pause(10, 11)};
    const std::vector<Cut> cuts = {
        cut(1, 2),     // exactly the first: both bounds count as inside
        cut(2.5, 5.5), // the second wholly, the third only in part
        cut(7, 7.5),   // the fourth spans this cut and the next without lying in either
        cut(7.5, 8),
    };
    std::vector<double> starts;
    for (const EditSuggestion& s : ui::listedSuggestions(found, cuts))
        starts.push_back(s.start);
    EXPECT_EQ(starts, (std::vector<double>{5, 7, 10}));
}

TEST(SuggestedCutsLogic, PreviewLastsTheRangesFinishedLength) {
    const Speed twice{Uuid::random(), 10, 20, 2, false};
    struct Case {
        const char* what;
        TimeMap map;
        double start, end, length;
    } cases[] = {
        {"plain", TimeMap(30, {}, {}, {}, 0, 0), 4, 6.5, 2.5},
        {"after an earlier cut and an intro", TimeMap(30, {cut(1, 3)}, {}, {}, 2, 0), 4, 6.5, 2.5},
        {"at double speed", TimeMap(30, {}, {twice}, {}, 0, 0), 12, 16, 2},
        {"almost wholly cut", TimeMap(30, {cut(4, 6.49)}, {}, {}, 0, 0), 4, 6.5, 0.1},
        {"wholly cut", TimeMap(30, {cut(3, 7)}, {}, {}, 0, 0), 4, 6.5, 0.1},
        {"backwards", TimeMap(30, {}, {}, {}, 0, 0), 6.5, 4, 0.1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ui::previewLength(c.map, c.start, c.end), c.length, 1e-9) << c.what;
    EXPECT_EQ(ui::previewLength(TimeMap(30, {}, {}, {}, 0, 0), NAN, 2), 0.1);
}

TEST(SuggestedCutsLogic, RowTextIsReasonDotAndStartWithTenths) {
    EXPECT_EQ(ui::suggestionText(pause(65.3, 67)), QStringLiteral("Long pause · 1:05.3"));
    EXPECT_EQ(ui::suggestionText({2, 2.3, "Possible filler: Um,"}),
              QStringLiteral("Possible filler: Um, · 0:02.0"));
}

// The transcript: "um" is a filler at 1.5…1.8, then two long pauses (2.6…5.85 and
// 7.1…9.85) and a filler "uh" too short to cut (0.03 s).
Transcript speech() {
    Transcript t;
    t.words = {{1.0, 0.4, "Hello"}, {1.5, 0.3, "um"},    {2.0, 0.45, "so"},  {6.0, 0.4, "right"},
               {6.5, 0.45, "okay"}, {10.0, 0.4, "done"}, {10.5, 0.03, "uh"}, {10.6, 0.4, "thanks"}};
    return t;
}

class SuggestedCutsTest : public EditorTest {
protected:
    void SetUp() override { uiApp(); }
    void TearDown() override {
        window.reset();
        model.reset();
    }

    void show(Edit edit = {}, bool words = true) {
        auto project = makeProject(dir / "take", testRecording(30), std::move(edit));
        if (words)
            writeFileAtomically(dir / "take" / "transcript.json", json::encodeRecord(speech()));
        model = open(project);
        ASSERT_TRUE(model);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        panel = new ui::CaptionsPanel(
            model, settings, [] { return std::vector<std::string>{"en_US"}; }, window.get());
        layout->addWidget(panel);
        layout->addStretch();
        window->resize(320, 700);
        window->show();
        QCoreApplication::processEvents();
        for (QWidget* w : panel->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<ui::SuggestedCuts*>(w)) cuts = found;
        ASSERT_TRUE(cuts);
        playing = model->observe([this](EditorModel::Field f) {
            if (f == EditorModel::Field::playing) changes.push_back(model->playing());
        });
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < cuts->listed().size(); ++i)
            out.push_back(cuts->rowText(i)->text().toStdString());
        return out;
    }
    // The row showing this text.
    std::size_t row(const std::string& text) const {
        const auto shown = rows();
        const auto at = std::find(shown.begin(), shown.end(), text);
        EXPECT_NE(at, shown.end()) << text;
        return static_cast<std::size_t>(at - shown.begin());
    }
    void click(QPushButton* button) {
        ASSERT_TRUE(button);
        button->click();
        QCoreApplication::processEvents();
    }

    Settings settings{dir / "settings.json"};
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<QWidget> window;
    ui::CaptionsPanel* panel = nullptr;
    ui::SuggestedCuts* cuts = nullptr;
    Subscription playing;
    std::vector<bool> changes; // every change of `playing`, in order
};

TEST_F(SuggestedCutsTest, FoldedGroupListsSuggestionsOutsideCuts) {
    show();
    EXPECT_TRUE(cuts->isVisibleTo(panel));
    EXPECT_FALSE(cuts->group()->expanded());
    EXPECT_FALSE(cuts->hint()->isVisibleTo(panel));
    cuts->group()->header()->click();
    EXPECT_TRUE(cuts->hint()->isVisibleTo(panel));
    EXPECT_FALSE(cuts->nothingFound()->isVisibleTo(panel));
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"Possible filler: um · 0:01.5", "Long pause · 0:02.6",
                                        "Long pause · 0:07.1", "Possible filler: uh · 0:10.5"}));
    widgetShot(*window, "suggested-cuts");

    // A pause wholly inside a cut goes; one that a cut overlaps only in part stays.
    model->commit([](Edit& e) { e.cuts = {cut(2.5, 6), cut(8, 12)}; });
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"Possible filler: um · 0:01.5", "Long pause · 0:07.1"}));
}

TEST_F(SuggestedCutsTest, NoWordsNoGroup) {
    Edit edit;
    edit.captions = {Caption{Uuid::random(), 1, 2, "typed", std::nullopt}};
    show(edit, false);
    EXPECT_FALSE(cuts->isVisibleTo(panel));
}

TEST_F(SuggestedCutsTest, CutIsOneStepThatUndoTakesBack) {
    show();
    cuts->group()->setExpanded(true);
    const std::size_t before = model->historyIndex();
    click(cuts->cutButton(row("Long pause · 0:02.6")));
    EXPECT_EQ(model->historyIndex(), before + 1);
    ASSERT_EQ(model->edit().cuts.size(), 1u);
    EXPECT_NEAR(model->edit().cuts[0].start, 2.6, 1e-9);
    EXPECT_NEAR(model->edit().cuts[0].end, 5.85, 1e-9);
    EXPECT_EQ(rows().size(), 3u);
    model->undo();
    EXPECT_TRUE(model->edit().cuts.empty());
    EXPECT_EQ(rows()[1], "Long pause · 0:02.6");

    // Too short to cut: the edit and the history stay as they are, and the row stays.
    click(cuts->cutButton(row("Possible filler: uh · 0:10.5")));
    EXPECT_EQ(model->historyIndex(), before);
    EXPECT_TRUE(model->edit().cuts.empty());
    EXPECT_EQ(rows().size(), 4u);

    // Every other suggestion cut: the hint and the sentence, no rows but the one left.
    for (const char* text :
         {"Possible filler: um · 0:01.5", "Long pause · 0:02.6", "Long pause · 0:07.1"})
        click(cuts->cutButton(row(text)));
    EXPECT_EQ(rows(), std::vector<std::string>{"Possible filler: uh · 0:10.5"});
    model->commit([](Edit& e) { e.cuts.push_back(cut(10, 11)); });
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(cuts->hint()->isVisibleTo(panel));
    EXPECT_TRUE(cuts->nothingFound()->isVisibleTo(panel));
    EXPECT_EQ(cuts->nothingFound()->text(), "No long pauses or common fillers found.");
    widgetShot(*window, "suggested-cuts-none");
}

TEST_F(SuggestedCutsTest, OnlyTheLatestPreviewPauses) {
    show();
    cuts->group()->setExpanded(true);
    // The first pause lasts 3.25 s, the second 2.75 s; the second starts 1 s into the first.
    click(cuts->previewButton(row("Long pause · 0:02.6")));
    EXPECT_TRUE(model->playing());
    run(1);
    click(cuts->previewButton(row("Long pause · 0:07.1")));
    EXPECT_NEAR(model->time(), 7.1, 0.05);
    EXPECT_TRUE(model->playing());
    changes.clear();
    // Past the moment the first preview would have ended: nothing paused.
    run(2.7);
    EXPECT_TRUE(model->playing());
    EXPECT_TRUE(changes.empty());
    run(0.1);
    EXPECT_FALSE(model->playing());
    EXPECT_EQ(changes, std::vector<bool>{false});

    // A Cut neither stops a running preview nor keeps it from pausing.
    click(cuts->previewButton(row("Long pause · 0:02.6")));
    click(cuts->cutButton(row("Possible filler: um · 0:01.5")));
    run(3.2);
    EXPECT_TRUE(model->playing());
    run(0.1);
    EXPECT_FALSE(model->playing());
}

TEST_F(SuggestedCutsTest, PreviewFollowsTheFinishedTimeline) {
    Edit edit;
    edit.speeds = {Speed{Uuid::random(), 7, 10, 2, false}};
    edit.cuts = {cut(2.5, 5.8)};
    show(edit);
    cuts->group()->setExpanded(true);
    // 2.75 s of source at double speed.
    click(cuts->previewButton(row("Long pause · 0:07.1")));
    run(1.3);
    EXPECT_TRUE(model->playing());
    run(0.1);
    EXPECT_FALSE(model->playing());
    // All but 0.05 s of the first pause cut away: it still plays for 0.1 s.
    click(cuts->previewButton(row("Long pause · 0:02.6")));
    run(0.07);
    EXPECT_TRUE(model->playing());
    run(0.05);
    EXPECT_FALSE(model->playing());
}

TEST_F(SuggestedCutsTest, ShotsInTheDarkTheme) {
    if (!shotsFolder()) GTEST_SKIP() << "VELMO_UI_SHOTS is not set";
    ui::Theme::apply(uiApp(), ui::Appearance::dark);
    show();
    cuts->group()->setExpanded(true);
    widgetShot(*window, "suggested-cuts-dark");
    model->commit([](Edit& e) { e.cuts = {cut(0, 12)}; });
    widgetShot(*window, "suggested-cuts-none-dark");
    ui::Theme::apply(uiApp(), ui::Appearance::light);
}

} // namespace
} // namespace velmo::test
