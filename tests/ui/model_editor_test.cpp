// The shell's quit, undo, export and reveal paths on a real editor model.

#include "editor/editor_fixture.h"
#include "model/project_file.h"
#include "platform/files/settings.h"
#include "ui/shell/app_menus.h"
#include "ui/shell/app_state.h"
#include "ui/shell/main_window.h"
#include "ui/shell/model_editor.h"
#include "ui/shell/qt_main_loop.h"
#include "ui/shell/quit_flow.h"
#include "ui_test_support.h"

#include <QAction>
#include <QMessageBox>
#include <fstream>
#include <sstream>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

// Reads the saved document itself instead of asking the model, so the count tells what has reached
// the disk and not what is still waiting to be saved.
std::size_t storedZooms(const fs::path& folder) {
    std::ifstream in(folder / "project.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return ProjectFile::decode(text.str()).edit.zooms.size();
}

// The whole change is one commit and so one undo step: a single undo empties the list again, and a
// single redo brings the zoom back.
void addZoom(EditorModel& model) {
    model.commit([](Edit& e) {
        Zoom z;
        z.start = 2;
        z.end = 3;
        z.scale = 2;
        e.zooms.push_back(z);
    });
}

class ModelEditorTest : public EditorTest {
protected:
    // Member order matters here. The application comes before the window and menus that need it,
    // and the loop and settings come before the state built from them. Destruction runs the other
    // way round.
    QApplication& qt = uiApp();
    ui::QtMainLoop qtLoop;
    Settings settings{dir / "settings.json"};
    ui::AppState state{{qtLoop, settings, dir / "library", nullptr, {}, {}, {}}};
    ui::MainWindow window{state, {}};
    ui::QuitFlow quit{state};
    // Filled by the reveal callback given to the menus, so it has to be declared before them.
    std::vector<fs::path> revealed;
    ui::AppMenus menus{window, state, quit, ui::MenuActions{{}, {}, [this](const fs::path& p) {
                                                                revealed.push_back(p);
                                                            }}};
};

TEST_F(ModelEditorTest, MenusAndQuitDriveTheModel) {
    const fs::path take = dir / "take";
    auto model = open(makeProject(take));
    ASSERT_TRUE(model);
    state.setScreen({std::make_shared<ui::ModelEditor>(model)});
    int changes = 0;
    QObject::connect(&state, &ui::AppState::changed, [&] { ++changes; });
    EXPECT_FALSE(menus.undo->isEnabled());

    addZoom(*model);
    EXPECT_GT(changes, 0) << "the model's notices reach the state";
    EXPECT_TRUE(menus.undo->isEnabled());
    // This has to be read before the flush and without running the event loop for long, or the
    // delayed save could already have happened.
    EXPECT_EQ(storedZooms(take), 0u) << "the save waits for its delay";
    EXPECT_TRUE(quit.flush());
    EXPECT_EQ(storedZooms(take), 1u) << "quitting writes it now";

    menus.undo->trigger();
    EXPECT_TRUE(model->edit().zooms.empty());
    EXPECT_TRUE(menus.redo->isEnabled());
    menus.redo->trigger();
    EXPECT_EQ(model->edit().zooms.size(), 1u);
    menus.exportTake->trigger();
    EXPECT_TRUE(model->showExport());
    menus.reveal->trigger();
    EXPECT_EQ(revealed, std::vector<fs::path>{take});

    // Back in the library the model's notices stop reaching the state.
    state.setScreen({});
    // Reset only after the screen has changed, so that notices from the change itself don't count.
    // The test still holds the model and can edit it without its screen.
    changes = 0;
    addZoom(*model);
    EXPECT_EQ(changes, 0);
}

TEST_F(ModelEditorTest, AFailedSaveShowsTheModelsErrorAndKeepsTheEdit) {
    const fs::path take = dir / "take";
    auto model = open(makeProject(take));
    ASSERT_TRUE(model);
    state.setScreen({std::make_shared<ui::ModelEditor>(model)});
    addZoom(*model);
    // A folder where the take's document was: the write fails, also for root. (The save goes
    // through the folder the editor opened, so moving the take folder away would not stop it.)
    fs::rename(take / "project.json", dir / "project.json");
    // With a folder inside it, project.json is a directory that isn't empty, so a file can be
    // neither opened for writing there nor renamed over it.
    fs::create_directories(take / "project.json" / "in the way");

    // The edit is still unsaved here, so quitting has to write it and meets the blocked path. The
    // trigger returns with the alert still open, which lets the test read and answer it.
    menus.quit->trigger();
    auto* alert = quit.failureAlert();
    ASSERT_TRUE(alert) << "the app stays open";
    ASSERT_TRUE(model->saveError());
    EXPECT_EQ(alert->informativeText().toStdString(), *model->saveError());
    alert->reject();
    ASSERT_TRUE(pumpUntil([&] { return !quit.failureAlert(); }));

    // The folder has to go first, since a file can't be renamed onto a directory.
    fs::remove_all(take / "project.json");
    fs::rename(dir / "project.json", take / "project.json");
    EXPECT_TRUE(quit.flush()) << "the pending edit is still written once the document is back";
    EXPECT_EQ(storedZooms(take), 1u);
    EXPECT_FALSE(model->saveError());
}

} // namespace
} // namespace velmo::test
