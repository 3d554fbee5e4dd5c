#include "model/json.h"
#include "platform/files/paths.h"
#include "platform/files/settings.h"
#include "platform/files/settings_notices.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmo {
namespace {

TEST(Settings, StoresValuesAcrossInstances) {
    test::TempDir dir;
    auto file = dir / "sub" / "settings.json";
    {
        Settings s(file);
        EXPECT_TRUE(s.getBool("velmo.prompter", true));
        s.set("velmo.prompter", false);
        s.set("velmo.lastCapture", Json{{"fps", 60}});
        s.set("velmo.name", "a/b");
        s.remove("velmo.name");
    }
    Settings again(file);
    EXPECT_FALSE(again.getBool("velmo.prompter", true));
    EXPECT_EQ(again.get("velmo.lastCapture")->at("fps"), 60);
    EXPECT_EQ(again.getString("velmo.name", "none"), "none");
    // A value of the wrong kind reads as the fallback.
    EXPECT_DOUBLE_EQ(again.getDouble("velmo.prompter", 2.5), 2.5);
}

// The file holds the screen cast's restore token: only its user may read it, also when an older
// version left it readable for everyone.
TEST(Settings, TheFileIsReadableByItsUserAlone) {
    test::TempDir dir;
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        const auto file = dir / (existed ? "old.json" : "new.json");
        if (existed) {
            writeJsonFile(file, Json{{"velmo.a", 1}});
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        }
        Settings s(file);
        s.set("velmo.screenCastRestoreToken", "secret");
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(Settings(file).getInt("velmo.a", 0), existed ? 1 : 0);
    }
}

// A file that can't be read (a hand edit half done, a damaged file, a pipe in its place) is
// never written over: a change holds in memory and says why it wasn't stored. Links the user
// turned off in it are never written back on; once the file reads again, its values come in and
// the next change stores the one that waited.
TEST(Settings, AnUnreadableFileIsNeverWrittenOver) {
    test::TempDir dir;
    const auto file = dir / "settings.json";
    writeJsonFile(file, Json{{"velmo.allowLinks", true}, {"velmo.a", 1}});
    Settings s(file);
    ASSERT_TRUE(s.getBool("velmo.allowLinks", false));
    const std::string edit = "{\"velmo.allowLinks\": false, \"velmo.a\": 1,}";
    for (const std::string& damage :
         {edit, std::string("[1, 2"), std::string("\"just text\""), std::string("pipe")}) {
        SCOPED_TRACE(damage);
        std::filesystem::remove(file);
        if (damage == "pipe")
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            std::ofstream(file) << damage;
        s.reload(); // never blocks on the pipe
        const auto problem = s.problem();
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->rfind("The settings file “" + file.string() + "”", 0), 0u) << *problem;
        try {
            s.set("velmo.b", 2);
            ADD_FAILURE() << "stored over the unreadable file";
        } catch (const VelmoError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(*problem, 0), 0u) << e.what();
        }
        EXPECT_EQ(s.getInt("velmo.b", 0), 2) << "the change holds here";
        if (damage == "pipe")
            EXPECT_TRUE(std::filesystem::is_fifo(file));
        else
            EXPECT_EQ(test::readText(file), damage);
        // Nothing beside it but the writers' owner-only lock file.
        EXPECT_EQ(test::namesIn(dir.path()),
                  (std::vector<std::string>{".settings.lock", "settings.json"}));
    }

    std::filesystem::remove(file);
    std::ofstream(file) << "{\"velmo.allowLinks\": false, \"velmo.a\": 1}";
    s.reload();
    EXPECT_FALSE(s.problem());
    EXPECT_FALSE(s.getBool("velmo.allowLinks", true));
    s.set("velmo.c", 3);
    EXPECT_EQ(json::parse(test::readText(file)),
              (Json{{"velmo.allowLinks", false}, {"velmo.a", 1}, {"velmo.b", 2}, {"velmo.c", 3}}));
}

// Another writer changes settings.json while the store is open: a person editing it by hand, or
// another velmo. The store's next write keeps every key it didn't change itself, whether it
// knows the key or not, and what came in shows in the store too.
TEST(Settings, AWriteKeepsWhatAnotherWriterChanged) {
    test::TempDir dir;
    const auto file = dir / "settings.json";
    writeJsonFile(file, Json{{"velmo.countdownSeconds", 3},
                             {"velmo.captureFPS", 60},
                             {"velmo.editorBackground", "dark"}});
    Settings app(file);
    struct Case {
        std::string key;
        std::optional<Json> theirs; // what the other writer leaves; none: removed
        std::optional<Json> ours;   // what the store then writes; none: nothing
        std::optional<Json> stored; // what the file holds afterwards
    };
    const Case cases[] = {
        {"velmo.automation", Json{{"enabled", true}}, {}, Json{{"enabled", true}}},
        {"other.program", Json("theirs"), {}, Json("theirs")},
        {"velmo.countdownSeconds", Json(10), {}, Json(10)},
        {"velmo.captureFPS", std::nullopt, {}, std::nullopt},
        {"velmo.editorBackground", Json("light"), Json("mist"), Json("mist")},
    };
    Json theirs = json::parse(test::readText(file));
    for (const Case& c : cases) {
        if (c.theirs)
            theirs[c.key] = *c.theirs;
        else
            theirs.erase(c.key);
    }
    writeJsonFile(file, theirs);
    std::vector<std::string> heard;
    const int token = observeSettings(app, [&](const std::string& key) { heard.push_back(key); });
    app.set("velmo.notchBar", false); // a key of the store's own
    for (const Case& c : cases)
        if (c.ours) app.set(c.key, *c.ours);
    stopObservingSettings(token);

    const Json stored = json::parse(test::readText(file));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(stored.contains(c.key) ? std::optional<Json>(stored.at(c.key)) : std::nullopt,
                  c.stored);
        EXPECT_EQ(app.get(c.key), c.stored);
    }
    EXPECT_EQ(stored.at("velmo.notchBar"), false);
    EXPECT_EQ(heard, (std::vector<std::string>{"velmo.notchBar", "", "velmo.editorBackground"}));
}

// Two stores writing the same file at once (two velmo processes) lose none of each other's keys.
TEST(Settings, TwoWritersAtOnceLoseNothing) {
    test::TempDir dir;
    const auto file = dir / "settings.json";
    constexpr int kEach = 40;
    auto writer = [&](const std::string& prefix) {
        Settings store(file);
        for (int i = 0; i < kEach; ++i)
            store.set(prefix + std::to_string(i), i);
    };
    std::thread first(writer, "first.");
    std::thread second(writer, "second.");
    first.join();
    second.join();
    const Json stored = json::parse(test::readText(file));
    for (const std::string prefix : {"first.", "second."})
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(stored.value(prefix + std::to_string(i), -1), i) << prefix << i;
}

// Settings whose folder can't take the file: a folder that is itself a file fails for root too,
// and a full disk (a tiny tmpfs) is the same failure for the store.
TEST(Settings, AChangeThatCantBeStoredHoldsInMemoryAndSaysSo) {
    test::TempDir dir;
    std::ofstream(dir / "folder");
    const auto file = dir / "folder" / "settings.json";
    Settings s(file);
    std::vector<std::string> heard;
    int token = observeSettings(s, [&](const std::string& key) { heard.push_back(key); });
    EXPECT_THROW(s.set("velmo.allowLinks", false), VelmoError);
    EXPECT_EQ(s.get("velmo.allowLinks"), Json(false)) << "the switch acts at once";
    EXPECT_THROW(s.remove("velmo.allowLinks"), VelmoError);
    EXPECT_FALSE(s.get("velmo.allowLinks"));
    stopObservingSettings(token);
    EXPECT_EQ(heard, (std::vector<std::string>{"velmo.allowLinks", "velmo.allowLinks"}));
}

// Another process holds the settings folder's turn: a change returns at once, holds in memory,
// and is written once the turn is free, over what the holder wrote meanwhile.
TEST(Settings, AChangeNeverWaitsForAnotherWritersTurn) {
    test::TempDir dir;
    const auto file = dir / "settings.json";
    writeJsonFile(file, Json{{"velmo.a", 1}});
    Settings s(file);
    // The turn is a lock file of ours beside the settings.
    const std::filesystem::path turn = dir / ".settings.lock";
    const int holder = ::open(turn.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    s.set("velmo.b", 2);
    EXPECT_EQ(s.getInt("velmo.b", 0), 2);
    // Still the holder's turn: nothing written over its file yet.
    EXPECT_FALSE(json::parse(test::readText(file)).contains("velmo.b"));
    writeJsonFile(file, Json{{"velmo.a", 1}, {"velmo.theirs", 3}});
    ::close(holder);
    const auto stored = [&] { return json::parse(test::readText(file)); };
    for (int i = 0; i < 6000 && !stored().contains("velmo.b"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stored().value("velmo.a", 0), 1);
    EXPECT_EQ(stored().value("velmo.b", 0), 2);
    EXPECT_EQ(stored().value("velmo.theirs", 0), 3) << "the holder's write is kept";

    // Held again until the store ends: the end waits for the write.
    const int again = ::open(turn.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(again, LOCK_EX), 0);
    {
        Settings other(file);
        other.set("velmo.c", 4);
        ::close(again);
    }
    EXPECT_EQ(stored().value("velmo.c", 0), 4);
}

TEST(Paths, FollowOverridesAndUserDirs) {
    test::TempDir dir;
    ::setenv("HOME", dir.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("VELMO_LIBRARY");
    ::unsetenv("VELMO_CONFIG_DIR");
    EXPECT_EQ(paths::libraryDir(), dir / "Videos" / "Velmo");
    EXPECT_EQ(paths::configDir(), dir / ".config" / "velmo");
    EXPECT_EQ(paths::picturesDir(), dir / "Pictures");
    std::filesystem::create_directories(dir / ".config");
    std::ofstream(dir / ".config" / "user-dirs.dirs")
        << "# comment\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\nXDG_PICTURES_DIR=\"/srv/Bilder\"\n";
    EXPECT_EQ(paths::libraryDir(), dir / "Filme" / "Velmo");
    EXPECT_EQ(paths::picturesDir(), "/srv/Bilder");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(paths::configDir(), dir / ".config" / "velmo");
    ::setenv("VELMO_LIBRARY", "/tmp/lib", 1);
    ::setenv("VELMO_CONFIG_DIR", "/tmp/conf", 1);
    EXPECT_EQ(paths::libraryDir(), "/tmp/lib");
    EXPECT_EQ(paths::configDir(), "/tmp/conf");
    ::unsetenv("VELMO_LIBRARY");
    ::unsetenv("VELMO_CONFIG_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(Settings, TellsObserversWhichKeyChanged) {
    test::TempDir dir;
    Settings s(dir / "settings.json");
    std::vector<std::string> heard;
    int token = observeSettings(s, [&](const std::string& key) { heard.push_back(key); });
    s.set("velmo.a", 1);
    s.remove("velmo.a");
    s.remove("velmo.missing"); // nothing changed, nothing heard
    s.reload();                // nor here
    writeJsonFile(s.file(), Json{{"velmo.c", 3}});
    s.reload();
    stopObservingSettings(token);
    s.set("velmo.b", 2);
    EXPECT_EQ(heard, (std::vector<std::string>{"velmo.a", "velmo.a", ""}));
}

} // namespace
} // namespace velmo
