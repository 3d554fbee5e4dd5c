#include "app/app_link.h"
#include "app/cli_run.h"
#include "app/gui_session.h"
#include "app/record_link.h"
#include "model/automation.h"
#include "model/json.h"
#include "model/project.h"
#include "platform/desktop/instance_link.h"
#include "support/export_take.h"
#include "support/media_fixture.h"
#include "support/scoped_env.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

class AppCommands : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home / "Videos");
        fs::create_directories(dir / "config");
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
    }
    void store(const Automation& a) {
        writeJsonFile(dir / "config" / "settings.json",
                      Json{{Automation::kSettingsKey, a.toJson()}});
    }
    test::CliResult run(const std::vector<std::string>& args) {
        return test::runCli(
            args,
            {"VELMO_LIBRARY=" + library.string(), "VELMO_CONFIG_DIR=" + (dir / "config").string(),
             "XDG_DATA_HOME=" + (dir / "data").string(),
             "XDG_CONFIG_HOME=" + (home / ".config").string(), "HOME=" + home.string(),
             "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.string()},
            dir.path());
    }
    test::TempDir dir;
    fs::path library = dir / "lib";
    fs::path home = dir / "home";
    fs::path runtime = dir / "runtime";
};

TEST_F(AppCommands, AutomateRunsEveryStepWhateverEnabledSays) {
    if (!test::haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    const auto made = test::makeExportTake(library / "Demo take");
    Project project(made.folder, made.recording, made.edit);
    project.title = "Demo 2/3";
    project.save();
    const fs::path out = dir / "out folder";
    test::writeText(out / "Demo 2-3.mp4", "taken");
    test::writeText(out / "Demo 2-3 2.mp4", "taken");
    test::writeText(
        dir / "script dir" / "after.sh",
        "printf '%s\\n%s\\n' \"$VELMO_TAKE\" \"$VELMO_VIDEO\" > \"$VELMO_TAKE/../seen\"\n");

    Automation a; // not enabled
    a.look = "Studio";
    a.exportMovie = true;
    a.preset = "small";
    a.folder = out.string();
    a.script = (dir / "script dir" / "after.sh").string();
    store(a);

    const auto r = run({"automate", "latest"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Exporting…\nRunning your script…\n");
    const fs::path movie = out / "Demo 2-3 3.mp4";
    EXPECT_GT(fs::file_size(movie), 1000u);
    std::ifstream seen(library / "seen");
    const std::string text{std::istreambuf_iterator<char>(seen), {}};
    EXPECT_EQ(text, made.folder.string() + "\n" + movie.string() + "\n");
    EXPECT_NE(Project::load(made.folder)->edit().style, made.edit.style); // the look was saved

    // Two problems: "velmo: " before the first only, status 1.
    a.look = "Gone";
    a.preset = "4K";
    a.script.clear();
    store(a);
    const auto failed = run({"automate", "latest"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "Exporting…\nvelmo: The look “Gone” no longer exists.\n"
                          "Export: There's no export preset called “4K”.\n");

    // A folder that isn't there is not made; the user reads why nothing was written.
    a.look.clear();
    a.preset = "small";
    a.folder = (dir / "missing").string();
    store(a);
    const auto missing = run({"automate", "latest"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Exporting…\nvelmo: Export: There's no folder “" +
                               (dir / "missing").string() + "”.\n");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Nothing to run is never a quiet success: each reason gets its sentence and status 1, and the
// take is left as it was.
TEST_F(AppCommands, AutomateSaysWhyNothingRan) {
    const fs::path take = test::makeTake(library, {"Demo", std::string("Demo")});
    const std::string before = test::readText(take / "project.json");
    const fs::path settings = dir / "config" / "settings.json";
    const std::string setUp =
        " Set it up in Brisora Recorder's Settings under “After each recording”.\n";
    Json stepless = Automation{}.toJson();
    Json partial = stepless;
    partial.erase("script");
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::string said;
    } cases[] = {
        {"damaged settings", [&] { test::writeText(settings, "{\"velmo.automation\": {"); },
         "The settings file “" + settings.string() +
             "” is damaged (not valid JSON at byte 23). No automation ran.\n"},
        {"settings that are a pipe", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); },
         "The settings file “" + settings.string() +
             "” isn't a regular file. No automation ran.\n"},
        {"no automation stored",
         [&] {
             writeJsonFile(settings, Json{{"velmo.countdownSeconds", 3}});
         },
         "There's no automation to run." + setUp},
        {"a record missing a field",
         [&] {
             writeJsonFile(settings, Json{{Automation::kSettingsKey, partial}});
         },
         "The stored automation is incomplete (missing \"script\"), so nothing ran." + setUp},
        {"a record that asks for nothing",
         [&] {
             writeJsonFile(settings, Json{{Automation::kSettingsKey, stepless}});
         },
         "The automation has no steps turned on, so nothing ran." + setUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(settings);
        c.prepare();
        const auto r = run({"automate", "latest"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "velmo: " + c.said);
        EXPECT_EQ(test::readText(take / "project.json"), before);
    }
}

TEST_F(AppCommands, RecordHandsItsLinkToTheRunningAppAndSaysHowItWent) {
    std::mutex mutex;
    std::vector<std::string> received;  // guarded by mutex
    std::optional<std::string> refusal; // guarded by mutex
    std::optional<std::string> failure; // how a start or a stop ends; guarded by mutex
    std::vector<std::thread> work;      // guarded by mutex
    auto server = InstanceLink::listen(
        [&](const std::string& m, const InstanceLink::Outcome& outcome,
            const InstanceLink::Waits&) -> InstanceLink::Verdict {
            std::lock_guard lock(mutex);
            received.push_back(m);
            if (refusal) return {refusal};
            if (m == "open velmo://record/pause") return {};
            // A start or a stop ends later, on a thread of its own.
            work.emplace_back([outcome, told = failure] { outcome(told); });
            return {std::nullopt, true};
        },
        runtime / "velmo");
    ASSERT_TRUE(server);

    const auto r = run({"record", "pause"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    for (const auto& args :
         {std::vector<std::string>{"record"}, std::vector<std::string>{"record", "Start"},
          std::vector<std::string>{"record", "restart"}}) {
        const auto bad = run(args);
        EXPECT_EQ(bad.status, 2) << args.back();
        EXPECT_EQ(bad.err, "velmo: Use `velmo record start`, `pause`, `resume` or `stop`.\n");
    }
    const auto started = run({"record", "start"});
    EXPECT_EQ(started.status, 0) << started.err;
    EXPECT_EQ(started.out + started.err, "");
    // A save that fails: the command ends with the app's sentence.
    {
        std::lock_guard lock(mutex);
        failure = "Couldn't save the recording: the disk is full.";
    }
    const auto stopped = run({"record", "stop"});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.err, "velmo: Couldn't save the recording: the disk is full.\n");
    // An app that won't act on the link (links are off there): the command says why.
    {
        std::lock_guard lock(mutex);
        refusal = RecordLink::kRefusal;
    }
    const auto refused = run({"record", "start"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, std::string("velmo: ") + RecordLink::kRefusal + "\n");
    server.reset();
    std::lock_guard lock(mutex);
    for (auto& thread : work)
        thread.join();
    EXPECT_EQ(received,
              (std::vector<std::string>{"open velmo://record/pause", "open velmo://record/start",
                                        "open velmo://record/stop", "open velmo://record/start"}));
}

// With no app running only a start needs one: a stop, pause or resume fails saying that nothing
// records, in the app's own words, and starts nothing; a start with no display to show one on
// says so.
TEST_F(AppCommands, RecordWithNoAppAndNoDisplaySaysSoAndStartsNothing) {
    const struct {
        std::string verb;
        int status;
        std::string out, err;
    } cases[] = {
        {"start", 1, "",
         "velmo: Brisora Recorder isn't running, and there's no display to start it on.\n"},
        {"stop", 1, "", "velmo: Not recording.\n"},
        {"pause", 1, "", "velmo: Not recording.\n"},
        {"resume", 1, "", "velmo: Not recording.\n"},
    };
    for (const auto& c : cases) {
        auto r = test::runCli({"record", c.verb},
                              {"XDG_RUNTIME_DIR=" + runtime.string(), "DISPLAY=",
                               "QT_QPA_PLATFORM=", "VELMO_CONFIG_DIR=" + (dir / "config").string()},
                              dir.path());
        EXPECT_EQ(r.status, c.status) << c.verb;
        EXPECT_EQ(r.out, c.out) << c.verb;
        EXPECT_EQ(r.err, c.err) << c.verb;
        EXPECT_FALSE(InstanceLink::held(runtime / "velmo")) << "no instance was left behind";
    }
}

// A runtime folder shared with other users, where the instance folder's name is taken by another
// user or by a link: the command says so at once, naming it, and starts no app that could not be
// reached there.
TEST_F(AppCommands, RecordRefusesAnInstanceFolderThatIsNotThisUsers) {
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const fs::path folder = InstanceLink::folderFor(shared, ":97");
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"another user's folder",
         [&] {
             fs::create_directories(folder);
             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0) << "needs root";
         }},
        {"a link to a folder", [&] { fs::create_directory_symlink(elsewhere, folder); }},
    };
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        c.plant();
        auto r = test::runCli({"record", "start"},
                              {"XDG_RUNTIME_DIR=" + shared.string(), "DISPLAY=:97",
                               "QT_QPA_PLATFORM=", "VELMO_CONFIG_DIR=" + (dir / "config").string()},
                              dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "velmo: Couldn't reach the Brisora Recorder app. “" + folder.string() +
                             "” isn't a folder of this user.\n");
        EXPECT_FALSE(fs::exists(elsewhere / "instance.lock")) << "nothing made through the link";
    }
}

// `velmo record` with no window application taking the link: it starts one only where one can
// show (never one on the off-screen platform the command line chose for itself), and never
// behind an instance that holds the lock without answering.
TEST(AppLink, StartsTheAppOnlyWhereItCanShowAndNeverBehindAStuckOne) {
    std::string skip;
    auto xvfb = test::XvfbServer::start({}, skip);
    if (!xvfb) GTEST_SKIP() << skip;
    test::TempDir dir;
    const fs::path marker = dir / "started";
    test::writeText(dir / "fake-app",
                    "#!/bin/sh\necho \"[$QT_QPA_PLATFORM] $@\" > '" + marker.string() + "'\n");
    fs::permissions(dir / "fake-app", fs::perms::owner_all);
    const fs::path stuck = dir / "stuck";
    fs::create_directories(stuck);
    const int lock = ::open((stuck / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    test::ScopedEnv offscreen({"QT_QPA_PLATFORM="});
    drawOffscreenUnlessChosen(); // as the command line does
    using R = AppLinkResult;
    const struct {
        std::string display;
        fs::path folder, app;
        R result;
        std::optional<std::string> refusal = std::nullopt; // of an app that would be started
    } cases[] = {{"", dir / "nobody", dir / "fake-app", R::noDisplay},
                 {xvfb->display(), stuck, dir / "fake-app", R::noAnswer},
                 {xvfb->display(), dir / "nobody", dir / "missing-app", R::notStarted},
                 {xvfb->display(), dir / "nobody", dir / "fake-app", R::refused, "Links are off."},
                 {xvfb->display(), dir / "nobody", dir / "fake-app", R::started}};
    for (const auto& c : cases) {
        test::ScopedEnv display({"DISPLAY=" + c.display});
        std::string why;
        EXPECT_EQ(openAppLink("velmo://record/stop",
                              {.folder = c.folder, .executable = c.app, .refusal = c.refusal},
                              &why),
                  c.result)
            << c.display;
        EXPECT_EQ(why, c.refusal.value_or("")) << c.display;
        if (c.result != R::started) {
            EXPECT_FALSE(fs::exists(marker)) << "started nothing";
        }
    }
    ::close(lock);
    // The started app runs on its own; wait for it to write what it was given.
    for (int i = 0; i < 3000 && !(fs::exists(marker) && fs::file_size(marker) > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(marker);
    std::string args;
    std::getline(in, args);
    EXPECT_EQ(args, "[] --open-url velmo://record/stop");
}

} // namespace
} // namespace velmo
