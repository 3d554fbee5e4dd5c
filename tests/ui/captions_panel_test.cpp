// The captions panel on a real editor model with a scripted transcription: which block shows
// when, cancelling, the language choice, and editing lines as single undo steps.

#include "editor/editor_fixture.h"
#include "editor/tool_gate.h"
#include "model/json.h"
#include "platform/files/settings.h"
#include "support/scoped_env.h"
#include "ui/captions/caption_languages.h"
#include "ui/captions/caption_lines.h"
#include "ui/captions/captions_panel.h"
#include "ui/captions/suggested_cuts.h"
#include "ui/captions/transcript_view.h"
#include "ui/inspector/edit_field.h"
#include "ui/inspector/fold_section.h"
#include "ui/inspector/row_column.h"
#include "ui/kit/controls.h"
#include "ui_test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

namespace velmo::test {
namespace {

// Words last 0.4 s and start 0.5 s apart, so a silence of 0.1 s separates neighbours: with from at
// 0, three words start at 0, 0.5 and 1.
Transcript transcriptOf(std::vector<std::string> texts, double from = 0) {
    Transcript t;
    double at = from;
    for (auto& text : texts) {
        t.words.push_back(Word{at, 0.4, text});
        at += 0.5;
    }
    return t;
}

// Every call draws a new random id. A test that later looks up a row or compares the selection has
// to keep the returned Caption, since the id can't be made again from the text.
Caption line(double start, std::string text) {
    return Caption{Uuid::random(), start, start + 1, std::move(text), std::nullopt};
}

// Texts come in the stored order of the captions, so comparing the result checks their order as
// well as their wording.
std::vector<std::string> texts(const EditorModel& model) {
    std::vector<std::string> out;
    for (const Caption& c : model.edit().captions)
        out.push_back(c.text);
    return out;
}

// Each test calls show() once to build the model, the window and the panel. It then acts on the
// panel or on the model and reads the result back from both. Transcriptions stop at the shared
// gate until the test finishes, fails or cancels them, so the state in between can be examined.
class CaptionsPanelTest : public EditorTest {
protected:
    void SetUp() override { uiApp(); }
    // The window goes before the model because it owns the panel, which was built on that model.
    // The raw panel pointer must not be used after this.
    void TearDown() override {
        window.reset();
        model.reset();
    }

    // Stored settings, offered languages and environment variables have to be in place before this
    // call, as the panel is built here. The ASSERT inside leaves only this helper, not the test
    // that called it.
    void show(Edit edit = {}, bool audio = true) {
        if (!audio) builder->audio = {{4, "music"}};
        EditorServices s = services();
        // The gate and the locale string are captured as shared pointers, not through the fixture,
        // so they live as long as the model's services hold this function.
        s.transcribe = [g = transcriber, asked = asked](
                           const FolderHandle&, const Recording&, const std::string& locale,
                           const EditorServices::Progress& p, const Flag& c) {
            *asked = locale;
            return (*g)(p, c);
        };
        auto [m, error] =
            openModel(loop, makeProject(dir / "take", testRecording(30), std::move(edit)), s,
                      std::make_unique<FakePreviewPlayback>(loop, clock));
        ASSERT_TRUE(m) << error;
        model = m;
        run();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        // The languages are read from the member at each call, so a test can change the list and
        // call loadLanguages() to have it seen. The window is the Qt parent and deletes the panel.
        panel = new ui::CaptionsPanel(
            model, settings, [this] { return offered; }, window.get());
        layout->addWidget(panel);
        // The stretch takes the spare height of the 700 pixel window, so the panel isn't pulled
        // taller than it asks to be.
        layout->addStretch();
        window->resize(320, 700);
        window->show();
        QCoreApplication::processEvents();
    }
    // The condition is checked after run() on each round, so the model's own work advances along
    // with the Qt events. A wait that fails is recorded, but the test carries on after it.
    void until(const std::function<bool()>& done) {
        EXPECT_TRUE(pumpUntil([&] {
            run();
            return done();
        }));
    }
    // Runs a transcription to its end with these words.
    void transcribe(std::vector<std::string> words) {
        // The count is taken before the start, so the wait is for this transcription and not an
        // earlier one: after one earlier call n is 2. Without the wait, finish() could come before
        // there is a call to finish.
        const std::size_t n = transcriber->calls() + 1;
        model->transcribe("en_US");
        until([&] { return transcriber->calls() >= n; });
        transcriber->finish(transcriptOf(std::move(words)));
        until([&] { return !model->transcribing(); });
    }
    // Which block shows: "transcribing", "lines", "no lines" or "start".
    std::string block() const {
        std::vector<std::string> shown;
        if (panel->transcribingBlock()->isVisibleTo(panel)) shown.push_back("transcribing");
        if (panel->transcript()->isVisibleTo(panel)) shown.push_back("transcript");
        if (panel->linesBlock()->isVisibleTo(panel)) shown.push_back("lines");
        if (panel->noLinesBlock()->isVisibleTo(panel)) shown.push_back("no lines");
        if (panel->startBlock()->isVisibleTo(panel)) shown.push_back("start");
        // No visible block gives "several" just as two do, so each comparison with a block's name
        // also proves that the others are hidden.
        return shown.size() == 1 ? shown.front() : "several";
    }
    // Hidden buttons with the same title are passed over. The result is null when none shows, and
    // the tests click it unchecked, so the title must match the panel's text exactly.
    QPushButton* button(const QString& title) const {
        for (auto* b : panel->findChildren<QPushButton*>())
            if (b->text() == title && b->isVisibleTo(panel)) return b;
        return nullptr;
    }
    ui::CaptionRow* row(const Uuid& id) const { return panel->lineList()->row(id); }
    // The cursor goes to the end first, so the keys add to the text: typing " two" into "beta"
    // gives "beta two".
    void type(ui::CaptionRow* r, const QString& text) {
        r->text()->setFocus();
        r->text()->moveCursor(QTextCursor::End);
        QTest::keyClicks(r->text(), text);
    }

    std::shared_ptr<Gate<Transcript>> transcriber = std::make_shared<Gate<Transcript>>();
    std::shared_ptr<std::string> asked = std::make_shared<std::string>(); // the last locale
    // The settings live in the test's own folder, so a stored language can't leak from one test
    // into another.
    Settings settings{dir / "settings.json"};
    std::vector<std::string> offered{"en_US"};
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<QWidget> window;
    // Owned by the window as its child widget, so it is valid only between show() and the window's
    // reset.
    ui::CaptionsPanel* panel = nullptr;
};

TEST(CaptionLanguages, SortsByNameAndKeepsOrReplacesTheStoredChoice) {
    using ui::CaptionLanguage;
    // The two entries without a name are kept apart here, so the check shows that they are
    // gathered in front without changing places. The rest sort by name, not by identifier: "United
    // Kingdom" puts en_GB ahead of en_US.
    const auto sorted = ui::sortedLanguages({{"x1", std::nullopt},
                                             {"fr_FR", "French (France)"},
                                             {"en_US", "English (United States)"},
                                             {"x2", std::nullopt},
                                             {"en_GB", "English (United Kingdom)"}});
    std::vector<std::string> ids;
    for (auto& l : sorted)
        ids.push_back(l.id);
    // No name sorts first, keeping the service's order.
    EXPECT_EQ(ids, (std::vector<std::string>{"x1", "x2", "en_GB", "en_US", "fr_FR"}));
    EXPECT_EQ(ui::shownName(sorted.front()), "x1");

    // An empty chosen means that the stored language stays; a value is the language that takes its
    // place.
    struct Case {
        std::string stored, user;
        std::optional<std::string> chosen;
    } cases[] = {
        {"en_US", "en", std::nullopt}, // offered: stays, though en_GB sorts first
        {"de_DE", "en", "en_GB"},      // not offered: the first of the user's language
        {"de_DE", "es", "x1"},         // nothing in the user's language: the first
        {"de_DE", "", "x1"},           // no user language: "x1" has a language code
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::replacementLanguage(sorted, c.stored, c.user), c.chosen) << c.stored;
    // With nothing offered there is nothing to change to, so the stored language stays even though
    // it isn't in the list.
    EXPECT_EQ(ui::replacementLanguage({}, "de_DE", "de"), std::nullopt);
    // The language part ends at a hyphen too, not only at the underscore used by the identifiers
    // above.
    EXPECT_EQ(ui::languageCode("pt-BR"), "pt");
}

TEST(CaptionLanguages, ProgressTexts) {
    // So small a fraction reads as preparation rather than as 0%.
    EXPECT_EQ(ui::transcribingStatus(0.005), "Preparing the speech model.");
    EXPECT_EQ(ui::transcribingStatus(0.42), "Listening on this computer… 42%");
    // The percentage is cut, not rounded: 99.9 shows as 99, so 100% doesn't appear before the work
    // is done.
    EXPECT_EQ(ui::transcribingStatus(0.999), "Listening on this computer… 99%");
}

TEST_F(CaptionsPanelTest, ShowsTheBlockThatMatchesTheTake) {
    show();
    EXPECT_EQ(block(), "start");
    EXPECT_TRUE(panel->transcribeButton()->isEnabled());
    EXPECT_FALSE(panel->noAudio()->isVisibleTo(panel));
    EXPECT_FALSE(panel->error()->isVisibleTo(panel));
    widgetShot(*window, "captions-start");

    button("Transcribe")->click();
    // No events are pumped between the click and this check, so the block has to change within the
    // click itself, before the service has been called.
    EXPECT_EQ(block(), "transcribing");
    EXPECT_EQ(panel->status()->text(), "Preparing the speech model.");
    // Progress is reported through the first call's own object, which exists only once the service
    // has been reached.
    until([&] { return transcriber->calls() == 1; });
    transcriber->call(1).progress(0.42);
    until([&] { return model->transcribing() == 0.42; });
    EXPECT_EQ(panel->status()->text(), "Listening on this computer… 42%");
    widgetShot(*window, "captions-transcribing");
    transcriber->finish(transcriptOf({"hello", "there"}));
    until([&] { return !model->transcribing(); });
    EXPECT_EQ(block(), "lines");
    // The words start at 0 and 0.5 s, and lines are made from them without being asked for: both
    // land in one caption, joined by a space.
    EXPECT_EQ(texts(*model), std::vector<std::string>{"hello there"});
    widgetShot(*window, "captions-lines");

    // Words but no lines: the offer to make them, one undo step that undo takes back.
    model->commit([](Edit& e) { e.captions.clear(); });
    EXPECT_EQ(block(), "no lines");
    // Taken after the captions were cleared, so the step counted below is the one that creates
    // them again.
    const std::size_t h = model->historyIndex();
    button("Create Captions from Transcript")->click();
    EXPECT_EQ(model->historyIndex(), h + 1);
    EXPECT_EQ(texts(*model), std::vector<std::string>{"hello there"});
    EXPECT_EQ(block(), "lines");
    model->undo();
    EXPECT_EQ(block(), "no lines");
}

TEST_F(CaptionsPanelTest, TheSwitchShowsTheTranscriptUntilTheTabIsLeft) {
    show();
    // The words matter as much as the lines here: the switch between the two sides is shown only
    // for a take that has words.
    transcribe({"one", "two", "three"});
    ASSERT_TRUE(panel->sideSwitch()->isVisibleTo(panel));
    EXPECT_EQ(panel->sideSwitch()->current(), 0) << "the Captions side first";
    EXPECT_EQ(block(), "lines");

    panel->sideSwitch()->segment(1)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(block(), "transcript");
    // The transcript side stays even without caption lines.
    model->commit([](Edit& e) { e.captions.clear(); });
    EXPECT_EQ(block(), "transcript");
    // The pick is made to see what keeps it and what drops it: changing sides keeps it, hiding the
    // panel clears it.
    panel->transcript()->tap(1, false);
    ASSERT_TRUE(panel->transcript()->picked());
    widgetShot(*window, "captions-transcript");
    panel->sideSwitch()->segment(0)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(block(), "no lines");
    EXPECT_TRUE(panel->transcript()->picked()) << "the pick survives switching sides";

    // Leaving the Text tab (the panel is hidden with its page) and coming back starts again.
    panel->sideSwitch()->segment(1)->click();
    QCoreApplication::processEvents();
    ui::SuggestedCuts* suggestions = panel->suggestions();
    // Opened by hand so that the fold has something to reset. The same widget is examined after
    // the panel returns, so hiding must not replace it.
    suggestions->group()->setExpanded(true);
    panel->hide();
    panel->show();
    EXPECT_FALSE(suggestions->group()->expanded());
    EXPECT_EQ(panel->sideSwitch()->current(), 0);
    // The captions were cleared earlier and the words are still there, so the Captions side has
    // only the offer to show.
    EXPECT_EQ(block(), "no lines");
    EXPECT_FALSE(panel->transcript()->picked());
}

TEST_F(CaptionsPanelTest, LinesWithoutWordsAndTakesWithoutAudio) {
    Edit edit;
    edit.captions = {line(1, "typed on the timeline")};
    show(edit, false);
    EXPECT_EQ(block(), "lines");
    EXPECT_FALSE(panel->sideSwitch()->isVisibleTo(panel)) << "no words, no switch";
    // The inspector's column is 330 points at its narrowest, margins and scroll bar included.
    EXPECT_LE(panel->minimumSizeHint().width(), 290) << "the style rows fit the column";
    model->commit([](Edit& e) { e.captions.clear(); });
    // Lines outrank missing audio: only when the last one is gone does the start block appear,
    // with its button disabled and the reason shown.
    EXPECT_EQ(block(), "start");
    EXPECT_FALSE(panel->transcribeButton()->isEnabled());
    EXPECT_TRUE(panel->noAudio()->isVisibleTo(panel));
}

TEST_F(CaptionsPanelTest, CancelAndFailureReturnToTheTakesBlock) {
    Edit edit;
    edit.captions = {line(1, "kept")};
    show(edit);
    // This only opens the question; transcribing waits for the answer, which is why the call count
    // is still 0 after Cancel.
    panel->transcribeAgain();
    ASSERT_TRUE(panel->confirmation());
    panel->confirmation()->button(QMessageBox::Cancel)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(transcriber->calls(), 0u) << "cancelling the question starts nothing";

    // Calling the model directly skips the question that the panel asks when lines already exist.
    model->transcribe("en_US");
    until([&] { return transcriber->calls() == 1; });
    button("Cancel")->click();
    EXPECT_EQ(block(), "lines") << "cancel leaves at once";
    // The service's call is still held at the gate when the panel has already left the block.
    // Ending it now shows that a late cancellation neither reports an error nor touches the lines.
    transcriber->cancel();
    run();
    EXPECT_FALSE(panel->error()->isVisibleTo(panel));
    EXPECT_EQ(texts(*model), std::vector<std::string>{"kept"});

    model->transcribe("en_US");
    // The cancelled call still counts, so the new one is the second.
    until([&] { return transcriber->calls() == 2; });
    transcriber->fail("No speech was found in this take's audio.");
    until([&] { return !model->transcribing(); });
    // The error label isn't one of the blocks that block() looks at, so it can show together with
    // the lines.
    EXPECT_EQ(block(), "lines");
    EXPECT_TRUE(panel->error()->isVisibleTo(panel));
    EXPECT_EQ(panel->error()->text(), "No speech was found in this take's audio.");
    widgetShot(*window, "captions-error");
}

TEST_F(CaptionsPanelTest, TranscribeAgainReplacesEditedLinesInOneStep) {
    show();
    transcribe({"first", "take"});
    // A step of its own, recorded before h is read, so that undoing the new transcription has to
    // stop at this text and not at "first take".
    model->commit([](Edit& e) { e.captions[0].text = "edited by hand"; });
    const std::size_t h = model->historyIndex();
    panel->transcribeAgain();
    ASSERT_TRUE(panel->confirmation());
    // The button is found by its text because it isn't one of the standard buttons that can be
    // asked for by role, as Cancel is.
    for (QAbstractButton* b : panel->confirmation()->buttons())
        if (b->text() == "Transcribe Again") b->click();
    until([&] { return transcriber->calls() == 2; });
    transcriber->finish(transcriptOf({"second", "go"}));
    until([&] { return !model->transcribing(); });
    EXPECT_EQ(texts(*model), std::vector<std::string>{"second go"});
    // Dropping the edited line and adding the new one must share a step; with two, a single undo
    // would leave the take without its old text.
    EXPECT_EQ(model->historyIndex(), h + 1);
    model->undo();
    EXPECT_EQ(texts(*model), std::vector<std::string>{"edited by hand"});
}

// The plain C locale names no language: as on the command line, US English stands in.
TEST_F(CaptionsPanelTest, TranscribeAgainUnderTheCLocaleAsksForUsEnglish) {
    // LANG counts only when the two variables before it are empty, so those are cleared. The
    // change must come before show(), where the panel settles its language, and it lasts until the
    // test ends.
    ScopedEnv c({"LC_ALL=", "LC_MESSAGES=", "LANG=C.UTF-8"});
    Edit edit;
    edit.captions = {line(1, "kept")};
    show(edit);
    EXPECT_EQ(panel->localeId(), "en_US");
    panel->transcribeAgain();
    ASSERT_TRUE(panel->confirmation());
    for (QAbstractButton* b : panel->confirmation()->buttons())
        if (b->text() == "Transcribe Again") b->click();
    until([&] { return transcriber->calls() == 1; });
    // Checks what the service was really asked for, not only what the panel says it would use.
    EXPECT_EQ(*asked, "en_US");
    transcriber->finish(transcriptOf({"again"}));
    until([&] { return !model->transcribing(); });
}

TEST_F(CaptionsPanelTest, LanguagePickerKeepsOfferedChoiceElseFallsBack) {
    // Both the stored language and the offered ones are set before show(), and the stored one is
    // deliberately not on offer.
    settings.set(ui::kCaptionLocaleKey, "xx_YY");
    offered = {"zz_ZZ", "en_GB", "en_US"};
    show();
    until([&] { return panel->languages()->count() == 3; });
    EXPECT_EQ(panel->languages()->itemData(0).toString(), "zz_ZZ") << "no name sorts first";
    EXPECT_EQ(panel->languages()->itemText(0), "zz_ZZ") << "shown by its identifier";
    EXPECT_EQ(panel->languages()->itemData(1).toString(), "en_GB") << "then by name";
    // The first entry, zz_ZZ, is not taken. This matches replacementLanguage for a user whose
    // language is English, where en_GB comes ahead of en_US by name.
    EXPECT_EQ(panel->localeId(), "en_GB") << "replaced by an offered language";
    EXPECT_EQ(panel->languages()->currentData().toString(), "en_GB");

    // Qt sends activated when the user picks an entry, not when code changes the current one, so
    // the signal is emitted by hand. Index 2 is en_US in the sorted list.
    emit panel->languages()->activated(2);
    EXPECT_EQ(settings.getString(ui::kCaptionLocaleKey, ""), "en_US");
    panel->loadLanguages();
    EXPECT_EQ(panel->localeId(), "en_US") << "an offered choice stays";

    offered.clear();
    panel->loadLanguages();
    // With nothing offered, the picker still holds the stored language as its single entry instead
    // of being empty.
    EXPECT_EQ(panel->languages()->count(), 1);
    EXPECT_EQ(panel->languages()->currentData().toString(), "en_US");
}

TEST_F(CaptionsPanelTest, LineRowsFollowTheirLineByIdAndRecordOneStep) {
    Edit edit;
    // Kept as copies because the ids are needed later, when the positions in the edit no longer
    // tell the lines apart.
    const Caption a = line(1, "alpha"), b = line(5, "beta");
    edit.captions = {a, b};
    show(edit);
    ui::CaptionRow* rowB = row(b.id);
    ASSERT_TRUE(rowB);
    EXPECT_EQ(rowB->time()->text(), "0:05.0");

    // Retiming moves beta first in the list; its row still types into beta.
    model->commit([&](Edit& e) {
        // Beta moves from 5 s to 0.2 s, ahead of alpha at 1 s, and the swap keeps the list in
        // order of time. A row tied to a position instead of an id would now type into alpha.
        e.captions[1].start = 0.2;
        std::swap(e.captions[0], e.captions[1]);
    });
    EXPECT_EQ(row(b.id), rowB) << "the row is reused";
    const std::size_t h = model->historyIndex();
    type(rowB, " two");
    // Each keystroke reaches the edit at once, while the history waits until the typing ends.
    EXPECT_EQ(texts(*model), (std::vector<std::string>{"beta two", "alpha"}));
    EXPECT_EQ(model->historyIndex(), h) << "no step per keystroke";
    QTest::keyClick(rowB->text(), Qt::Key_Return);
    EXPECT_EQ(model->historyIndex(), h + 1);
    QTest::keyClick(rowB->text(), Qt::Key_Return);
    EXPECT_EQ(model->historyIndex(), h + 1) << "Return without typing records nothing";

    // The jump selects the line and moves the playhead just past its start.
    row(a.id)->time()->click();
    EXPECT_EQ(model->selection(), (EditorSelection{TimelineLane::caption, a.id}));
    // Alpha starts at 1 s and the jump lands 0.05 s later, inside the line.
    EXPECT_NEAR(model->time(), 1.05, 1e-6);
    QCoreApplication::processEvents();
    widgetShot(*window, "captions-line-selected");
    type(row(a.id), "!");
    model->setSelection(std::nullopt);
    // The first of the two steps is beta's Return; the second is the "!" typed into alpha, so the
    // undo below removes only that.
    EXPECT_EQ(model->historyIndex(), h + 2) << "deselecting records the typing";
    model->undo();
    EXPECT_EQ(texts(*model), (std::vector<std::string>{"beta two", "alpha"}));

    // A line deleted while its row shows: the rest keep their own texts.
    model->commit([&](Edit& e) { e.captions.erase(e.captions.begin()); });
    QCoreApplication::processEvents();
    EXPECT_EQ(row(b.id), nullptr);
    EXPECT_EQ(row(a.id)->text()->toPlainText(), "alpha");
}

// A line too long for the panel wraps, and its editor shows every line of it, also once the
// panel gets narrower.
TEST_F(CaptionsPanelTest, AWrappedLineShowsAllItsLines) {
    Edit edit;
    const Caption c = line(1, "so today we look at the new export sheet and how its presets work");
    edit.captions = {c};
    show(edit);
    for (int width : {320, 220}) {
        SCOPED_TRACE(width);
        window->resize(width, 700);
        // The new width must reach the text layout before anything is measured.
        QCoreApplication::processEvents();
        ui::TextBox* box = row(c.id)->text();
        ASSERT_TRUE(box->isVisible());
        box->moveCursor(QTextCursor::End);
        QCoreApplication::processEvents();
        // A new cursor on the document stands at its start, which gives the first line's place;
        // the editor's own cursor was moved to the end and gives the last line's.
        const QRect first = box->cursorRect(QTextCursor(box->document()));
        const QRect last = box->cursorRect();
        EXPECT_GT(last.top(), first.top()) << "the line wraps";
        EXPECT_GE(first.top(), 0) << "the first line shows";
        EXPECT_LE(last.bottom(), box->viewport()->height()) << "and so does the last";
        // Whole, below its baseline too: the box holds the text as laid out, with its margins.
        QTextDocument* text = box->document();
        // The text has no line break, so its first block holds every wrapped line. The document
        // margin is added twice, for the top and the bottom.
        EXPECT_LE(text->documentLayout()->blockBoundingRect(text->firstBlock()).height() +
                      2 * text->documentMargin(),
                  box->viewport()->height());
    }
    widgetShot(*window, "captions-wrapped-line");
}

TEST_F(CaptionsPanelTest, StyleRowsFollowTheirSwitchesAndPresetsAreOneStep) {
    Edit edit;
    edit.captions = {line(1, "styled")};
    // Switched off before the panel is built, so the rows for the spoken word start hidden and the
    // preset below has something to reveal.
    edit.style.captions.highlight = false;
    show(edit);
    ui::RowColumn* style = panel->style();
    const auto shownNamed = [&](const QString& name) {
        for (QWidget* w : style->findChildren<QWidget*>())
            if (w->accessibleName() == name && w->isVisibleTo(panel)) return true;
        return false;
    };
    EXPECT_FALSE(shownNamed("Spoken word mark"));
    EXPECT_FALSE(shownNamed("Spoken word colour"));
    EXPECT_TRUE(shownNamed("Box opacity"));

    const std::size_t h = model->historyIndex();
    const CaptionStyle before = model->edit().style.captions;
    button("Punchy")->click();
    EXPECT_EQ(model->historyIndex(), h + 1);
    EXPECT_TRUE(shownNamed("Spoken word mark")) << "highlight on shows its rows";
    EXPECT_TRUE(shownNamed("Spoken word colour"));
    EXPECT_FALSE(shownNamed("Box opacity")) << "no box, no opacity";
    button("Punchy")->click();
    EXPECT_EQ(model->historyIndex(), h + 1) << "a preset already matched records nothing";
    model->undo();
    // The preset changes several values, and a single undo must bring back all of them, the
    // highlight switch included.
    EXPECT_EQ(model->edit().style.captions, before);

    // Size: a drag is one step, shown with the multiplication sign; the opacity as a percentage.
    ui::ValueSlider* size = nullptr;
    ui::ValueSlider* opacity = nullptr;
    // The accessible name sits on the inner slider, while the readout belongs to its parent. The
    // cast gives null for any other kind of parent, which the ASSERT below catches.
    for (QSlider* s : style->findChildren<QSlider*>()) {
        if (s->accessibleName() == "Size") size = dynamic_cast<ui::ValueSlider*>(s->parentWidget());
        if (s->accessibleName() == "Box opacity")
            opacity = dynamic_cast<ui::ValueSlider*>(s->parentWidget());
    }
    ASSERT_TRUE(size && opacity);
    EXPECT_EQ(opacity->readout(), "66%");
    QSlider* knob = size->slider();
    // Holding the slider down marks a drag: the two positions that follow change the size live,
    // and releasing it records them as one step. Undo had already brought the history back to h.
    knob->setSliderDown(true);
    knob->setSliderPosition(knob->maximum() * 6 / 10);
    knob->setSliderPosition(knob->maximum() * 8 / 10);
    EXPECT_NEAR(model->edit().style.captions.size, 1.4, 1e-3) << "live while dragging";
    EXPECT_EQ(model->historyIndex(), h);
    knob->setSliderDown(false);
    EXPECT_EQ(model->historyIndex(), h + 1);
    EXPECT_EQ(size->readout(), "1.4×");
    QCoreApplication::processEvents();
    widgetShot(*window, "captions-style");
}

// Pictures of both sides of the panel in the dark appearance, for people to look at.
TEST_F(CaptionsPanelTest, ShotsInTheDarkTheme) {
    // Skipped before the theme is touched, so a run without a pictures folder leaves the
    // application as it was.
    if (!shotsFolder()) GTEST_SKIP() << "VELMO_UI_SHOTS is not set";
    ui::Theme::apply(uiApp(), ui::Appearance::dark);
    show();
    transcribe({"so", "today", "we", "look", "at", "the", "new", "export", "sheet", "and", "um",
                "how", "presets", "work"});
    window->resize(320, 900);
    QCoreApplication::processEvents();
    widgetShot(*window, "captions-lines-dark");
    panel->sideSwitch()->segment(1)->click();
    QCoreApplication::processEvents();
    // Counting from 0, word 10 is "um".
    model->cutWords(10, 10);
    panel->transcript()->tap(2, false);
    panel->transcript()->tap(4, true);
    QCoreApplication::processEvents();
    widgetShot(*window, "captions-transcript-dark");
    // The theme belongs to the whole application, so it has to be set back for the tests that run
    // after this one in the same process.
    ui::Theme::apply(uiApp(), ui::Appearance::light);
}

} // namespace
} // namespace velmo::test
