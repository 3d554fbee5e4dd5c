#include "platform/files/paths.h"
#include "platform/files/settings.h"
#include "platform/files/settings_notices.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST(Settings, DamagedFileIsKeptAsideBeforeBeingReplaced) {
    test::TempDir dir;
    auto file = dir / "settings.json";
    std::ofstream(file) << "{\"velmo.a\": tru";
    Settings s(file);
    EXPECT_FALSE(s.get("velmo.a"));
    s.set("velmo.b", 1);
    auto aside = file;
    aside += ".damaged";
    std::ifstream in(aside);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "{\"velmo.a\": tru");
    EXPECT_EQ(Settings(file).getInt("velmo.b", 0), 1);
}

TEST(Settings, APipeInPlaceOfTheFileIsNeverWaitedOn) {
    test::TempDir dir;
    auto file = dir / "settings.json";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    Settings s(file); // would block in open() if the pipe were read
    EXPECT_FALSE(s.get("velmo.a"));
    s.set("velmo.a", 1);
    auto aside = file;
    aside += ".damaged";
    EXPECT_TRUE(std::filesystem::is_fifo(aside));
    EXPECT_EQ(Settings(file).getInt("velmo.a", 0), 1);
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
    s.reload();
    stopObservingSettings(token);
    s.set("velmo.b", 2);
    EXPECT_EQ(heard, (std::vector<std::string>{"velmo.a", "velmo.a", ""}));
}

} // namespace
} // namespace velmo
