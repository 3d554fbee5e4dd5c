// The export sheet in the real velmo on a private desktop, driven by the keyboard: Ctrl+E,
// Return and Return export the open take into the videos folder (probed with ffprobe, with its
// subtitles beside it); the take's own screen.mov is refused untouched; GIF mode writes a
// looping GIF; a cancelled export leaves neither the file nor its hidden temporary.

#include "editor/editor_model.h"
#include "model/time_map.h"
#include "support/child_process.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"
#include "support/ui_session.h"
#include "test_paths.h"
#include "ui_test_support.h"

#include <QImage>
#include <chrono>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ExportApp : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped()) return;
        if (!haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
        videos = session->home() / "Videos";
        fs::create_directories(videos);
    }

    // A 6 s pattern take with sound and one caption, titled "Demo".
    void makeTake() {
        take = session->library() / "Velmo 2026-03-01 at 09.00.00";
        fs::create_directories(take);
        MovieSpec spec;
        spec.frames = 180;
        writePatternMovie(take / "screen.mov", spec);
        Recording r;
        r.duration = 6;
        r.pixelSize = {320, 240};
        r.audioTracks = std::vector<std::string>{"system"};
        Edit e;
        e.captions = {Caption{.start = 1, .end = 2.5, .text = "Hello from the export"}};
        edit = e;
        Project project(take, r, e);
        project.title = "Demo";
        project.save();
        writeText(session->settingsFile(), R"({"velmo.exportPreset":"web"})");
    }

    // Starts velmo, opens the take from its library card and shows the export sheet.
    std::string openExport() {
        // Qt's own save dialog: where the desktop's portal offers its file chooser (as the GNOME
        // packages bring one), the keys below would land in another dialog.
        velmo = session->launch(VELMO_BINARY, {}, {"QT_QPA_PLATFORMTHEME=generic"});
        const auto main = session->waitForWindow("Brisora Recorder", 60s);
        if (!main) return {};
        window = *main;
        session->xdotool({"windowsize", "--sync", window, "1100", "760"});
        std::this_thread::sleep_for(1500ms);
        firstCardMenuItem(*session, window, 1); // "Edit Recording"
        return showSheet();
    }

    // Ctrl+E until the sheet shows (the editor takes a moment to open).
    std::string showSheet() {
        for (int tries = 0; tries < 30; ++tries) {
            std::this_thread::sleep_for(1s);
            session->key(window, "ctrl+e");
            if (auto sheet = session->waitForWindow("Export", 2s)) return *sheet;
        }
        session->shot("root", "e2e-export-no-sheet");
        EXPECT_TRUE(velmo->running())
            << "velmo ended with " << velmo->wait(0ms).value_or(-1) << ": "
            << readText(session->home().parent_path() / "velmo.log");
        return {};
    }

    // Return on the sheet's Export button, then the save dialog's name replaced by `name`
    // (kept as proposed when empty) and confirmed.
    bool save(const std::string& sheet, const std::string& name = {}) {
        session->key(sheet, "Return");
        const auto dialog = session->waitForWindow("Save Export", 60s);
        if (!dialog) return false;
        session->shot(*dialog, "e2e-export-save-dialog");
        // On a busy machine keys typed before the dialog's field has the focus go astray:
        // type again until the dialog has taken the name and closed.
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::this_thread::sleep_for(500ms);
            if (!name.empty()) {
                session->key(*dialog, "ctrl+a");
                session->xdotool({"type", "--delay", "20", name});
            }
            session->key(*dialog, "Return");
            if (waitFor([&] { return !session->hasWindow("Save Export"); }, 30)) return true;
        }
        return false;
    }

    std::string sheetText(const std::string& sheet) {
        const QImage shot = capture(sheet);
        return textIn(shot, shot.rect(), false, "e2e-export-sheet-text");
    }

    // Waits for the sheet to say "Exported"; `text` is what it said last. On a busy machine an
    // export takes minutes: the limit only ends one that never finishes.
    bool exported(const std::string& sheet, std::string& text) {
        return waitFor(
            [&] { return (text = sheetText(sheet)).find("Exported") != std::string::npos; }, 480);
    }

    std::vector<std::string> videoFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(videos))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool hiddenFileIn(const fs::path& folder) const {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind('.', 0) == 0) return true;
        return false;
    }

    fs::path videos, take;
    Edit edit;
    std::string window;
};

TEST_F(ExportApp, ExportsWithTheKeysAndRefusesTheTakesOwnMovie) {
    makeTake();
    const auto sheet = openExport();
    ASSERT_FALSE(sheet.empty()) << "no export sheet";
    session->shot(sheet, "e2e-export-sheet");

    // The take's screen.mov, typed into the save dialog: refused, its bytes unchanged.
    const std::string before = readText(take / "screen.mov");
    ASSERT_TRUE(save(sheet, (take / "screen.mov").string()));
    std::string text;
    EXPECT_TRUE(waitFor(
        [&] { return (text = sheetText(sheet)).find("belongs to a take") != std::string::npos; },
        120))
        << text;
    session->shot(sheet, "e2e-export-refused");
    EXPECT_EQ(readText(take / "screen.mov"), before);
    EXPECT_TRUE(videoFiles().empty());

    // The proposed name in the videos folder.
    ASSERT_TRUE(save(sheet));
    const fs::path movie = videos / "Demo 16x9.mp4";
    ASSERT_TRUE(exported(sheet, text)) << text;
    EXPECT_NE(text.find("Demo 16x9.mp4"), std::string::npos) << text;
    session->shot(sheet, "e2e-export-finished");
    EXPECT_EQ(videoFiles(), (std::vector<std::string>{"Demo 16x9.mp4", "Demo 16x9.srt"}));
    EXPECT_NE(readText(videos / "Demo 16x9.srt").find("Hello from the export"), std::string::npos);
    const std::string probe =
        commandOutput("ffprobe -v error -show_entries stream=codec_name,width,height,r_frame_rate "
                      "-show_entries format=duration -of compact '" +
                      movie.string() + "'");
    EXPECT_NE(probe.find("codec_name=h264|width=1920|height=1080|r_frame_rate=30/1"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    const auto at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    EXPECT_NEAR(std::stod(probe.substr(at + 9)), TimeMap::finished(6, edit).length(), 0.1);

    // Done (Return) closes the sheet.
    session->key(sheet, "Return");
    EXPECT_TRUE(waitFor([&] { return !session->hasWindow("Export"); }, 10));
}

TEST_F(ExportApp, GifModeAndACancelledExport) {
    makeTake();
    auto sheet = openExport();
    ASSERT_FALSE(sheet.empty()) << "no export sheet";

    // The GIF switch follows the five setting rows in the keyboard order.
    for (int i = 0; i < 6; ++i)
        session->key(sheet, "Tab");
    session->key(sheet, "space");
    std::this_thread::sleep_for(300ms);
    session->shot(sheet, "e2e-export-gif");
    ASSERT_TRUE(save(sheet));
    const fs::path gif = videos / "Demo 16x9.gif";
    std::string text;
    ASSERT_TRUE(exported(sheet, text)) << text;
    const std::string bytes = readText(gif);
    EXPECT_EQ(bytes.substr(0, 3), "GIF");
    EXPECT_NE(bytes.find("NETSCAPE2.0"), std::string::npos) << "a looping GIF";
    EXPECT_EQ(videoFiles(), std::vector<std::string>{"Demo 16x9.gif"}) << "no subtitles";
    session->key(sheet, "Return");
    ASSERT_TRUE(waitFor([&] { return !session->hasWindow("Export"); }, 10));

    // A slow export (4K HEVC), cancelled once a tenth is written.
    sheet = showSheet();
    ASSERT_FALSE(sheet.empty()) << "no export sheet";
    for (int i = 0; i < 4; ++i)
        session->key(sheet, "Tab");
    session->key(sheet, "space");
    ASSERT_TRUE(save(sheet, "Cancelled"));
    const std::regex percent("([0-9]+)%");
    int shown = -1;
    EXPECT_TRUE(waitFor(
        [&] {
            text = sheetText(sheet);
            std::smatch m;
            if (std::regex_search(text, m, percent)) shown = std::stoi(m[1]);
            return shown >= 10;
        },
        240))
        << text;
    ASSERT_TRUE(hiddenFileIn(videos)) << "the export writes a hidden file while it runs";
    session->shot(sheet, "e2e-export-running");
    const auto box = session->geometry(sheet);
    ASSERT_TRUE(box);
    // The progress row's Cancel, at the sheet's lower right.
    session->xdotool({"mousemove", "--window", sheet, std::to_string(box->width - 60),
                      std::to_string(box->height - 36)});
    session->xdotool({"click", "1"});
    EXPECT_TRUE(waitFor([&] { return !hiddenFileIn(videos); }, 60)) << "the hidden file goes";
    EXPECT_EQ(videoFiles(), std::vector<std::string>{"Demo 16x9.gif"});
    EXPECT_TRUE(session->hasWindow("Export")) << "the sheet stays, back at its choices";
    // The export stops within a second, but each reading of the sheet is a capture and a text
    // recognition, which on a busy machine take many seconds.
    EXPECT_TRUE(waitFor(
        [&] { return (text = sheetText(sheet)).find("Pre-export") != std::string::npos; }, 120))
        << text;
}

} // namespace
} // namespace velmo::test
