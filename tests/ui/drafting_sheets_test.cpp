// The title-and-chapters sheet and the recording notes sheet: what they open with, drafting
// through a stand-in language model (busy states, results, failures, cancelling), the draft
// buttons without a model, saving and its failures, copying, and shots of both.

#include "editor/editor_fixture.h"
#include "model/json.h"
#include "model/project.h"
#include "platform/files/settings.h"
#include "support/scripted_language_model.h"
#include "support/take_fixture.h"
#include "ui/captions/metadata_sheet.h"
#include "ui/captions/notes_assistant.h"
#include "ui/kit/sheet.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <fstream>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;
using Availability = LanguageModel::Availability;

// Compared with both the tooltip and the note of both sheets, so the wording has to match theirs
// to the letter.
const QString kNoModel = QStringLiteral("Drafting needs an on-device language model, which this "
                                        "computer doesn't have. Manual editing remains available.");

// Word starts run from `from` in steps of `step`, and every word gets the same 0.4. For example,
// {"cut", "away"} from 2 with step 5 start at 2 s and 7 s; with the default step, {"So", "today"}
// from 12 start at 12 s and 13 s. The list is taken by value so its strings can be moved into the
// words.
std::vector<Word> wordsOf(std::vector<std::string> texts, double from, double step = 1) {
    std::vector<Word> out;
    for (auto& text : texts) {
        out.push_back(Word{from, 0.4, std::move(text)});
        from += step;
    }
    return out;
}

// Gives each test a host window, a take on disk with its model, and a scripted language model
// shared with the sheets. A test usually calls openTake, opens a sheet, acts on it, and then
// compares the widgets, the model and the files. The notes sheet needs no take, only a settings
// store.
class DraftingSheets : public EditorTest {
protected:
    // The application object has to exist before any QWidget is built, so uiApp() comes first.
    void SetUp() override {
        uiApp();
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
    }
    // A test that stops at a failed ASSERT may leave a sheet open. The window goes before the
    // model, so whatever the window still owns is destroyed while the model is alive. The theme
    // applies to the whole application, so it is put back for the tests that follow.
    void TearDown() override {
        window.reset();
        model.reset();
        ui::Theme::apply(uiApp(), ui::Appearance::light);
    }

    // Opens a 30 s take with these words (written as its transcript.json) and edit.
    void openTake(std::vector<Word> words, Edit edit = {}, std::optional<std::string> title = {}) {
        // The stream below does not create folders. It is a temporary, so the transcript is closed
        // and complete on disk before the project is opened.
        fs::create_directories(dir / "take");
        std::ofstream(dir / "take/transcript.json") << Transcript{"en_US", words}.toJson().dump();
        auto project = makeProject(dir / "take", testRecording(30), std::move(edit));
        // Left out, the title stays unset, which is not the same as an empty one: the sheet then
        // shows the take's fallback name. Saving here also puts a project.json in place for
        // stored() to read, and for the failed-save test to replace.
        project->title = title;
        project->save();
        model = open(project);
    }
    ui::MetadataSheet* metadataSheet() {
        // The copy service writes to `copied`, so the tests can check the copied text without the
        // system clipboard.
        ui::MetadataSheet::Services services{NoteWriter(languageModel),
                                             [this](const QString& t) { copied = t; }};
        auto* sheet = new ui::MetadataSheet(model, std::move(services));
        ui::openSheet(window.get(), sheet);
        QCoreApplication::processEvents();
        return sheet;
    }
    // The store is a parameter so that a test can hand in one whose file cannot be written.
    ui::NotesAssistant* notesSheet(Settings& store) {
        auto* sheet = new ui::NotesAssistant(store, {NoteWriter(languageModel)});
        ui::openSheet(window.get(), sheet);
        QCoreApplication::processEvents();
        return sheet;
    }
    // Decodes the file afresh each time, so a check against it shows what reached the disk and not
    // just what the model holds in memory.
    ProjectFile stored() const { return ProjectFile::decode(readText(dir / "take/project.json")); }
    // Whether the closed sheet has been deleted.
    template <class T> static bool gone(const QPointer<T>& sheet) {
        return pumpUntil([&] {
            // processEvents() does not deliver deferred deletes, so they are sent explicitly.
            // Without this a closed sheet could linger and its QPointer would not turn null.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !sheet;
        });
    }
    void shot(QWidget& sheet, const std::string& name) {
        QCoreApplication::processEvents();
        widgetShot(sheet, name);
    }

    // The same object goes into the NoteWriter of each sheet, so a test can script answers, hold
    // them back and count calls from outside. Tests that never call setState() rely on it starting
    // out available.
    std::shared_ptr<ScriptedLanguageModel> languageModel =
        std::make_shared<ScriptedLanguageModel>();
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<QWidget> window;
    // Kept in the test's own folder, so no notes carry over from one test to another.
    Settings settings{dir / "settings.json"};
    // None of the expected copies equals this start value, so those checks can pass only if the
    // copy service ran.
    QString copied = QStringLiteral("untouched");
};

TEST_F(DraftingSheets, WithoutAModelTheDraftButtonsExplainAndEverythingElseWorks) {
    languageModel->setState(Availability::absent);
    openTake(wordsOf({"Hello", "there"}, 1));
    QPointer<ui::MetadataSheet> sheet = metadataSheet();
    EXPECT_TRUE(sheet->draftButton()->isVisible());
    EXPECT_FALSE(sheet->draftButton()->isEnabled());
    EXPECT_EQ(sheet->draftButton()->text(), "Draft on this computer");
    EXPECT_EQ(sheet->draftButton()->toolTip(), kNoModel);
    EXPECT_EQ(sheet->note()->text(), kNoModel);
    EXPECT_EQ(sheet->note()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(sheet->hint()->isVisible()); // the take has words
    shot(*sheet, "metadata-sheet-no-model");

    // No stored title: the fallback name shows, and saving without edits stores it; a take without
    // metadata gets both texts, empty.
    EXPECT_EQ(sheet->titleField()->text().toStdString(), model->project().displayName());
    EXPECT_TRUE(sheet->summaryEditor()->toPlainText().isEmpty());
    const std::string fallback = model->project().displayName();
    sheet->saveButton()->click();
    EXPECT_TRUE(gone(sheet));
    EXPECT_EQ(stored().title, fallback);
    EXPECT_EQ(stored().metadata, RecordingMetadata{});
    // This searches the raw text, so it also pins the key order and the compact form without
    // spaces, which a decoded comparison would not notice.
    EXPECT_TRUE(
        readText(dir / "take/project.json").find(R"("metadata":{"summary":"","chapters":""})") !=
        std::string::npos);

    QPointer<ui::NotesAssistant> notes = notesSheet(settings);
    EXPECT_TRUE(notes->draftButton()->isVisible());
    EXPECT_FALSE(notes->draftButton()->isEnabled());
    EXPECT_EQ(notes->draftButton()->text(), "Draft script");
    EXPECT_EQ(notes->draftButton()->toolTip(), kNoModel);
    EXPECT_EQ(notes->note()->text(), kNoModel);
    // With a model present a topic like this turns the button on; here the missing model outweighs
    // it.
    QTest::keyClicks(notes->topicField(), "Exporting a GIF");
    EXPECT_FALSE(notes->draftButton()->isEnabled());
    QTest::keyClicks(notes->scriptEditor(), "Open the editor.");
    shot(*notes, "notes-sheet-no-model");
    notes->useButton()->click();
    EXPECT_TRUE(gone(notes));
    EXPECT_EQ(settings.getString("velmo.notes", "none"), "Open the editor.");
}

TEST_F(DraftingSheets, MetadataSheetOpensWithTheTakeAndSavesItsTexts) {
    Edit edit;
    openTake({}, edit, "  Demo take  ");
    // Set on the open model's project and not saved, so the sheet must take its texts from the
    // model and not from the file.
    model->project().metadata = RecordingMetadata{"About it", "0:00 Start"};
    QPointer<ui::MetadataSheet> sheet = metadataSheet();
    // The title was stored with spaces around it; the field shows it trimmed.
    EXPECT_EQ(sheet->titleField()->text(), "Demo take");
    EXPECT_EQ(sheet->summaryEditor()->toPlainText(), "About it");
    EXPECT_EQ(sheet->chaptersEditor()->toPlainText(), "0:00 Start");
    // No words: the hint shows and the draft button stays off even with a model.
    EXPECT_TRUE(sheet->hint()->isVisible());
    EXPECT_FALSE(sheet->draftButton()->isEnabled());
    EXPECT_TRUE(sheet->note()->text().startsWith("Drafted on this computer"));

    // Copy takes the texts as they stand, saved or not; three empty texts give four line feeds.
    sheet->summaryEditor()->setPlainText("New summary");
    sheet->copy();
    // A blank line separates the three parts, and the separators stay even when the parts are
    // empty: two separators of two line feeds make the four expected further down.
    EXPECT_EQ(copied, "Demo take\n\nNew summary\n\n0:00 Start");
    sheet->titleField()->clear();
    sheet->summaryEditor()->clear();
    sheet->chaptersEditor()->clear();
    sheet->copy();
    EXPECT_EQ(copied, "\n\n\n\n");

    // Cancel discards; the next sheet opens with what is stored.
    sheet->reject();
    EXPECT_TRUE(gone(sheet));
    sheet = metadataSheet();
    EXPECT_EQ(sheet->summaryEditor()->toPlainText(), "About it");

    // Save stores the texts; an empty title is stored as an empty title.
    sheet->titleField()->setText("Shipping day");
    sheet->chaptersEditor()->setPlainText("0:00 Intro\n0:10 Demo");
    sheet->saveButton()->click();
    EXPECT_TRUE(gone(sheet));
    EXPECT_EQ(stored().title, "Shipping day");
    // Only the chapters were edited, so the untouched summary has to be written back along with
    // them.
    EXPECT_EQ(stored().metadata, (RecordingMetadata{"About it", "0:00 Intro\n0:10 Demo"}));
    sheet = metadataSheet();
    sheet->titleField()->clear();
    sheet->save();
    EXPECT_TRUE(gone(sheet));
    // A cleared title does not turn into the fallback name, unlike a title that was never set.
    EXPECT_EQ(stored().title, "");
}

TEST_F(DraftingSheets, AFailedMetadataSaveKeepsTheSheetAndTheTextsUntilALaterSave) {
    openTake({});
    QPointer<ui::MetadataSheet> sheet = metadataSheet();
    // A directory in place of project.json: the rename over it fails.
    fs::remove(dir / "take/project.json");
    fs::create_directory(dir / "take/project.json");
    sheet->titleField()->setText("Kept title");
    sheet->summaryEditor()->setPlainText("Kept summary");
    sheet->save();
    QCoreApplication::processEvents();
    // An ASSERT, because the lines below dereference the sheet and a closed one may be gone.
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(sheet->error());
    EXPECT_TRUE(sheet->errorLabel()->isVisible());
    EXPECT_EQ(sheet->errorLabel()->text().toStdString(), *sheet->error());
    EXPECT_EQ(sheet->titleField()->text(), "Kept title");
    // The model takes the new texts even though writing them failed. That is why the flush further
    // down can still store them after the sheet has been rejected.
    EXPECT_EQ(model->project().title, "Kept title");
    shot(*sheet, "metadata-sheet-save-failed");

    // Once the take can be written again, the next save writes what the sheet gave it.
    sheet->reject();
    // fs::remove deletes a directory only when it is empty, which this one is.
    fs::remove(dir / "take/project.json");
    EXPECT_TRUE(model->flushEdits());
    EXPECT_EQ(stored().title, "Kept title");
    EXPECT_EQ(stored().metadata, (RecordingMetadata{"Kept summary", ""}));
}

TEST_F(DraftingSheets, MetadataDraftReadsTheEditedTranscriptAndFillsTheTexts) {
    Edit edit;
    edit.cuts = {Cut{Uuid::random(), 0, 10}};
    // Two words inside a cut of the first 10 s, two after it at 12 s and 13 s.
    auto words = wordsOf({"cut", "away"}, 2, 5);
    auto kept = wordsOf({"So", "today"}, 12);
    words.insert(words.end(), kept.begin(), kept.end());
    openTake(words, edit);
    QPointer<ui::MetadataSheet> sheet = metadataSheet();
    // Times are those of the edited video: with the first 10 s cut, 12 s becomes 0:02 and 13 s
    // becomes 0:03. The words at 2 s and 7 s fall inside the cut and are left out.
    EXPECT_EQ(sheet->transcript(), "0:02: So 0:03: today");
    ASSERT_TRUE(sheet->draftButton()->isEnabled());
    EXPECT_TRUE(sheet->draftButton()->toolTip().isEmpty());

    languageModel->answer({"Drafted title", "Drafted summary", "0:02 Start"});
    // Holding has to come before the click; otherwise the answer could arrive before the busy
    // state is checked.
    languageModel->hold();
    sheet->draftButton()->click();
    EXPECT_TRUE(sheet->busy());
    EXPECT_EQ(sheet->draftButton()->text(), "Drafting…");
    EXPECT_FALSE(sheet->draftButton()->isEnabled());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_FALSE(sheet->titleField()->isEnabled());
    EXPECT_FALSE(sheet->summaryEditor()->isEnabled());
    shot(*sheet, "metadata-sheet-drafting");
    languageModel->release();
    EXPECT_TRUE(pumpUntil([&] { return !sheet->busy(); }));
    EXPECT_EQ(sheet->titleField()->text(), "Drafted title");
    EXPECT_EQ(sheet->summaryEditor()->toPlainText(), "Drafted summary");
    EXPECT_EQ(sheet->chaptersEditor()->toPlainText(), "0:02 Start");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    ASSERT_EQ(languageModel->calls().size(), 1u);
    EXPECT_EQ(languageModel->calls()[0].prompt, "0:02: So 0:03: today");

    // A failure shows in red and leaves the texts; a later good draft does not clear it.
    languageModel->fail("The model is busy.");
    sheet->draft();
    EXPECT_TRUE(pumpUntil([&] { return !sheet->busy(); }));
    EXPECT_EQ(sheet->error(), "The model is busy.");
    EXPECT_EQ(sheet->errorLabel()->text(), "The model is busy.");
    EXPECT_EQ(sheet->titleField()->text(), "Drafted title");
    shot(*sheet, "metadata-sheet-draft-failed");
    languageModel->answer({"Again", "", ""});
    sheet->draft();
    EXPECT_TRUE(pumpUntil([&] { return !sheet->busy(); }));
    EXPECT_EQ(sheet->titleField()->text(), "Again");
    EXPECT_TRUE(sheet->error());

    // Cancelling while a draft runs closes at once; the late answer fills in nothing.
    languageModel->answer({"Late", "Late", "Late"});
    languageModel->hold();
    sheet->draft();
    sheet->reject();
    EXPECT_TRUE(gone(sheet));
    languageModel->release();
    // Waits for the work on the global pool to end, and then lets anything it posted to this
    // thread arrive. Without both steps the check below could pass merely because the late answer
    // had not come yet.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_NE(model->project().title, "Late");
}

// The words at 1 s and 2 s exist, so the hint is hidden and the button is on, but the cut from 0
// to 30 s leaves nothing to draft from. That shows only once a draft is started, and it fails
// without a call to the model.
TEST_F(DraftingSheets, EveryWordCutGivesTheTranscribeFirstFailure) {
    Edit edit;
    edit.cuts = {Cut{Uuid::random(), 0, 30}};
    openTake(wordsOf({"all", "gone"}, 1), edit);
    QPointer<ui::MetadataSheet> sheet = metadataSheet();
    EXPECT_FALSE(sheet->hint()->isVisible());
    ASSERT_TRUE(sheet->draftButton()->isEnabled());
    sheet->draft();
    EXPECT_TRUE(pumpUntil([&] { return !sheet->busy(); }));
    EXPECT_EQ(sheet->error(), "Transcribe the recording first.");
    EXPECT_TRUE(languageModel->calls().empty());
}

TEST_F(DraftingSheets, NotesSheetKeepsTheSavedNotesUnlessUsed) {
    QPointer<ui::NotesAssistant> sheet = notesSheet(settings);
    EXPECT_TRUE(sheet->scriptEditor()->toPlainText().isEmpty());
    EXPECT_TRUE(sheet->note()->text().startsWith("Generated on this computer"));
    // A topic of spaces only keeps the draft button off.
    EXPECT_FALSE(sheet->draftButton()->isEnabled());
    QTest::keyClicks(sheet->topicField(), "   ");
    EXPECT_FALSE(sheet->draftButton()->isEnabled());
    QTest::keyClicks(sheet->topicField(), "Trimming a take");
    EXPECT_TRUE(sheet->draftButton()->isEnabled());

    QTest::keyClicks(sheet->scriptEditor(), "First notes");
    sheet->useButton()->click();
    EXPECT_TRUE(gone(sheet));
    EXPECT_EQ(settings.getString("velmo.notes", ""), "First notes");

    // Drafting replaces the editor's text without asking; Escape then keeps the saved notes.
    sheet = notesSheet(settings);
    EXPECT_EQ(sheet->scriptEditor()->toPlainText(), "First notes");
    languageModel->answer({"Welcome. Today we trim a take."});
    languageModel->hold();
    // The spaces and the line feed around the topic must not reach the model: the prompt checked
    // below is the trimmed text.
    sheet->topicField()->setPlainText("  Trimming a take \n");
    sheet->draftButton()->click();
    EXPECT_TRUE(sheet->generating());
    EXPECT_EQ(sheet->draftButton()->text(), "Drafting…");
    EXPECT_FALSE(sheet->useButton()->isEnabled());
    EXPECT_FALSE(sheet->scriptEditor()->isEnabled());
    shot(*sheet, "notes-sheet-drafting");
    languageModel->release();
    EXPECT_TRUE(pumpUntil([&] { return !sheet->generating(); }));
    EXPECT_EQ(sheet->scriptEditor()->toPlainText(), "Welcome. Today we trim a take.");
    EXPECT_EQ(languageModel->calls().back().prompt, "Trimming a take");
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(gone(sheet));
    EXPECT_EQ(settings.getString("velmo.notes", ""), "First notes");

    // "Use notes" with an empty editor stores empty notes.
    sheet = notesSheet(settings);
    sheet->scriptEditor()->clear();
    sheet->useNotes();
    EXPECT_TRUE(gone(sheet));
    // The default "none" tells stored empty notes from a key that was never written.
    EXPECT_EQ(settings.getString("velmo.notes", "none"), "");
}

TEST_F(DraftingSheets, NotesDraftFailuresShowAndClearWhenTheNextDraftStarts) {
    settings.set("velmo.notes", "Saved notes");
    QPointer<ui::NotesAssistant> sheet = notesSheet(settings);
    // One character more than the 2,000 in the message. The button stays on for it, as the length
    // is checked only when a draft starts.
    sheet->topicField()->setPlainText(QString(2001, QLatin1Char('x')));
    ASSERT_TRUE(sheet->draftButton()->isEnabled());
    sheet->generate();
    EXPECT_TRUE(pumpUntil([&] { return !sheet->generating(); }));
    EXPECT_EQ(sheet->error(), "Keep the recording topic under 2,000 characters.");
    EXPECT_EQ(sheet->errorLabel()->text(), "Keep the recording topic under 2,000 characters.");
    EXPECT_TRUE(sheet->errorLabel()->isVisible());
    EXPECT_EQ(sheet->scriptEditor()->toPlainText(), "Saved notes");
    shot(*sheet, "notes-sheet-draft-failed");

    // With the answer held, the checks below see the state right after the start, so it is the
    // start that clears the error and not a good result. The metadata sheet differs: its error
    // outlasts a later good draft.
    languageModel->hold();
    sheet->topicField()->setPlainText("Short topic");
    sheet->generate();
    EXPECT_FALSE(sheet->error());
    EXPECT_FALSE(sheet->errorLabel()->isVisible());
    languageModel->release();
    EXPECT_TRUE(pumpUntil([&] { return !sheet->generating(); }));
    sheet->reject();
}

TEST_F(DraftingSheets, NotesThatCannotBeWrittenShowTheErrorAndKeepTheSheet) {
    // A file where the settings folder should be: no settings file can be written below it.
    std::ofstream(dir / "blocked") << "x";
    Settings blocked(dir / "blocked" / "settings.json");
    QPointer<ui::NotesAssistant> sheet = notesSheet(blocked);
    QTest::keyClicks(sheet->scriptEditor(), "Do not lose me");
    sheet->useButton()->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(sheet->error());
    EXPECT_TRUE(sheet->errorLabel()->isVisible());
    EXPECT_EQ(sheet->scriptEditor()->toPlainText(), "Do not lose me");
    // The notes hold for this run of the program, and nothing claims they were stored.
    EXPECT_EQ(blocked.getString("velmo.notes", "none"), "Do not lose me");
    // A second Settings object on the same path has none of the first one's values in memory, so
    // it can find only what was written to disk.
    EXPECT_EQ(Settings(dir / "blocked" / "settings.json").getString("velmo.notes", "none"), "none");
    shot(*sheet, "notes-sheet-save-failed");
    sheet->reject();
}

TEST_F(DraftingSheets, ShotsInTheDarkTheme) {
    // This test makes pictures and checks nothing, so without a folder for them there is no reason
    // to run it.
    if (!shotsFolder()) GTEST_SKIP() << "VELMO_UI_SHOTS is not set";
    ui::Theme::apply(uiApp(), ui::Appearance::dark);
    languageModel->setState(Availability::absent);
    openTake(wordsOf({"Hello"}, 1), {}, "Dark take");
    model->project().metadata = RecordingMetadata{"A summary.", "0:00 Start\n0:05 End"};
    auto* sheet = metadataSheet();
    shot(*sheet, "metadata-sheet-no-model-dark");
    sheet->reject();
    settings.set("velmo.notes", "Open the library.\nPick a take.");
    auto* notes = notesSheet(settings);
    shot(*notes, "notes-sheet-no-model-dark");
    notes->reject();
}

} // namespace
} // namespace velmo::test
