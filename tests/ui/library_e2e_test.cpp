// The real velmo's library on a private desktop, driven by xdotool: search, the take menu,
// import, settings and the sequence sheet.

#include "platform/desktop/instance_link.h"
#include "support/bind_mount.h"
#include "support/child_process.h"
#include "support/media_fixture.h"
#include "support/small_disk.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"
#include "test_paths.h"
#include "ui_test_support.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QImage>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// A file manager on the session bus that only notes what it was asked to show.
class FakeFileManager : public QDBusVirtualObject {
public:
    QStringList shown;
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.freedesktop.FileManager1\">"
                              "<method name=\"ShowItems\"><arg type=\"as\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/></method></interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        if (message.member() != QLatin1String("ShowItems")) return false;
        if (!message.arguments().isEmpty()) shown += message.arguments().first().toStringList();
        bus.send(message.createReply());
        return true;
    }
};

std::string dataHome(const UiSession& session) {
    for (const auto& entry : session.env())
        if (entry.rfind("XDG_DATA_HOME=", 0) == 0) return entry.substr(14);
    return {};
}

std::string runtimeDir(const UiSession& session) {
    for (const auto& entry : session.env())
        if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) return entry.substr(16);
    return {};
}

std::string busAddress(const UiSession& session) {
    for (const auto& entry : session.env())
        if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) return entry.substr(25);
    return {};
}

class LibraryApp : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped()) return;
        const char* names[] = {"Alpha demo", "Beta", "Gamma"};
        for (int i = 0; i < 3; ++i) {
            auto folder = makeTake(session->library(),
                                   {"Velmo 2026-03-0" + std::to_string(i + 1) + " at 09.00.00",
                                    std::string(names[i]),
                                    3.0,
                                    {320, 240}});
            writePatternMovie(folder / "screen.mov");
        }
    }

    std::string launch(const std::vector<std::string>& env = {}) {
        velmo = session->launch(VELMO_BINARY, {}, env);
        auto id = session->waitForWindow(kMainTitle, 60s);
        EXPECT_TRUE(id) << "no main window";
        return id.value_or("");
    }

    int takes() const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(session->library()))
            if (std::filesystem::exists(e.path() / "project.json")) ++n;
        return n;
    }

    // Opens the take menu of the first card and picks its n-th item (1-based, separator
    // skipped).
    void menuItem(const std::string& window, int n) { firstCardMenuItem(*session, window, n); }

    // Shows the editor that opened a take, then goes back with its "Takes" button.
    void backFromEditor(const std::string& window, const std::string& shotName,
                        std::chrono::seconds settle) {
        std::this_thread::sleep_for(settle);
        session->shot(window, shotName);
        session->xdotool({"windowactivate", "--sync", window});
        session->xdotool({"mousemove", "--window", window, "38", "40"});
        session->xdotool({"click", "1"});
        std::this_thread::sleep_for(1s);
    }

    // The window's pixels as they are on the display now.
    QImage grab(const std::string& window) {
        const auto file = session->home() / "grab.png";
        auto r = runCapturing(
            {"import", "-display", session->display(), "-window", window, file.string()},
            session->env(), 20s);
        EXPECT_EQ(r.status, 0) << r.output;
        return QImage(QString::fromStdString(file.string()));
    }

    bool waitUntil(const std::function<bool()>& done, double seconds = 30) {
        return waitFor(done, seconds);
    }
};

TEST_F(LibraryApp, SearchTakeMenuImportSequenceAndSettings) {
    auto window = launch();
    ASSERT_FALSE(window.empty());
    // The grid before and after the search: only the first card's place still shows a still.
    QImage all, found;
    QRgb ground = 0;
    auto bothStills = [&] {
        all = grab(window);
        if (all.isNull()) return false;
        ground = all.pixel(660, 600);
        return all.pixel(387, 230) != ground && all.pixel(658, 230) != ground;
    };
    ASSERT_TRUE(waitUntil(bothStills)) << "the cards show no stills";
    session->shot(window, "e2e-library");
    session->key(window, "ctrl+f");
    EXPECT_TRUE(waitUntil(bothStills));
    session->xdotool({"type", "--delay", "30", "alpha"});
    EXPECT_TRUE(waitUntil([&] {
        found = grab(window);
        return !found.isNull() && found.pixel(658, 230) == ground;
    })) << "the second card still shows";
    session->shot(window, "e2e-library-search");
    EXPECT_NE(found.pixel(387, 230), ground);
    session->key(window, "ctrl+a");
    session->xdotool({"key", "BackSpace"});

    // Show in File Manager reaches the desktop's file manager over D-Bus.
    auto bus = QDBusConnection::connectToBus(QString::fromStdString(busAddress(*session)),
                                             QStringLiteral("fake-file-manager"));
    FakeFileManager manager;
    ASSERT_TRUE(
        bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    menuItem(window, 4);
    EXPECT_TRUE(waitUntil([&] { return !manager.shown.isEmpty(); }));
    if (!manager.shown.isEmpty()) {
        EXPECT_TRUE(manager.shown.first().startsWith(
            QString::fromStdString("file://" + session->library().string())));
    }

    menuItem(window, 3); // Duplicate
    EXPECT_TRUE(waitUntil([&] { return takes() == 4; }));

    menuItem(window, 2); // Rename…
    auto rename = session->waitForWindow("Rename Recording", 20s);
    ASSERT_TRUE(rename);
    std::this_thread::sleep_for(500ms);
    session->shot(*rename, "e2e-rename");
    session->xdotool({"windowactivate", "--sync", *rename});
    session->xdotool({"key", "ctrl+a"});
    session->xdotool({"type", "--delay", "30", "Renamed take"});
    session->xdotool({"key", "Return"});
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& e : std::filesystem::directory_iterator(session->library()))
            if (readText(e.path() / "project.json").find("Renamed take") != std::string::npos)
                return true;
        return false;
    }));

    menuItem(window, 5); // Move to Trash
    const auto trashInfo = std::filesystem::path(dataHome(*session)) / "Trash" / "info";
    EXPECT_TRUE(waitUntil([&] {
        return takes() == 3 && std::filesystem::exists(trashInfo) &&
               !std::filesystem::is_empty(trashInfo);
    }));
    session->shot(window, "e2e-library-after-menu");

    // Import through the File menu's dialog (the desktop's own, through its portal).
    auto movie = session->home() / "clip.mov";
    writePatternMovie(movie);
    session->key(window, "ctrl+o");
    auto dialog = session->waitForWindow("Import Video", 20s);
    ASSERT_TRUE(dialog);
    session->shot(*dialog, "e2e-import-dialog");
    session->xdotool({"type", "--delay", "20", movie.string()});
    session->xdotool({"key", "Return"});
    EXPECT_TRUE(waitUntil([&] { return takes() == 4; }, 120));
    // The imported take opens in the editor; its "Takes" button leads back to the library.
    backFromEditor(window, "e2e-import-opened", 3s);

    // The sequence sheet from the Import menu.
    EXPECT_TRUE(openMenu(*session, window, 537, 41, 1)) << "no Import menu";
    session->xdotool({"key", "Down", "Down", "Return"});
    auto sequence = session->waitForWindow("New sequence", 20s);
    EXPECT_TRUE(sequence);
    if (sequence) {
        // Two recordings from the Add Recording menu, then Build Sequence: a new take with its
        // sequence opens in the editor.
        for (int pick = 1; pick <= 2; ++pick) {
            const int shown = mappedWindowsOfOwner(*session, *sequence);
            EXPECT_TRUE(openMenu(*session, *sequence, 75, 446, 1)) << "no Add Recording menu";
            for (int i = 0; i < pick; ++i)
                session->xdotool({"key", "Down"});
            session->xdotool({"key", "Return"});
            EXPECT_TRUE(
                waitUntil([&] { return mappedWindowsOfOwner(*session, *sequence) <= shown; }));
        }
        session->shot(*sequence, "e2e-sequence-sheet");
        auto g = session->geometry(*sequence);
        ASSERT_TRUE(g);
        session->xdotool({"mousemove", "--window", *sequence, std::to_string(g->width - 85),
                          std::to_string(g->height - 36)});
        session->xdotool({"click", "1"});
        EXPECT_TRUE(waitUntil(
            [&] {
                for (const auto& e : std::filesystem::directory_iterator(session->library()))
                    if (std::filesystem::exists(e.path() / "sequence.json") &&
                        std::filesystem::exists(e.path() / "project.json"))
                        return true;
                return false;
            },
            120));
        backFromEditor(window, "e2e-sequence-opened", 2s);
    }

    // A setting changed in the settings window reaches settings.json.
    session->key(window, "ctrl+comma");
    auto settings = session->waitForWindow("Settings", 20s);
    ASSERT_TRUE(settings);
    session->shot(*settings, "e2e-settings");
    session->xdotool({"windowactivate", "--sync", *settings});
    session->xdotool({"mousemove", "--window", *settings, "35", "495"});
    session->xdotool({"click", "1"});
    EXPECT_TRUE(waitUntil([&] {
        return readText(session->settingsFile()).find("\"velmo.allowLinks\":true") !=
               std::string::npos;
    })) << readText(session->settingsFile());
    session->shot(*settings, "e2e-settings-changed");

    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

// A Trash that can't take a take (its info or files folder read-only, or a library on a drive
// with no Trash of its own): the app keeps answering, the take stays, and the user is told.
TEST_F(LibraryApp, ATrashThatCantTakeATakeNeverHoldsUpTheApp) {
    const std::filesystem::path trash = std::filesystem::path(dataHome(*session)) / "Trash";
    const std::filesystem::path link =
        InstanceLink::folderFor(runtimeDir(*session), session->display());
    std::filesystem::create_directories(trash / "info");
    std::filesystem::create_directories(trash / "files");
    // A drive with no Trash to be had: a tmpfs whose top holds a file where its Trash would go.
    const auto drive = session->home() / "drive";
    std::filesystem::create_directories(drive);
    SmallDisk disk(drive, 64 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk.why();
    writeText(drive / (".Trash-" + std::to_string(::geteuid())), "in the way");
    const auto onDrive =
        makeTake(drive / "library",
                 {"Velmo 2026-03-04 at 09.00.00", std::string("On the drive"), 3.0, {320, 240}});
    writePatternMovie(onDrive / "screen.mov");

    const struct {
        std::string name;
        std::optional<std::filesystem::path> readOnly; // else: the library on the drive
    } cases[] = {{"info", trash / "info"}, {"files", trash / "files"}, {"drive", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ReadOnlyFolder> readOnly;
        if (c.readOnly) {
            readOnly = std::make_unique<ReadOnlyFolder>(*c.readOnly);
            if (!readOnly->holds())
                GTEST_SKIP() << "can't make a folder read-only: " << readOnly->why();
        }
        const auto library = c.readOnly ? session->library() : drive / "library";
        velmo = session->launch(VELMO_BINARY, {}, {"VELMO_LIBRARY=" + library.string()});
        const auto window = session->waitForWindow(kMainTitle, 60s);
        ASSERT_TRUE(window) << "no main window";
        const auto before = namesIn(library);
        menuItem(*window, 5); // Move to Trash
        const auto alert = session->waitForWindow("Something went wrong", 30s);
        if (!alert) session->shot(*window, "e2e-trash-no-alert-" + c.name);
        ASSERT_TRUE(alert) << "the user is told";
        session->shot(*alert, "e2e-trash-refused-" + c.name);
        // The app answers a link at once: nothing holds its main thread.
        EXPECT_TRUE(InstanceLink::send(InstanceLink::activateMessage(), link));
        EXPECT_EQ(namesIn(library), before) << "nothing moved or deleted";
        EXPECT_TRUE(std::filesystem::is_empty(trash / "files"));
        session->key(*alert, "Escape");
        session->key(*window, "ctrl+q");
        EXPECT_EQ(velmo->wait(30s), 0);
    }
}

// Import Video's dialog starts in the videos folder, not in the folder velmo was started from:
// the movie's name alone finds it there. Qt's own dialog: the desktop portal of Debian 12 is
// given no starting folder for opening a file, and opens where the desktop chooses.
TEST_F(LibraryApp, ImportStartsInTheVideosFolder) {
    const auto videos = session->home() / "Videos";
    std::filesystem::create_directories(videos);
    const std::string name = "clip-in-videos.mov";
    ASSERT_FALSE(std::filesystem::exists(name)) << "the app's working folder holds one too";
    writePatternMovie(videos / name);
    auto window = launch({"QT_QPA_PLATFORMTHEME=generic"});
    ASSERT_FALSE(window.empty());
    session->key(window, "ctrl+o");
    auto dialog = session->waitForWindow("Import Video", 20s);
    ASSERT_TRUE(dialog);
    session->shot(*dialog, "e2e-import-dialog-videos");
    session->xdotool({"windowactivate", "--sync", *dialog});
    session->xdotool({"type", "--delay", "20", name});
    session->xdotool({"key", "Return"});
    EXPECT_TRUE(waitUntil([&] { return takes() == 4; }, 120));
    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

} // namespace
} // namespace velmo::test
