// The export sheet and its job on a real editor model, with the media work faked (a scripted
// engine) or real (the exporter on a generated take, checked with ffprobe).

#include "editor/editor_fixture.h"
#include "model/cancelled.h"
#include "model/json.h"
#include "model/project_file.h"
#include "platform/files/settings.h"
#include "support/export_take.h"
#include "support/media_fixture.h"
#include "support/scoped_env.h"
#include "support/take_fixture.h"
#include "ui/editor/editor_window.h"
#include "ui/editor/export_sheet.h"
#include "ui/editor/preset_row.h"
#include "ui/kit/sheet.h"
#include "ui/library/take_texts.h"
#include "ui/shell/app_state.h"
#include "ui/shell/model_editor.h"
#include "ui/shell/qt_main_loop.h"
#include "ui_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <atomic>
#include <fstream>
#include <thread>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;
using Stage = ui::ExportSheet::Stage;

// Media work that writes a small file, reports progress, and can wait to be cancelled or fail.
struct FakeEngine {
    // Both lists share this record, but a GIF call fills it differently: `to` then holds the movie
    // the GIF is made from, shortSide holds the limit for its longest side, and the order stays at
    // its defaults.
    struct Call {
        fs::path to;
        double shortSide = 0;
        std::int32_t fps = 0;
        ui::ExportOrder order;
    };
    std::mutex lock; // guards the calls
    // The worker thread appends to these lists. The tests read them without the lock, which holds
    // only because they do so after finish() or run() has seen the work end, or when no export was
    // started.
    std::vector<Call> movies;
    std::vector<Call> gifs;
    std::atomic<bool> hold{false};    // wait for a cancel after the first progress report
    std::atomic<bool> waiting{false}; // a held run is waiting
    // A plain optional that the worker reads, so a test may change it only while no export is
    // running.
    std::optional<std::string> failWith;

    // The first report comes before the wait, so a held run stands visibly at 10%. A cancel is
    // looked at before failWith, so it wins when both are set, and the file is written after both,
    // so a cancelled or failed run leaves nothing at the destination.
    void work(const fs::path& to, const ui::ExportEngine::Progress& progress, const Flag& c) {
        progress(0.1);
        // The wait ends on a cancel or when hold is cleared; in the second case the run goes on
        // and makes its file. Once raised, waiting stays raised, so it tells that some run has
        // been held, not that one is held now.
        while (hold && !c.on()) {
            waiting = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        throwIfCancelled(&c);
        if (failWith) throw VelmoError(*failWith);
        std::ofstream(to) << "made";
        progress(1);
    }
    // The functions point back at this object, so it must outlive each engine made from it.
    // Engines made by separate calls share the same lists and switches, which lets a test flip
    // hold after the sheet has received its engine.
    ui::ExportEngine engine() {
        ui::ExportEngine e;
        e.movie = [this](const ui::ExportOrder& order, const fs::path& to, double shortSide,
                         std::int32_t fps, const ui::ExportEngine::Progress& p, const Flag& c) {
            {
                // The inner block gives the lock back before work(), which may wait for a cancel
                // for as long as the test likes.
                std::lock_guard guard(lock);
                movies.push_back({to, shortSide, fps, order});
            }
            work(to, p, c);
        };
        e.gif = [this](const fs::path& from, const fs::path& to, std::int32_t fps, double size,
                       const ui::ExportEngine::Progress& p, const Flag& c) {
            {
                std::lock_guard guard(lock);
                gifs.push_back({from, size, fps, {}});
                // This has to be checked during the call: the job deletes the rendered movie when
                // it ends, so a test looking afterwards could not tell whether it had been there.
                EXPECT_TRUE(fs::exists(from)) << "the GIF is made from the rendered movie";
            }
            work(to, p, c);
        };
        return e;
    }
};

// Runs a sheet against an editor model with its outside effects led into the members below: the
// save dialog is answered from `answer`, while sounds, copies and reveals are merely recorded. The
// callbacks capture the fixture, and the sheets are locals of the tests or children of local
// windows, so they are gone before it.
class ExportSheetTest : public EditorTest {
protected:
    // Qt needs its application before the first widget is built, so the fixture obtains it while
    // its members are being set up.
    QApplication& qt = uiApp();
    Settings settings{dir / "settings.json"};
    FakeEngine fake;
    std::vector<ui::SaveRequest> asked;
    // What the save dialog will return, read at the moment the sheet asks. Empty stands for a
    // dialog that the user dismissed.
    std::optional<fs::path> answer;
    int sounds = 0;
    std::vector<fs::path> copied, revealed;
    fs::path videos = dir / "Videos";
    fs::path temporary = dir / "tmp";

    // Both folders begin empty, so whatever a test finds in them later was put there by the test
    // itself or by an export.
    void SetUp() override {
        fs::create_directories(videos);
        fs::create_directories(temporary);
    }

    ui::ExportSheet::Services services(bool realMedia = false) {
        ui::ExportSheet::Services s;
        s.chooseFile = [this](const ui::SaveRequest& request, ui::Chosen chosen) {
            asked.push_back(request);
            // The answer arrives inside the call, not through the event loop. That is why a test
            // may look at the stage, the error or the request directly after exportTake() or a
            // click on Export.
            chosen(answer);
        };
        // With real media the engine is left as the sheet's services set it up, while the dialog,
        // sound and file manager stay recorded, so no test opens a desktop dialog.
        if (!realMedia) s.engine = fake.engine();
        s.reveal = [this](const fs::path& p) { revealed.push_back(p); };
        s.copyFile = [this](const fs::path& p) { copied.push_back(p); };
        s.finishedSound = [this] { ++sounds; };
        s.videosFolder = [this] { return videos; };
        s.temporaryFolder = temporary;
        return s;
    }

    // A take with screen.mov present (its content does not matter to the fake engine).
    std::shared_ptr<EditorModel> openTake(Recording recording = testRecording(), Edit edit = {}) {
        // Each call uses the same folder, so a second take in one test overwrites the first on
        // disk. A test that needs two takes side by side has to make the other one itself.
        const fs::path folder = dir / "take";
        fs::create_directories(folder);
        // Written again on each call, which also brings back a screen.mov that the test had
        // deleted or changed.
        std::ofstream(folder / "screen.mov") << "movie";
        return open(makeProject(folder, std::move(recording), std::move(edit)));
    }

    std::unique_ptr<ui::ExportSheet> makeSheet(const std::shared_ptr<EditorModel>& model,
                                               bool realMedia = false) {
        // The sheet has no parent, so the returned pointer is its sole owner. Settings meant to
        // shape its first state must be stored before this call.
        auto sheet =
            std::make_unique<ui::ExportSheet>(model, settings, services(realMedia), nullptr);
        // Qt reports a child as not visible until its window is shown, so without this shown()
        // would be false for each control and the checks for hidden ones would prove nothing.
        sheet->show();
        return sheet;
    }

    // Gives null for an unknown id. The tests use the result directly, so the id must be one the
    // sheet really has.
    static ui::PresetRow* row(ui::ExportSheet& sheet, const QString& id) {
        for (auto* r : sheet.findChildren<ui::PresetRow*>())
            if (r->id() == id) return r;
        return nullptr;
    }
    // Finds a control by its accessible name, so these names are part of what the tests rely on.
    // Hidden controls are found as well; use shown() to ask what the user can see.
    static QWidget* named(ui::ExportSheet& sheet, const QString& name) {
        for (auto* w : sheet.findChildren<QWidget*>())
            if (w->accessibleName() == name) return w;
        return nullptr;
    }
    // Lets the sheet lay itself out, then saves its picture.
    static void shot(ui::ExportSheet& sheet, const std::string& name) {
        QCoreApplication::processEvents();
        widgetShot(sheet, name);
    }
    // A control that does not exist and one that is merely hidden both count as not shown.
    static bool shown(ui::ExportSheet& sheet, const QString& name) {
        auto* w = named(sheet, name);
        return w && w->isVisible();
    }
    // Keeps the event loop turning until the sheet leaves the exporting stage. Success, failure
    // and cancel all end the wait, and so does a sheet that never started, so callers check the
    // stage afterwards to learn which it was.
    bool finish(ui::ExportSheet& sheet) {
        return pumpUntil([&] { return sheet.stage() != Stage::exporting; }, 60);
    }
};

TEST_F(ExportSheetTest, RowsFollowTheStoredPreset) {
    auto model = openTake();
    struct Case {
        const char* stored;
        const char* chosenRow; // none: no row is chosen
        bool grid;
    };
    for (const Case& c : {Case{"custom", "custom", true}, Case{"no-such-preset", nullptr, true},
                          Case{"web", "web", false}}) {
        // Stored before the sheet is built, because each round checks the state a new sheet opens
        // in.
        settings.set("velmo.exportPreset", c.stored);
        auto sheet = makeSheet(model);
        // A null chosenRow makes the expected value false for each row, so the unknown preset
        // demands that none is checked. The grid is still expected then, since the custom values
        // are the ones in force.
        for (auto* r : sheet->findChildren<ui::PresetRow*>())
            EXPECT_EQ(r->isChecked(), c.chosenRow && r->id() == c.chosenRow)
                << c.stored << ": " << r->id().toStdString();
        EXPECT_EQ(shown(*sheet, "Resolution"), c.grid) << c.stored;
        // The custom row describes the custom values only while no preset is chosen.
        EXPECT_EQ(row(*sheet, "custom")->detail().isEmpty(), !c.grid) << c.stored;
        if (c.grid) {
            EXPECT_EQ(row(*sheet, "custom")->detail(),
                      QString::fromUtf8("1920×1080 · 60 fps · H.264 · up to ") +
                          ui::byteCountText(sheet->estimate()));
        }
    }
    // A click chooses the row and stores it.
    auto sheet = makeSheet(model);
    row(*sheet, "small")->click();
    EXPECT_TRUE(row(*sheet, "small")->isChecked());
    EXPECT_FALSE(row(*sheet, "web")->isChecked());
    EXPECT_EQ(settings.getString("velmo.exportPreset", ""), "small");
    // Both sides use the estimate of the same sheet, so this checks that the row shows the size
    // now in force, not that the number itself is right; the settings tests pin that down.
    EXPECT_EQ(row(*sheet, "small")->detail(),
              QString::fromUtf8("1280×720 · 30 fps · HEVC · up to ") +
                  ui::byteCountText(sheet->estimate()));
}

// A transparent layer is written as ProRes 4444 in QuickTime, whatever was chosen: every row and
// the Format picker say so, and the full video gives the chosen codec back.
TEST_F(ExportSheetTest, TransparentLayersShowProResWhereverTheFormatIsShown) {
    settings.set("velmo.exportPreset", "custom");
    auto sheet = makeSheet(openTake());
    auto* format = qobject_cast<QComboBox*>(named(*sheet, "Format"));
    ASSERT_TRUE(format);
    // HEVC is set before any layer changes, so the second round below can show that the choice
    // outlived the time spent on ProRes.
    sheet->setCustom({1080, 30, ExportCodec::hevc});
    EXPECT_EQ(format->currentText(), "MP4 · HEVC");
    // The order matters: the transparent layer comes first and the full video second, so the
    // second round checks the way back and not just the opening state.
    for (ExportLayer layer : {ExportLayer::noBackground, ExportLayer::full}) {
        sheet->setLayer(layer);
        const bool prores = layer != ExportLayer::full;
        EXPECT_EQ(format->currentText(), prores ? "MOV · ProRes 4444" : "MP4 · HEVC");
        // The codec is fixed while a layer is transparent, so the picker shows it but offers no
        // choice.
        EXPECT_EQ(format->isEnabled(), !prores);
        for (const char* id : {"best", "web", "small", "4k"})
            EXPECT_EQ(row(*sheet, id)->detail().contains("ProRes 4444"), prores) << id;
        EXPECT_EQ(row(*sheet, "custom")->detail().contains("ProRes 4444"), prores);
        EXPECT_EQ(row(*sheet, "custom")->detail().contains("HEVC"), !prores);
        if (prores) shot(*sheet, "export-sheet-no-background");
    }
}

TEST_F(ExportSheetTest, GifModeNeedsAShortVideoAndHidesTheMovieOptions) {
    // The limit includes its end: exactly 30 s may become a GIF, and 30.05 s may not.
    for (double duration : {30.0, 30.05}) {
        auto model = openTake(testRecording(duration));
        auto sheet = makeSheet(model);
        auto* gif = qobject_cast<QCheckBox*>(named(*sheet, "Animated GIF (no audio)"));
        ASSERT_TRUE(gif);
        EXPECT_EQ(gif->isEnabled(), duration <= 30) << duration;
        // Stays false when no label carries the sentence, so for the long video the test fails
        // both when the note is missing and when it is hidden.
        bool note = false;
        for (auto* label : sheet->findChildren<QLabel*>())
            if (label->text() == "Trim to 30 seconds or less to export a GIF.")
                note = label->isVisible();
        EXPECT_EQ(note, duration > 30) << duration;
    }

    // The caption is needed for the subtitles switch to appear at all; without it, finding the
    // switch hidden in GIF mode would say nothing about the mode.
    Edit edit;
    edit.captions = {Caption{.start = 1, .end = 2, .text = "Hello"}};
    auto model = openTake(testRecording(12), edit);
    auto sheet = makeSheet(model);
    EXPECT_TRUE(shown(*sheet, "Best quality"));
    EXPECT_TRUE(shown(*sheet, "Contents"));
    EXPECT_TRUE(shown(*sheet, "Also save subtitles (.srt)"));
    shot(*sheet, "export-choosing-light");
    // Clicked like a user would, so the path from the checkbox to the sheet's choice is tested
    // along with the hiding.
    qobject_cast<QCheckBox*>(named(*sheet, "Animated GIF (no audio)"))->click();
    EXPECT_TRUE(sheet->choice().gif);
    for (const char* hidden :
         {"Best quality", "Custom", "Resolution", "Contents", "Also save subtitles (.srt)"})
        EXPECT_FALSE(shown(*sheet, hidden)) << hidden;
    EXPECT_TRUE(shown(*sheet, "GIF size"));
    EXPECT_TRUE(shown(*sheet, "Pre-export checks"));
    EXPECT_FALSE(sheet->checkTexts().empty());
    EXPECT_EQ(
        sheet->infoText(),
        QString::fromUtf8("0:12 · looping GIF, maximum 720 pixels on its longest side. No audio."));
    shot(*sheet, "export-gif-light");
}

TEST_F(ExportSheetTest, OptionsFollowTheTake) {
    // No caption lines: no subtitles switch, whatever the setting holds. No cursor recorded
    // apart: no cursor layer.
    settings.set("velmo.exportSRT", true);
    auto plain = openTake();
    auto sheet = makeSheet(plain);
    EXPECT_FALSE(shown(*sheet, "Also save subtitles (.srt)"));
    auto* layers = qobject_cast<QComboBox*>(named(*sheet, "Contents"));
    ASSERT_TRUE(layers);
    // The full video and the one without background are offered for any take; a third entry comes
    // only with a cursor that was recorded apart, as the second half shows.
    EXPECT_EQ(layers->count(), 2);

    Recording withCursor = testRecording();
    withCursor.cursorRendered = true;
    Edit edit;
    edit.captions = {Caption{.start = 1, .end = 2, .text = "Hello"}};
    // Set back to false so that the click below has a change to store; left at true, the stored
    // value would prove nothing.
    settings.set("velmo.exportSRT", false);
    auto rich = openTake(withCursor, edit);
    // The assignment destroys the former sheet, so pointers into it, such as layers, are dead from
    // here on and are looked up again in the new one.
    sheet = makeSheet(rich);
    auto* subtitles = qobject_cast<QCheckBox*>(named(*sheet, "Also save subtitles (.srt)"));
    ASSERT_TRUE(subtitles && subtitles->isVisible());
    EXPECT_FALSE(subtitles->isChecked());
    subtitles->click();
    EXPECT_TRUE(settings.getBool("velmo.exportSRT", false)) << "stored at once";
    layers = qobject_cast<QComboBox*>(named(*sheet, "Contents"));
    EXPECT_EQ(layers->count(), 3);
    EXPECT_EQ(layers->itemText(2), "Cursor only (ProRes MOV)");

    // A deleted screen.mov shows in the checks; the export is still offered.
    fs::remove(dir / "take" / "screen.mov");
    sheet = makeSheet(rich);
    const auto checks = sheet->checkTexts();
    // At least two and not exactly two: the missing file comes first and the standing reminder
    // last, and other findings may stand between them.
    ASSERT_GE(checks.size(), 2u);
    EXPECT_EQ(checks.front(), "The source video is missing. Restore it before exporting.");
    EXPECT_EQ(checks.back(), "Review masks and captions visually; these checks cannot detect "
                             "exposed secrets or guarantee text fits.");
    EXPECT_TRUE(shown(*sheet, "Export…"));
}

TEST_F(ExportSheetTest, ExportWritesMovieAndSubtitlesFromTheEditNotTheTake) {
    Edit edit;
    edit.captions = {Caption{.start = 1, .end = 2, .text = "Hello there"}};
    auto model = openTake(testRecording(), edit);
    // Committed to the open model but not saved. The exported order must contain this zoom while
    // project.json in the take must not, which tells the live edit from the stored one.
    model->commit([](Edit& e) {
        Zoom z;
        z.start = 2;
        z.end = 4;
        e.zooms.push_back(z);
    });
    model->project().title = "Intro/Outro";
    settings.set("velmo.exportPreset", "web");
    auto sheet = makeSheet(model);
    answer = videos / "Demo"; // the extension is added
    // A user without a videos folder yet: the dialog starts there all the same.
    fs::remove_all(videos);
    qobject_cast<QPushButton*>(named(*sheet, "Export…"))->click();

    // The faked dialog is asked during the click, so the request can be checked before the export
    // has ended.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(fs::is_directory(videos));
    EXPECT_EQ(asked[0].name, "Intro-Outro 16x9.mp4");
    EXPECT_EQ(asked[0].filter, "MPEG-4 movie (*.mp4)");
    EXPECT_EQ(asked[0].folder, videos);
    ASSERT_TRUE(finish(*sheet));
    // The message after << is evaluated only when the check fails, that is when there is an error
    // to read, so an empty one is not dereferenced.
    EXPECT_FALSE(sheet->error()) << *sheet->error();
    ASSERT_EQ(sheet->stage(), Stage::finished);
    EXPECT_EQ(sheet->done(), videos / "Demo.mp4");
    EXPECT_EQ(sounds, 1);
    ASSERT_EQ(fake.movies.size(), 1u);
    const auto& call = fake.movies[0];
    EXPECT_EQ(call.to, videos / "Demo.mp4");
    EXPECT_EQ(call.shortSide, 1080);
    EXPECT_EQ(call.fps, 30);
    // One zoom in the order can only have come from the commit above, as the take was opened
    // without any.
    EXPECT_EQ(call.order.edit.zooms.size(), 1u) << "the live edit is exported";
    EXPECT_FALSE(call.order.alpha);
    EXPECT_FALSE(call.order.scene.transparent || call.order.scene.cards || call.order.scene.live);
    EXPECT_EQ(readText(videos / "Demo.srt"), model->srt());
    EXPECT_NE(model->srt().find("Hello there"), std::string::npos);
    EXPECT_TRUE(ProjectFile::decode(readText(dir / "take" / "project.json")).edit.zooms.empty())
        << "the export writes nothing into the take";

    // One visible label with this text is enough; where it sits in the sheet does not matter.
    bool label = false;
    for (auto* l : sheet->findChildren<QLabel*>())
        label |= l->isVisible() && l->text() == "Exported Demo.mp4";
    EXPECT_TRUE(label);
    shot(*sheet, "export-finished-light");
    qobject_cast<QPushButton*>(named(*sheet, "Copy File"))->click();
    qobject_cast<QPushButton*>(named(*sheet, "Show in File Manager"))->click();
    EXPECT_EQ(copied, std::vector<fs::path>{videos / "Demo.mp4"});
    EXPECT_EQ(revealed, std::vector<fs::path>{videos / "Demo.mp4"});
    qobject_cast<QPushButton*>(named(*sheet, "Done"))->click();
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(ExportSheetTest, FilesOfEveryTakeAreRefusedWithoutOfferingToReplaceThem) {
    // The take beside another one in the library.
    const test::ScopedEnv library({"VELMO_LIBRARY=" + dir.path().string()});
    // Lies beside the open take in the folder named as the library, so its files are protected
    // although no editor has it open.
    const fs::path other = dir / "other";
    makeProject(other);
    std::ofstream(other / "screen.mov") << "theirs";
    auto model = openTake();
    const fs::path screen = dir / "take" / "screen.mov";
    struct Case {
        ui::ExportLayer layer;
        fs::path chosen;
    };
    // Picked in the dialog as it is (even for an MPEG-4 export), spelled otherwise, or named
    // without the extension that a QuickTime export adds; the other take's files likewise.
    for (const Case& c : {Case{ui::ExportLayer::full, screen},
                          Case{ui::ExportLayer::noBackground, dir / "take" / "." / "screen.mov"},
                          Case{ui::ExportLayer::noBackground, dir / "take" / "screen"},
                          Case{ui::ExportLayer::noBackground, other / "screen.mov"},
                          Case{ui::ExportLayer::cursor, other / "screen"},
                          Case{ui::ExportLayer::full, other / "project.json"}}) {
        // A new sheet for each case, so an error left by the case before cannot satisfy the
        // checks.
        auto sheet = makeSheet(model);
        // The layer decides the extension that is added: with a QuickTime layer the chosen name
        // "screen" becomes screen.mov, which meets the take's movie although the typed name does
        // not exist.
        sheet->setLayer(c.layer);
        answer = c.chosen;
        sheet->exportTake();
        EXPECT_EQ(sheet->stage(), Stage::choosing) << c.chosen;
        ASSERT_TRUE(sheet->error()) << c.chosen;
        EXPECT_NE(sheet->error()->find("belongs to a take"), std::string::npos) << *sheet->error();
        EXPECT_TRUE(shown(*sheet, "Export error"));
        // The refusal has to come before the question about replacing; otherwise the user would be
        // asked to agree to something that is then denied.
        EXPECT_FALSE(sheet->findChild<QMessageBox*>("replaceAlert")) << c.chosen;
    }
    EXPECT_EQ(readText(screen), "movie");
    EXPECT_EQ(readText(other / "screen.mov"), "theirs");
    EXPECT_TRUE(fake.movies.empty());
}

TEST_F(ExportSheetTest, ReplacingAskesAboutTheMovieAndItsSubtitles) {
    Edit edit;
    edit.captions = {Caption{.start = 1, .end = 2, .text = "Hello"}};
    auto model = openTake(testRecording(), edit);
    // Only the subtitles exist at first. The export would overwrite them too, so the sheet must
    // ask even though the movie's own name is free.
    std::ofstream(videos / "Demo.srt") << "mine";
    answer = videos / "Demo.mp4";
    auto sheet = makeSheet(model);
    // Looks the alert up on each use instead of keeping a pointer, because the sheet lets go of it
    // after an answer and makes a new one for the next question.
    auto alert = [&] { return sheet->findChild<QMessageBox*>("replaceAlert"); };

    sheet->exportTake();
    ASSERT_TRUE(pumpUntil([&] { return alert() && alert()->isVisible(); }));
    EXPECT_NE(alert()->informativeText().indexOf(QString::fromUtf8("“Demo.srt”")), -1);
    alert()->button(QMessageBox::Cancel)->click();
    // Waits until the first alert is gone; otherwise the search after the second export could
    // return the old one.
    ASSERT_TRUE(pumpUntil([&] { return !alert(); }));
    EXPECT_EQ(sheet->stage(), Stage::choosing);
    EXPECT_EQ(readText(videos / "Demo.srt"), "mine");
    EXPECT_TRUE(fake.movies.empty());

    // Now both files exist, so the second question has to name the two of them.
    std::ofstream(videos / "Demo.mp4") << "old movie";
    sheet->exportTake();
    ASSERT_TRUE(pumpUntil([&] { return alert() && alert()->isVisible(); }));
    EXPECT_NE(alert()->informativeText().indexOf(QString::fromUtf8("“Demo.mp4” and “Demo.srt”")),
              -1)
        << alert()->informativeText().toStdString();
    widgetShot(*alert(), "export-replace-alert");
    for (auto* b : alert()->buttons())
        if (b->text() == "Replace") b->click();
    ASSERT_TRUE(finish(*sheet));
    EXPECT_EQ(sheet->stage(), Stage::finished);
    // The text "mine" has given way to the model's subtitles, so Replace covers both files and not
    // just the movie.
    EXPECT_EQ(readText(videos / "Demo.srt"), model->srt());
}

TEST_F(ExportSheetTest, CancelFailureAndClosingWhileExporting) {
    auto model = openTake();
    auto sheet = makeSheet(model);
    // Set before the export starts, so the run cannot finish before the checks on the running
    // state are done.
    fake.hold = true;
    answer = videos / "Demo.mp4";
    sheet->exportTake();
    ASSERT_EQ(sheet->stage(), Stage::exporting);
    EXPECT_FALSE(shown(*sheet, "Export…"));
    // The worker's report reaches the sheet while events are handled, so the test waits for it.
    // The value is then the engine's first report, 0.1, and the line below can expect 10%; the
    // time left depends on the machine and is not compared.
    ASSERT_TRUE(pumpUntil([&] { return sheet->progress() && *sheet->progress() > 0; }));
    EXPECT_TRUE(sheet->progressLine().startsWith(QString::fromUtf8("10% · 1920×1080 · about ")))
        << sheet->progressLine().toStdString();
    shot(*sheet, "export-exporting-light");

    // Escape and the close button are ignored while it runs.
    sheet->reject();
    sheet->close();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->stage(), Stage::exporting);

    qobject_cast<QPushButton*>(named(*sheet, "Cancel export"))->click();
    // The cancel only raises a flag. The stage changes once the held worker has noticed it and its
    // outcome has come back to this thread.
    ASSERT_TRUE(finish(*sheet));
    EXPECT_EQ(sheet->stage(), Stage::choosing);
    EXPECT_FALSE(sheet->error()) << "a cancel says nothing";
    EXPECT_FALSE(fs::exists(videos / "Demo.mp4"));
    EXPECT_EQ(sounds, 0);

    // Released for the next run, which would otherwise wait for a cancel and never reach its
    // failure.
    fake.hold = false;
    fake.failWith = "Export failed while writing the file.";
    sheet->exportTake();
    ASSERT_TRUE(finish(*sheet));
    EXPECT_EQ(sheet->stage(), Stage::choosing);
    EXPECT_EQ(sheet->error(), "Export failed while writing the file.");
    shot(*sheet, "export-failed-light");
    // Cancelling the save dialog changes nothing: the message stays.
    answer.reset();
    sheet->exportTake();
    EXPECT_EQ(sheet->error(), "Export failed while writing the file.");
    // The cancelled run and the failed one; the dismissed dialog started none.
    EXPECT_EQ(fake.movies.size(), 2u);
}

TEST_F(ExportSheetTest, GifModeMakesASmallOpaqueMovieThenTheGif) {
    Edit edit;
    edit.captions = {Caption{.start = 1, .end = 2, .text = "Hello"}};
    auto model = openTake(testRecording(12), edit);
    // Opened as the editor window opens it: it deletes itself once closed.
    QWidget window;
    window.show();
    // The sheet belongs to the window and deletes itself, so a guarded pointer is used: it turns
    // null on deletion, which the end of the test waits for, and it does not delete a second time.
    QPointer<ui::ExportSheet> sheet = new ui::ExportSheet(model, settings, services(), &window);
    bool closed = false;
    ui::openSheet(&window, sheet, [&] { closed = true; });
    // Chosen before GIF mode is switched on, so the order checked below shows that the transparent
    // layer is dropped and not merely absent.
    sheet->setLayer(ui::ExportLayer::noBackground);
    sheet->setGif(true);
    sheet->setGifOptions(720, 10);
    answer = videos / "Demo.gif";
    sheet->exportTake();
    ASSERT_TRUE(finish(*sheet));
    ASSERT_EQ(sheet->stage(), Stage::finished) << sheet->error().value_or("");
    ASSERT_EQ(fake.movies.size(), 1u);
    const auto& movie = fake.movies[0];
    EXPECT_EQ(movie.to.parent_path(), temporary);
    EXPECT_EQ(movie.to.filename().string().rfind("velmo-gif-", 0), 0u);
    // The GIF's limit for its longest side becomes the movie's short side. For this 16:9 take the
    // movie is thus 1280×720 and the GIF 720×405, so the second step scales down and never up.
    EXPECT_EQ(movie.shortSide, 720);
    EXPECT_EQ(movie.fps, 10);
    EXPECT_FALSE(movie.order.alpha || movie.order.scene.transparent ||
                 movie.order.scene.cursorOnly);
    ASSERT_EQ(fake.gifs.size(), 1u);
    // For a GIF call this field holds the source, so the check says that the GIF was made from the
    // very movie rendered just before.
    EXPECT_EQ(fake.gifs[0].to, movie.to);
    EXPECT_EQ(fake.gifs[0].shortSide, 720);
    EXPECT_EQ(fake.gifs[0].fps, 10);
    EXPECT_TRUE(fs::is_empty(temporary)) << "the intermediate movie is gone";
    EXPECT_FALSE(fs::exists(videos / "Demo.srt"));
    EXPECT_EQ(readText(videos / "Demo.gif"), "made");
    qobject_cast<QPushButton*>(named(*sheet, "Done"))->click();
    // The sheet is deleted from the event loop after it closes, not during the click, so events
    // must be handled until the pointer is null.
    EXPECT_TRUE(pumpUntil([&] { return !sheet; }));
    EXPECT_TRUE(closed);
}

TEST(ExportJob, GifProgressRunsToFourFifthsThenToTheEnd) {
    FakeEngine fake;
    TempDir dir;
    ui::ExportOrder order;
    order.gif = true;
    order.destination = dir.path() / "a.gif";
    order.temporaryFolder = dir.path() / "tmp";
    fs::create_directory(order.temporaryFolder);
    std::vector<double> seen;
    Flag flag;
    // run() does its work on the calling thread and returns when it is over, so the progress
    // function may append to a plain vector.
    ui::ExportJob::run(
        order, fake.engine(), [&](double f) { seen.push_back(f); }, flag);
    // Each step reports 0.1 and then 1. The movie's share is f × 0.8, giving 0.08 and 0.8; the
    // GIF's is 0.8 + 0.19 × f, giving 0.819 and 0.99. The sums are spelled as calculations because
    // the doubles are compared exactly.
    EXPECT_EQ(seen, (std::vector<double>{0.1 * 0.8, 0.8, 0.8 + 0.19 * 0.1, 0.8 + 0.19}));
    EXPECT_TRUE(fs::is_empty(order.temporaryFolder));
    // Removed so that the check at the end speaks of the cancelled run and not of this first one.
    fs::remove(order.destination);

    // A cancel during the GIF step removes the movie and reports a cancel.
    fake.hold = true;
    // Waits for a run that is really held before it sets the flag. As the movie step is let
    // through below, the cancel cannot land before the GIF step has begun.
    std::thread cancel([&] {
        while (!fake.waiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        flag.set();
    });
    fake.hold = false; // the movie step runs through
    ui::ExportEngine engine = fake.engine();
    // A copy of the original function, because the wrapper takes its place in the engine; calling
    // engine.gif from inside the wrapper would call the wrapper again without end.
    auto gif = engine.gif;
    engine.gif = [&](const fs::path& from, const fs::path& to, std::int32_t fps, double size,
                     const ui::ExportEngine::Progress& p, const Flag& c) {
        // Switched on only here, after the movie has been made, so the GIF step is the one that
        // waits and gets cancelled.
        fake.hold = true;
        gif(from, to, fps, size, p, c);
    };
    EXPECT_THROW(ui::ExportJob::run(
                     order, engine, [](double) {}, flag),
                 Cancelled);
    // The thread uses local variables of this test, so it must have ended before they go.
    cancel.join();
    EXPECT_TRUE(fs::is_empty(order.temporaryFolder)) << "the intermediate movie is gone";
    EXPECT_FALSE(fs::exists(order.destination));
}

// Quitting (or closing the editor) while an export runs: the job is cancelled and its files are
// gone by the time it has been let go.
TEST(ExportJob, LettingGoCancelsAndWaitsForTheCleanup) {
    uiApp();
    TempDir dir;
    ui::ExportOrder order;
    order.destination = dir.path() / "a.mp4";
    const fs::path hidden = dir.path() / ".a.mp4.partial";
    std::atomic<bool> started{false};
    ui::ExportEngine engine;
    engine.movie = [&](const ui::ExportOrder&, const fs::path&, double, std::int32_t,
                       const ui::ExportEngine::Progress&, const Flag& cancelled) {
        // The file is written before started is raised, so the job is never let go before there is
        // something to clean up.
        std::ofstream(hidden) << "half";
        started = true;
        while (!cancelled.on())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Without this pause, a job that is let go without waiting might still find the file gone
        // in time; 50 ms make the difference visible.
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a slow cleanup
        fs::remove(hidden);
        throw Cancelled();
    };
    bool finished = false;
    auto job = std::make_unique<ui::ExportJob>(
        order, engine, [](double) {}, [&](const ui::ExportJob::Outcome&) { finished = true; });
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    job.reset();
    EXPECT_FALSE(fs::exists(hidden));
    // Handles whatever the worker may have queued for this thread. Without it the next check would
    // pass simply because nothing had been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished) << "no callback after the job is gone";
}

// The editor window shows a new sheet each time Export is asked for, and closing one (Done or
// Cancel) ends the request once.
TEST_F(ExportSheetTest, TheEditorWindowShowsANewSheetEachTime) {
    auto model = openTake(testRecording(10));
    // The model runs 10 s, under the 30 s limit, so both rounds can make a GIF.
    ui::QtMainLoop qtLoop;
    ui::AppState app({qtLoop, settings, dir / "library", nullptr, {}, {}, {}});
    app.setScreen({std::make_shared<ui::ModelEditor>(model)});
    ui::EditorWindow::Services editor;
    editor.clock = &clock;
    // Called for each showing. The sheet is made without a parent, and the window takes it in: the
    // search from the main widget below finds it among its children.
    editor.exportSheet = [this](const ui::EditorWindow::Model& m) -> QDialog* {
        return new ui::ExportSheet(m, settings, services());
    };
    QWidget main;
    new ui::EditorWindow(app, model, std::move(editor), &main);
    main.resize(1100, 700);
    main.show();
    for (int round = 0; round < 2; ++round) {
        model->setShowExport(true);
        // Found directly after the request, so the window must show the sheet within
        // setShowExport() and not in a later turn of the event loop.
        QPointer<ui::ExportSheet> sheet = main.findChild<ui::ExportSheet*>();
        ASSERT_TRUE(sheet);
        EXPECT_FALSE(sheet->choice().gif) << "every showing starts afresh";
        sheet->setGif(true);
        // Each round gets its own name; a second export to the same file would stop at the
        // question about replacing it.
        answer = videos / ("Round " + std::to_string(round) + ".gif");
        sheet->exportTake();
        ASSERT_TRUE(finish(*sheet));
        ASSERT_EQ(sheet->stage(), Stage::finished) << sheet->error().value_or("");
        qobject_cast<QPushButton*>(named(*sheet, "Done"))->click();
        // Waits for the deletion, not just the closing, so the next round cannot find the old
        // sheet and take it for a new one.
        ASSERT_TRUE(pumpUntil([&] { return !sheet; }));
        EXPECT_FALSE(model->showExport());
    }
    // Cancel closes it too; turning the request off closes a sheet that is still choosing.
    model->setShowExport(true);
    QPointer<ui::ExportSheet> sheet = main.findChild<ui::ExportSheet*>();
    ASSERT_TRUE(sheet);
    qobject_cast<QPushButton*>(named(*sheet, "Cancel"))->click();
    ASSERT_TRUE(pumpUntil([&] { return !sheet; }));
    EXPECT_FALSE(model->showExport());
    model->setShowExport(true);
    sheet = main.findChild<ui::ExportSheet*>();
    ASSERT_TRUE(sheet);
    // The request also works in the other direction: withdrawing it from the model closes the
    // sheet without any button being pressed.
    model->setShowExport(false);
    ASSERT_TRUE(pumpUntil([&] { return !sheet; }));
}

// The real exporter on a generated take: the file has the setting's size, rate, codecs and the
// kept length, with the subtitles beside it; a cancel at 10 % leaves nothing behind.
TEST_F(ExportSheetTest, RealExportAndCancel) {
    if (!haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    const fs::path folder = dir / "real";
    ExportTake take = makeExportTake(folder);
    take.edit.captions = {Caption{.start = 0.1, .end = 0.4, .text = "Hi"}};
    auto model = open(makeProject(folder, take.recording, take.edit));
    auto sheet = makeSheet(model, true);
    // The custom setting counts only while the custom row is chosen, so the row is picked along
    // with the values.
    sheet->choosePreset("custom");
    sheet->setCustom({720, 30, ExportCodec::h264});
    answer = videos / "Real.mp4";
    sheet->exportTake();
    ASSERT_TRUE(finish(*sheet));
    ASSERT_EQ(sheet->stage(), Stage::finished) << sheet->error().value_or("");
    const std::string probe =
        commandOutput("ffprobe -v error -show_entries stream=codec_name,width,height,r_frame_rate "
                      "-show_entries format=duration -of compact '" +
                      (videos / "Real.mp4").string() + "'");
    // The compact format puts one stream on a line with its fields joined by bars, so a single
    // search ties codec, size and rate to the same stream. A short side of 720 at 16:9 gives the
    // 1280.
    EXPECT_NE(probe.find("codec_name=h264|width=1280|height=720|r_frame_rate=30/1"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    const auto at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos);
    // Skips the nine characters of "duration="; the number is read up to the first character that
    // does not belong to it. It is compared with the length kept after editing, with a tenth of a
    // second of room.
    EXPECT_NEAR(std::stod(probe.substr(at + 9)), sheet->kept(), 0.1);
    EXPECT_EQ(readText(videos / "Real.srt"), model->srt());

    // Cancelled at 10 %: no file, no hidden temporary.
    ui::ExportSheet::Services s = services(true);
    ui::ExportEngine standard = ui::ExportEngine::standard();
    // Wraps the real exporter instead of replacing it, so the cancel meets a writer that has truly
    // begun its file. The standard engine is captured by value and stays valid for as long as the
    // sheet keeps this function.
    s.engine.movie = [standard](const ui::ExportOrder& order, const fs::path& to, double side,
                                std::int32_t fps, const ui::ExportEngine::Progress& progress,
                                const Flag& cancelled) {
        standard.movie(
            order, to, side, fps,
            [&](double f) {
                // Reported before the wait, as the test cancels only after it has seen 10% on the
                // sheet. The wait runs on the exporting thread and is limited to 5,000 rounds of 2
                // ms, about ten seconds a report, so a cancel that never comes cannot hang the run
                // for good.
                progress(f);
                // Hold the writer at 10 % until the user's cancel arrives.
                for (int i = 0; f >= 0.1 && !cancelled.on() && i < 5000; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            },
            cancelled);
    };
    auto second = std::make_unique<ui::ExportSheet>(model, settings, s, nullptr);
    answer = videos / "Cancelled.mp4";
    second->exportTake();
    ASSERT_TRUE(pumpUntil([&] { return second->progress() && *second->progress() >= 0.1; }));
    second->cancelExport();
    ASSERT_TRUE(finish(*second));
    EXPECT_EQ(second->stage(), Stage::choosing);
    EXPECT_FALSE(second->error());
    // The directory listing includes names that begin with a dot, so a hidden temporary left
    // behind would show up here. It comes in no fixed order, hence the sort before the comparison.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(videos))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Real.mp4", "Real.srt"}));
}

// A take whose recording was overwritten in its middle fails with the sentence that names the
// file, never "exported", and leaves nothing.
TEST_F(ExportSheetTest, RealExportOfADamagedTakeFailsNamingTheFile) {
    if (!haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    const fs::path folder = dir / "real";
    ExportTake take = makeExportTake(folder);
    MovieSpec spec;
    spec.video =
        VideoSettings{VideoCodec::h264, 640, 400, 60, 4'000'000, 30, false, ColorTags::bt709};
    spec.frames = 120;
    spec.audioTracks = 2;
    spec.fragmented = true;
    fs::remove(folder / "screen.mov");
    writePatternMovie(folder / "screen.mov", spec);
    // Only the middle third of the file is overwritten and its beginning stays as it was, so the
    // damage lies inside the recording and not at its start.
    overwriteWithNoise(folder / "screen.mov", 1.0 / 3, 2.0 / 3);
    auto model = open(makeProject(folder, take.recording, take.edit));
    auto sheet = makeSheet(model, true);
    answer = videos / "Damaged.mp4";
    sheet->exportTake();
    ASSERT_TRUE(finish(*sheet));
    EXPECT_EQ(sheet->stage(), Stage::choosing);
    ASSERT_TRUE(sheet->error());
    // The search stops after the first digit of the seconds, so the damage must be reported within
    // the first ten seconds while the exact second stays open.
    EXPECT_NE(sheet->error()->find("\u201cscreen.mov\u201d is damaged from 0:0"), std::string::npos)
        << *sheet->error();
    EXPECT_TRUE(namesIn(videos).empty());
    EXPECT_EQ(sounds, 0);
    shot(*sheet, "export-damaged-light");
}

TEST_F(ExportSheetTest, RealGifLoops) {
    const fs::path folder = dir / "real";
    ExportTake take = makeExportTake(folder);
    // The caption makes the missing .srt below meaningful: there were subtitles to write, and GIF
    // mode leaves them out.
    take.edit.captions = {Caption{.start = 0.1, .end = 0.4, .text = "Hi"}};
    auto model = open(makeProject(folder, take.recording, take.edit));
    auto sheet = makeSheet(model, true);
    sheet->setGif(true);
    sheet->setGifOptions(480, 10);
    answer = videos / "Loop.gif";
    sheet->exportTake();
    ASSERT_TRUE(finish(*sheet));
    ASSERT_EQ(sheet->stage(), Stage::finished) << sheet->error().value_or("");
    const std::string bytes = readText(videos / "Loop.gif");
    EXPECT_EQ(bytes.substr(0, 3), "GIF");
    // This marks the application extension in which a GIF keeps its loop count; a file without it
    // plays once.
    EXPECT_NE(bytes.find("NETSCAPE2.0"), std::string::npos) << "loops forever";
    EXPECT_FALSE(fs::exists(videos / "Loop.srt"));
    EXPECT_TRUE(fs::is_empty(temporary));
}

// Takes pictures for a person to look at and holds no expectations, so it is skipped when there is
// no folder to put them in.
TEST_F(ExportSheetTest, ShotsInTheDarkTheme) {
    if (!shotsFolder()) GTEST_SKIP() << "VELMO_UI_SHOTS is not set";
    ui::Theme::apply(uiApp(), ui::Appearance::dark);
    Edit edit;
    edit.captions = {Caption{.start = 1, .end = 2, .text = "Hello"}};
    // At 40 s the take is over the GIF limit, so the first picture also shows the switched-off GIF
    // option with its note.
    auto model = openTake(testRecording(40), edit);
    settings.set("velmo.exportPreset", "custom");
    auto sheet = makeSheet(model);
    shot(*sheet, "export-choosing-dark");
    fake.hold = true;
    answer = videos / "Demo.mp4";
    sheet->exportTake();
    pumpUntil([&] { return sheet->progress() && *sheet->progress() > 0; });
    shot(*sheet, "export-exporting-dark");
    fake.hold = false;
    sheet->cancelExport();
    finish(*sheet);
    sheet->exportTake();
    finish(*sheet);
    shot(*sheet, "export-finished-dark");
    // The theme belongs to the application that all tests in this process share, so it is set back
    // for those that run later.
    ui::Theme::apply(uiApp(), ui::Appearance::light);
}

} // namespace
} // namespace velmo::test
