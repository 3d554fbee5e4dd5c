// The transcript's word chips on a real editor model: picking with clicks and Shift-clicks,
// cutting and restoring runs of words, what the chips show, and the Captions/Transcript switch.

#include "editor/editor_fixture.h"
#include "editor/tool_gate.h"
#include "platform/files/settings.h"
#include "support/take_fixture.h"
#include "ui/captions/captions_panel.h"
#include "ui/captions/transcript_view.h"
#include "ui/captions/word_chips.h"
#include "ui/kit/controls.h"
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace velmo::test {
namespace {

using ui::WordRange;
using Span = std::pair<double, double>;

// Gaps to neighbours: alpha|beta and beta|gamma 0.05 s, gamma|delta 0.8 s, delta|echo 0.3 s;
// "uh" lasts no time; the last word ends 0.05 s before the take does (5 s).
constexpr const char* kWords =
    R"({"locale":"en-US","words":[{"t":0.0,"d":0.4,"text":"alpha"},)"
    R"({"t":0.45,"d":0.4,"text":"beta"},{"t":0.9,"d":0.3,"text":"gamma"},)"
    R"({"t":2.0,"d":0.5,"text":"delta"},{"t":2.8,"d":0.4,"text":"echo"},)"
    R"({"t":3.5,"d":0.0,"text":"uh"},{"t":4.5,"d":0.45,"text":"foxtrot"}]})";

// Fixture for the tests on the word chips. A test calls showView, which writes a take to disk,
// opens a model on it and shows a TranscriptView over that model. Clicks then go in through the
// chips, and results are read back from the view and from the model's edit. The model may also be
// opened without a view through openTake.
class TranscriptTest : public EditorTest {
protected:
    // The QApplication has to exist before any widget is made.
    void SetUp() override { uiApp(); }
    // The window goes first because the view in it works on the model. Tests also call this
    // between cases to start over; a second call finds both pointers empty and does nothing.
    // Afterwards `view` dangles until the next showView.
    void TearDown() override {
        window.reset();
        model.reset();
    }

    // Opens a five-second take with the words of kWords and the given cuts, as start and end in
    // seconds. The transcript must be on disk before the model opens, since the words are expected
    // to be there without any transcription.
    void openTake(const std::vector<Span>& cuts = {}) {
        std::filesystem::create_directories(dir / take);
        writeText(dir / take / "transcript.json", kWords);
        Edit edit;
        for (auto [start, end] : cuts)
            edit.cuts.push_back(Cut{Uuid::random(), start, end});
        EditorServices s = services();
        // The gate is captured by shared pointer, so it lives as long as the service does, even
        // past the fixture. Only progress and the cancel flag reach it; the folder, recording and
        // locale are dropped.
        s.transcribe = [g = transcriber](const FolderHandle&, const Recording&, const std::string&,
                                         const EditorServices::Progress& p,
                                         const Flag& c) { return (*g)(p, c); };
        auto [m, error] =
            openModel(loop, makeProject(dir / take, testRecording(5), std::move(edit)), s,
                      std::make_unique<FakePreviewPlayback>(loop, clock));
        ASSERT_TRUE(m) << error;
        model = m;
        run();
        // Stops here if the transcript was not read, since word indexes up to 6 are used later.
        ASSERT_EQ(model->words().size(), 7u);
    }
    // The narrow window makes the chips wrap. The stretch takes the spare height below the view,
    // and the wait is there because the paint counts need a window that really draws.
    void showView(const std::vector<Span>& cuts = {}) {
        openTake(cuts);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        view = new ui::TranscriptView(model, window.get());
        layout->addWidget(view);
        layout->addStretch();
        window->resize(180, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    ui::WordChips& chips() const { return *view->chips(); }
    // Clicks the middle of a word's chip, in the chips' own coordinates, then lets the loop run so
    // the test sees the outcome and not the state before it.
    void click(std::size_t word, bool shift = false) {
        const QPoint at = chips().chipRect(word).center().toPoint();
        QTest::mouseClick(&chips(), Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier, at);
        run();
    }
    // "Cut", "Restore", "Cut Restore" or "" for the buttons shown.
    std::string buttons() const {
        std::string out;
        // isVisibleTo asks whether the button is hidden within the view, whatever the state of the
        // window around it.
        if (view->cutButton()->isVisibleTo(view)) out += "Cut";
        if (view->restoreButton()->isVisibleTo(view)) out += out.empty() ? "Restore" : " Restore";
        return out;
    }
    std::vector<Span> cuts() const {
        std::vector<Span> out;
        for (const Cut& c : model->edit().cuts)
            out.emplace_back(c.start, c.end);
        // Sorted by start, so expectations don't depend on the order in which the edit keeps its
        // cuts.
        std::sort(out.begin(), out.end());
        return out;
    }
    // One character a word in transcript order, x for cut: "..xx..." means that words 2 and 3 are
    // cut.
    std::string struck() const {
        std::string out;
        for (bool c : chips().cut())
            out += c ? 'x' : '.';
        return out;
    }
    // Children are numbered like the words. A missing interface gives an empty name, so the
    // comparison fails instead of crashing.
    QString accessibleName(std::size_t word) const {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&chips());
        QAccessibleInterface* child = iface ? iface->child(static_cast<int>(word)) : nullptr;
        return child ? child->text(QAccessible::Name) : QString();
    }

    std::shared_ptr<Gate<Transcript>> transcriber = std::make_shared<Gate<Transcript>>();
    std::string take = "take"; // the take folder's name
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<QWidget> window;
    // Owned by `window` as its child widget.
    ui::TranscriptView* view = nullptr;
};

// Shift-click extends the run to take in the clicked word and has no fixed anchor: with 3 to 5
// picked, word 4 leaves the run as it is, where an anchor at 3 would have shrunk it to 3 to 4.
TEST_F(TranscriptTest, ClicksAndShiftClicksPickRunsAndMoveThePlayheadOnlyOnPlainClicks) {
    showView();
    // A time at which no word starts, so the first click's jump to 2.0 shows.
    model->seek(3.0);
    run();
    EXPECT_EQ(view->count()->text(), "Nothing selected");
    EXPECT_EQ(buttons(), "");

    struct Step {
        std::size_t word;
        bool shift;
        WordRange picked;
        double playhead;
        const char* count;
    };
    const Step steps[] = {
        {3, true, {3, 3}, 2.0, "1 word"},  // Shift with nothing picked: a plain click
        {5, true, {3, 5}, 2.0, "3 words"}, // widens; the playhead stays
        {4, true, {3, 5}, 2.0, "3 words"}, // inside the run: unchanged
        {1, true, {1, 5}, 2.0, "5 words"}, // widens to the left
        {2, false, {2, 2}, 0.9, "1 word"}, // a plain click picks one word and seeks
        {6, false, {6, 6}, 4.5, "1 word"}, // and again
        {0, true, {0, 6}, 4.5, "7 words"}, // the whole transcript
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "word " << s.word << (s.shift ? " shift" : ""));
        click(s.word, s.shift);
        ASSERT_TRUE(view->picked());
        EXPECT_EQ(*view->picked(), s.picked);
        EXPECT_DOUBLE_EQ(model->time(), s.playhead);
        EXPECT_EQ(view->count()->text(), s.count);
        EXPECT_EQ(buttons(), "Cut");
    }
    // A click in the gap between two chips picks nothing new.
    const QRectF first = chips().chipRect(0);
    // Had this hit either chip, the plain click would have cut the run down to one word; a miss
    // must leave all seven picked.
    QTest::mouseClick(&chips(), Qt::LeftButton, {},
                      QPoint(int(first.right()) + 2, int(first.center().y())));
    EXPECT_EQ(*view->picked(), (WordRange{0, 6}));
}

// Each side of a run is widened into the silence around it: a gap of 0.05 s is taken whole, so
// beta (0.45 to 0.85) cuts 0.4 to 0.9, while longer gaps give 0.08 s, so delta (2.0 to 2.5) cuts
// 1.92 to 2.58. Restoring frees the same span, which splits a cut that reaches past it on both
// sides.
TEST_F(TranscriptTest, CutAndRestoreSpanTheWordsJoinAndSplitCuts) {
    struct Case {
        const char* name;
        std::vector<Span> before;
        WordRange run;
        bool cut; // else restore
        std::vector<Span> after;
        const char* struck;
    };
    const Case cases[] = {
        {"short gaps: neighbour to neighbour", {}, {1, 1}, true, {{0.4, 0.9}}, ".x....."},
        {"long gaps: 0.08 s margins", {}, {3, 3}, true, {{1.92, 2.58}}, "...x..."},
        {"first word starts at 0", {}, {0, 0}, true, {{0, 0.45}}, "x......"},
        {"last word ends with the take", {}, {6, 6}, true, {{4.42, 5}}, "......x"},
        {"overlapping cut joins", {{1.0, 2.0}}, {3, 3}, true, {{1.0, 2.58}}, "..xx..."},
        {"touching cut joins", {{2.58, 2.7}}, {3, 3}, true, {{1.92, 2.7}}, "...x..."},
        {"restore splits", {{0, 5}}, {3, 3}, false, {{0, 1.92}, {2.58, 5}}, "xxx.xxx"},
        {"restore a run", {{0, 5}}, {1, 2}, false, {{0, 0.4}, {1.28, 5}}, "x..xxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        // A folder for each case, so nothing an earlier case left on disk is read by the next.
        take = c.name;
        showView(c.before);
        click(c.run.lower);
        if (c.run.upper != c.run.lower) click(c.run.upper, true);
        QPushButton* button = c.cut ? view->cutButton() : view->restoreButton();
        ASSERT_TRUE(button->isVisibleTo(view));
        // Taken just before the button is pressed, so the difference of one below shows that
        // joining or splitting cuts is a single undo step.
        const std::size_t steps = model->history().size();
        QTest::mouseClick(button, Qt::LeftButton);
        run();
        const std::vector<Span> got = cuts();
        // Must stop on a mismatch, since the loop indexes both lists.
        ASSERT_EQ(got.size(), c.after.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.after[i].first, 1e-9);
            EXPECT_NEAR(got[i].second, c.after[i].second, 1e-9);
        }
        EXPECT_EQ(model->history().size(), steps + 1);
        EXPECT_EQ(struck(), c.struck);
        EXPECT_FALSE(view->picked());
        EXPECT_EQ(view->count()->text(), "Nothing selected");
        EXPECT_EQ(buttons(), "");
    }
}

// A word counts as cut when its midpoint lies in a cut, both ends included. Gamma to echo offers
// both buttons because gamma is kept while delta and echo are cut.
TEST_F(TranscriptTest, ButtonsFollowTheCutStateOfThePickedWords) {
    // One cut ends exactly on alpha's midpoint (0.2), one starts exactly on echo's (3.0) and
    // holds the empty word "uh" (3.5).
    showView({{0.1, 0.2}, {1.92, 2.58}, {3.0, 3.6}});
    EXPECT_EQ(struck(), "x..xxx.");
    struct Case {
        WordRange run;
        const char* buttons;
    };
    for (const Case& c : {Case{{1, 2}, "Cut"}, Case{{3, 5}, "Restore"}, Case{{2, 4}, "Cut Restore"},
                          Case{{5, 6}, "Cut Restore"}}) {
        // The plain click drops the run of the case before, so only this case's words are picked.
        click(c.run.lower);
        click(c.run.upper, true);
        EXPECT_EQ(buttons(), c.buttons) << c.run.lower << "…" << c.run.upper;
    }
    EXPECT_EQ(accessibleName(4), "echo, removed");
    EXPECT_EQ(accessibleName(6), "foxtrot");
}

TEST_F(TranscriptTest, ThePlayheadUnderlinesOneSpokenWordAndRepaintsOnlyTheChipsThatChange) {
    showView({{2.7, 3.3}});
    struct Case {
        double time;
        std::optional<std::size_t> spoken;
    };
    const std::vector<bool>& flags = chips().cut();
    for (const Case& c :
         {Case{0.1, 0}, Case{0.42, std::nullopt}, Case{2.2, 3}, Case{2.9, std::nullopt},
          Case{3.5, std::nullopt}, Case{4.95, std::nullopt}, Case{4.6, 6}}) {
        EXPECT_EQ(ui::spokenWord(model->words(), flags, c.time), c.spoken) << c.time;
    }

    model->clock().setTime(0.1);
    QCoreApplication::processEvents();
    // Counted after the first underline is drawn, so that painting is left out.
    std::size_t before = chips().paintedChips();
    // Ticks inside one word repaint nothing; a tick onto the next word repaints two chips.
    for (double t : {0.15, 0.2, 0.3}) {
        model->clock().setTime(t);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(chips().paintedChips(), before);
    model->clock().setTime(0.5);
    QCoreApplication::processEvents();
    // Alpha loses the underline and beta gains it.
    EXPECT_EQ(chips().paintedChips() - before, 2u);
}

TEST_F(TranscriptTest, NewWordsClearThePickedRun) {
    showView();
    click(4);
    click(6, true);
    ASSERT_EQ(*view->picked(), (WordRange{4, 6}));
    // A new transcription with fewer words: the run would point past them.
    model->transcribe("en_US");
    // Waits until the transcriber has been called, so the result is handed to a run already under
    // way.
    ASSERT_TRUE(pumpUntil([&] {
        run();
        return transcriber->calls() == 1;
    }));
    Transcript fewer;
    fewer.words = {Word{0, 0.5, "one"}, Word{1, 0.5, "two"}};
    transcriber->finish(fewer);
    ASSERT_TRUE(pumpUntil([&] {
        run();
        return !model->transcribing();
    }));
    ASSERT_EQ(model->words().size(), 2u);
    EXPECT_FALSE(view->picked());
    EXPECT_EQ(chips().wordCount(), 2u);
    EXPECT_EQ(view->count()->text(), "Nothing selected");
    EXPECT_EQ(buttons(), "");
    EXPECT_EQ(accessibleName(1), "two");
}

TEST_F(TranscriptTest, EachChipIsAnAccessibleButtonThatPicksItsWord) {
    showView({{0.4, 0.9}});
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&chips());
    ASSERT_TRUE(iface);
    ASSERT_EQ(iface->childCount(), 7);
    QAccessibleInterface* beta = iface->child(1);
    EXPECT_EQ(beta->role(), QAccessible::Button);
    EXPECT_EQ(beta->text(QAccessible::Name), "beta, removed");
    EXPECT_EQ(accessibleName(0), "alpha");
    // The press action goes the same way as a plain click: beta becomes the picked run, and as it
    // is cut, only Restore shows.
    beta->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    run();
    EXPECT_EQ(*view->picked(), (WordRange{1, 1}));
    EXPECT_TRUE(iface->child(1)->state().selected);
    EXPECT_EQ(buttons(), "Restore");
}

// Pictures of the transcript in both appearances, for people to look at.
TEST_F(TranscriptTest, Shots) {
    if (!shotsFolder()) GTEST_SKIP() << "VELMO_UI_SHOTS is not set";
    for (auto appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        // Set before the widgets are built. The application is shared by the tests in this
        // process, so light is put back after the loop.
        ui::Theme::apply(uiApp(), appearance);
        take = appearance == ui::Appearance::light ? "light" : "dark";
        showView({{0.4, 0.9}});
        click(3);
        click(5, true);
        // Inside foxtrot, so one picture holds a cut word, a picked run and the spoken word.
        model->clock().setTime(4.6);
        window->resize(260, 200);
        QCoreApplication::processEvents();
        widgetShot(*window, "transcript-" + take);
        TearDown();
    }
    ui::Theme::apply(uiApp(), ui::Appearance::light);
}

TEST(WordChipsLayout, HitTestingFindsEveryChipAndNoGap) {
    // This test has no fixture to create the application for it.
    uiApp();
    ui::WordChips chips;
    std::vector<Word> words;
    // Lengths run from 1 to 9 letters and start over, so lines break at uneven places.
    for (int i = 0; i < 300; ++i)
        words.push_back(Word{i * 0.3, 0.2, std::string(static_cast<std::size_t>(1 + i % 9), 'w')});
    chips.setWords(words);
    // From no width at all, where no chip can fit, to far more than a usual window.
    for (int width : {0, 57, 240, 100000}) {
        chips.resize(width, chips.heightForWidth(width));
        for (std::size_t i = 0; i < words.size(); ++i) {
            const QRectF r = chips.chipRect(i);
            ASSERT_EQ(chips.chipAt(r.center()), i) << width;
            ASSERT_EQ(chips.chipAt(r.topLeft()), i) << width;
            // The gap after a chip on its line, and the gap below its line.
            EXPECT_FALSE(chips.chipAt(QPointF(r.right() + 1.5, r.center().y()))) << width;
            EXPECT_FALSE(chips.chipAt(QPointF(r.center().x(), r.bottom() + 2.5))) << width;
        }
        // The last chip lies on the last line, so its bottom edge, rounded up to whole pixels, is
        // the full height.
        EXPECT_EQ(chips.heightForWidth(width), int(std::ceil(chips.chipRect(299).bottom())));
    }
}

} // namespace
} // namespace velmo::test
