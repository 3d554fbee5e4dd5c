/*
 * Runs the velmo command against a small take in a temporary folder and checks its exit status,
 * its output streams and the files it leaves. Plain cases go through the fixture's run(); those
 * that need a signal, a resource limit, a memory reading or --render-test fork and prepare the
 * child themselves. Edits reach the command through the disk, so a test has to save the project
 * before it starts velmo. The temporary folder of the child is the "out" folder, so finding that
 * folder empty rules out stray temporary files as well as a movie.
 */
#include "app/cli_run.h"
#include "model/project.h"
#include "platform/media/picture.h"
#include "support/export_take.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "test_paths.h"

#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

class ExportCommand : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test's body from running, so no test here has to ask for
    // ffprobe again.
    void SetUp() override {
        if (!test::haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
        const auto take = test::makeExportTake(library / "Demo take");
        Project project(take.folder, take.recording, take.edit);
        // The colon and the slash are there for the naming test, which expects them replaced in
        // the movie's file name.
        project.title = "Demo: part 1/2";
        project.save();
        fs::create_directories(home / "Videos");
        fs::create_directories(dir / "out");
        fs::create_directories(dir / "runtime");
        // A runtime folder is meant to be open to its owner alone. Tests compare standard error
        // word for word, so a library's warning about its permissions would fail them.
        fs::permissions(dir / "runtime", fs::perms::owner_all);
    }
    // Entries have the form NAME=value. The forking tests split them at the first "=", so a value
    // may contain that sign but a name may not.
    std::vector<std::string> env() const {
        return {"VELMO_LIBRARY=" + library.string(),
                "VELMO_CONFIG_DIR=" + (dir / "config").string(),
                "XDG_DATA_HOME=" + (dir / "data").string(),
                "XDG_CONFIG_HOME=" + (home / ".config").string(),
                "HOME=" + home.string(),
                "QT_QPA_PLATFORM=offscreen",
                "TMPDIR=" + (dir / "out").string(),
                "XDG_RUNTIME_DIR=" + (dir / "runtime").string()};
    }
    test::CliResult run(const std::vector<std::string>& args) {
        return test::runCli(args, env(), dir.path());
    }
    // Has to be declared before library and home, because members are initialised in the order of
    // declaration and both paths are built from it.
    test::TempDir dir;
    fs::path library = dir / "lib";
    fs::path home = dir / "home";
};

// The title "Demo: part 1/2" becomes "Demo. part 1-2.mp4": a full stop for the colon, a hyphen for
// the slash. The second export finds that name taken and puts " 2" before the extension.
TEST_F(ExportCommand, NamesTheMovieAfterTheTakeAndNeverReplacesAFile) {
    const auto first = run({"export", "latest", "--preset", "small"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, (home / "Videos" / "Demo. part 1-2.mp4").string() + "\n");
    EXPECT_EQ(first.err, ""); // standard error is no terminal: no progress line
    const auto second = run({"export", "latest", "--preset", "small"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, (home / "Videos" / "Demo. part 1-2 2.mp4").string() + "\n");
    // The numbered name comes first because a space sorts before a full stop.
    EXPECT_EQ(test::namesIn(home / "Videos"),
              (std::vector<std::string>{"Demo. part 1-2 2.mp4", "Demo. part 1-2.mp4"}));
}

// A take whose recording was overwritten in its middle or cut off is no export: the command says
// which file and from when, exits 1 and writes nothing.
TEST_F(ExportCommand, ADamagedTakeFailsNamingItsFile) {
    const fs::path screen = library / "Demo take" / "screen.mov";
    // The first pass fills the middle third of the movie with noise, the second cuts the file off.
    for (const bool cut : {false, true}) {
        test::MovieSpec spec;
        spec.video =
            VideoSettings{VideoCodec::h264, 640, 400, 60, 4'000'000, 30, false, ColorTags::bt709};
        spec.frames = 120;
        spec.audioTracks = 2;
        spec.fragmented = true;
        // Each pass starts from a newly written movie, so the cut is tested by itself and not on
        // top of the noise.
        fs::remove(screen);
        test::writePatternMovie(screen, spec);
        if (cut)
            test::cutOff(screen, 0.5);
        else
            test::overwriteWithNoise(screen, 1.0 / 3, 2.0 / 3);
        const auto result =
            run({"export", "latest", "--preset", "small", "--out", (dir / "out/x.mp4").string()});
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(result.out, "");
        // The expected text stops after "0:0", which leaves the last digit of the time open: the
        // test fixes that the damage is reported within the first ten seconds, not the exact
        // second.
        EXPECT_NE(result.err.find("velmo: The video \u201cscreen.mov\u201d is damaged from 0:0"),
                  std::string::npos)
            << result.err;
        // namesIn lists dot files as well (the signal test finds the hidden movie with it), so a
        // leftover hidden movie would show up here.
        EXPECT_TRUE(test::namesIn(dir / "out").empty()) << cut;
    }
}

// An unknown name exits with 1, while an option without its value is a usage mistake and exits
// with 2.
TEST_F(ExportCommand, UnknownLooksAndPresetsFailBeforeAnythingIsWritten) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"export", "latest", "--preset", "4K"},
         1,
         "velmo: There's no export preset called “4K”.\n"},
        {{"export", "latest", "--look", "Nope"},
         1,
         "velmo: No look called “Nope”. Try `velmo looks`.\n"},
        {{"export", "--look"}, 2, "velmo: --look needs a value.\n"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // None of these commands gives --out, so Videos is where a movie would have gone.
    EXPECT_TRUE(fs::is_empty(home / "Videos"));
}

// Reads every file of the take before and after 30 refused exports, six names in five spellings
// each, and compares names and contents.
TEST_F(ExportCommand, NeverReplacesAFileOfTheTakeHoweverItIsSpelled) {
    const fs::path take = library / "Demo take";
    fs::create_symlink(take, dir / "link");
    std::vector<std::pair<std::string, std::string>> before;
    for (const auto& name : test::namesIn(take))
        before.emplace_back(name, test::readText(take / name));
    // Files that exist and files the take would read if they did.
    for (const std::string name : {"screen.mov", "project.json", "music.m4a", "camera.mov",
                                   "voice-clean.m4a", "transcript.json"}) {
        // The last spelling catches a check that only tidies the text of a path. The system
        // follows the link first, so "link/.." is the library and the path ends in the take.
        // Cancelling "link/.." as text would give "Demo take" directly under the temporary folder,
        // which doesn't exist.
        for (const fs::path& spelled :
             {take / name, take / "." / name, take / ".." / "Demo take" / name, dir / "link" / name,
              dir / "link" / ".." / "Demo take" / name}) {
            const auto r = run({"export", "latest", "--out", spelled.string()});
            EXPECT_EQ(r.status, 1) << spelled;
            EXPECT_EQ(r.err, "velmo: “" + name +
                                 "” belongs to a take, so it can't be replaced. Choose another "
                                 "name or folder for the movie.\n")
                << spelled;
        }
    }
    std::vector<std::pair<std::string, std::string>> after;
    for (const auto& name : test::namesIn(take))
        after.emplace_back(name, test::readText(take / name));
    EXPECT_EQ(after, before); // same names, same bytes, nothing left behind
    EXPECT_TRUE(fs::is_empty(home / "Videos"));
}

// Sets up one obstacle of each sort in the out folder, tries each as a destination and then checks
// that the folder's names, the file's text and the link are as before.
TEST_F(ExportCommand, BadDestinationsAreRefusedBeforeRendering) {
    const fs::path out = dir / "out";
    // A plain open of a pipe for writing waits for a reader, so a command that opened it before
    // checking could hang here.
    ASSERT_EQ(::mkfifo((out / "pipe.mp4").c_str(), 0600), 0);
    test::writeText(out / "real.mp4", "mine");
    // The link leads to a regular file, so the refusal must come from looking at the link itself
    // and not at its target.
    fs::create_symlink(out / "real.mp4", out / "link.mp4");
    fs::create_directories(out / "folder.mp4");
    const auto before = test::namesIn(out);
    // Here err is the bare sentence; the loop adds the "velmo: " in front and the line break
    // behind.
    struct Case {
        std::string to;
        std::string err;
    };
    // The cases cover the kind of file at the destination, its folder, its extension and its name.
    // An empty path and one that ends in a slash get the same sentence, as neither names a file.
    // The long name has 304 characters, above the usual limit of 255 bytes for one name.
    const std::vector<Case> cases = {
        {"/dev/null", "“/dev/null” is not a regular file. Choose another name for the movie."},
        {(out / "pipe.mp4").string(),
         "“" + (out / "pipe.mp4").string() +
             "” is not a regular file. Choose another name for the movie."},
        {(out / "link.mp4").string(),
         "“" + (out / "link.mp4").string() +
             "” is not a regular file. Choose another name for the movie."},
        {(out / "folder.mp4").string(),
         "“" + (out / "folder.mp4").string() +
             "” is not a regular file. Choose another name for the movie."},
        {(dir / "missing" / "a.mp4").string(),
         "The folder “" + (dir / "missing").string() + "” doesn't exist."},
        {(out / "real.mp4" / "a.mp4").string(),
         "“" + (out / "real.mp4").string() + "” is not a folder."},
        {(out / "movie.avi").string(), "The movie's name must end in “.mp4”, not “movie.avi”."},
        {(out / "movie").string(), "The movie's name must end in “.mp4”, not “movie”."},
        {out.string() + "/", "Say a file name for the movie, for example “Demo.mp4”."},
        {"", "Say a file name for the movie, for example “Demo.mp4”."},
        {(out / (std::string(300, 'a') + ".mp4")).string(),
         "The file name “" + std::string(300, 'a') + ".mp4” is too long."},
    };
    for (const Case& c : cases) {
        const auto r = run({"export", "latest", "--out", c.to});
        EXPECT_EQ(r.status, 1) << c.to;
        EXPECT_EQ(r.err, "velmo: " + c.err + "\n") << c.to;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(test::namesIn(out), before);
    EXPECT_EQ(test::readText(out / "real.mp4"), "mine");
    EXPECT_TRUE(fs::is_symlink(out / "link.mp4"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// For each signal, starts an export, waits until its hidden movie exists, sends the signal and
// expects the Videos folder to be empty again.
TEST_F(ExportCommand, SignalsDuringAnExportLeaveNothingBehind) {
    // A long freeze keeps the export busy long enough to be interrupted in the middle.
    auto take = Project::load(library / "Demo take");
    // This is a copy: the freeze takes effect only once setEdit hands it back, and the child sees
    // it only after save has written it.
    Edit edit = take->edit();
    edit.freezes.push_back(Freeze{Uuid::random(), 0.5, 600});
    take->setEdit(edit);
    take->save();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // fork copies unwritten stdio buffers into the child, so they are emptied first to keep
        // test output from appearing twice.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Overwrites these variables in the child and leaves the rest of the inherited
            // environment in place. "HOME=/x" splits at index 4 into "HOME" and "/x".
            for (const auto& e : env()) {
                const auto eq = e.find('=');
                ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            // 127 marks a child that never became velmo, distinct from the 1 of a refused export.
            // _exit skips the exit handlers and buffers inherited from the test program.
            if (!std::freopen((dir / "err.txt").c_str(), "w", stderr)) ::_exit(127);
            ::execl(VELMO_BINARY, VELMO_BINARY, "--cli", "export", "latest", "--preset", "small",
                    nullptr);
            ::_exit(127);
        }
        // Wait for the hidden movie to appear, then interrupt.
        bool started = false;
        // Polls up to 6000 times with 10 ms between, so it gives up after about a minute.
        for (int i = 0; i < 6000 && !started; ++i) {
            for (const auto& name : test::namesIn(home / "Videos"))
                started = started || name.rfind(".velmo-export-", 0) == 0;
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An EXPECT, not an ASSERT: the test must go on to signal the child and wait for it even
        // if the movie never appeared.
        EXPECT_TRUE(started) << signal;
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The child has to die of the signal itself. An ordinary exit after cleaning up, whatever
        // its code, would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(fs::is_empty(home / "Videos")) << test::namesIn(home / "Videos").front();
    }
}

// Gives one take five things that can't be used and expects a movie all the same, with exit status
// 0 and one notice for each.
TEST_F(ExportCommand, MakesTheVideosFolderAndSaysWhatMediaIsMissing) {
    fs::remove_all(home / "Videos");
    auto take = Project::load(library / "Demo take");
    take->recording.hasCamera = true; // but there is no camera.mov
    // ".." would mean the parent folder as a path, so the movie is expected under the name
    // "Untitled".
    take->title = "..";
    take->save();
    // Music whose file is gone counts as missing (a link in its place is refused, below).
    fs::rename(library / "Demo take" / "music.m4a", dir / "music.m4a");
    // A logo among the kept ones that is a pipe: left out, and said so.
    const fs::path logos = dir / "data" / "Velmo" / "Logos";
    // Lies under the XDG_DATA_HOME that env() sets, so the logo counts as a kept copy and is left
    // out just for being a pipe.
    fs::create_directories(logos);
    ASSERT_EQ(::mkfifo((logos / "mark.png").c_str(), 0600), 0);
    Edit edit = take->edit();
    edit.style.logo = LogoStyle{.path = (logos / "mark.png").string()};
    // A background picture that is no kept copy is never read, and said so; a callout's picture
    // that is gone as well.
    writePng(dir / "elsewhere.png", test::patternFrame(8, 8, 1).view());
    // This picture exists and can be read; what rules it out is its place outside the Backgrounds
    // folder.
    edit.style.background = "image";
    edit.style.imagePath = (dir / "elsewhere.png").string();
    Annotation callout;
    callout.kind = Annotation::Kind::image;
    callout.end = 1;
    // The path lies in the data folder but no such file is written, so the notice says it can't be
    // found and not that it lies elsewhere.
    callout.path = (dir / "data" / "Velmo" / "Images" / "gone.png").string();
    edit.annotations = {callout};
    take->setEdit(edit);
    take->save();
    const auto r = run({"export", "latest", "--preset", "small"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, (home / "Videos" / "Untitled.mp4").string() + "\n");
    // Compared as a whole, so the order counts too: camera, music, background, logo, callout.
    EXPECT_EQ(r.err,
              "velmo: The take's camera recording “camera.mov” is missing: the export has no "
              "camera.\n"
              "velmo: The music file “music.m4a” is missing from the take: the export has no "
              "music.\n"
              "velmo: The background picture “elsewhere.png” is left out of the export, which "
              "shows the plain colour instead. Only the copies Brisora Recorder keeps in “" +
                  (dir / "data" / "Velmo" / "Backgrounds").string() +
                  "” are read, and this picture lies elsewhere. Choose it again to use it.\n"
                  "velmo: The logo “mark.png” is left out of the export. The picture isn't a "
                  "regular file.\n"
                  "velmo: The picture “gone.png” of an image callout is left out of the export. "
                  "The picture can't be found.\n");
}

// Whether anything opens a file from now on: inotify sees every open, whatever the mount's
// access-time rules.
class OpenWatch {
public:
    // Non-blocking, so that opened() returns at once when nothing has happened. Close-on-exec
    // keeps the descriptor out of programs started while the watch exists.
    explicit OpenWatch(const fs::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // The watch follows the file and not the name it was given, so an open through a link in
        // the take is reported too.
        EXPECT_GE(::inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS), 0);
    }
    ~OpenWatch() { ::close(fd_); }
    // Reading takes the events off the queue, so a second call would report just what happened
    // after the first. The buffer is aligned because the kernel fills it with inotify_event
    // records.
    bool opened() const {
        alignas(inotify_event) char events[4096];
        // Without events the read fails with -1, which counts as not opened.
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};

// Another user who can write a shared library replaces one of a take's movies or sounds with a
// link to a private movie of the user's: the link is never opened. In place of a movie the take
// needs, the export is refused with a sentence; in place of the cleaned voice, the music or a
// sound clip, the export leaves that item out and says so.
TEST_F(ExportCommand, ALinkInATakeIsNeverReadAndLeavesItsItemOutOrIsRefused) {
    const fs::path take = library / "Demo take";
    test::MovieSpec camera;
    camera.frames = 60;
    test::writePatternMovie(take / "camera.mov", camera);
    test::MovieSpec voice;
    voice.withVideo = false;
    voice.container = MovieContainer::mpeg4;
    test::writePatternMovie(take / "voice-clean.m4a", voice);
    test::writePatternMovie(take / "clip.m4a", voice);
    auto project = Project::load(take);
    project->recording.hasCamera = true;
    Edit edit = project->edit();
    edit.voice.on = true;
    // The loop below swaps music.m4a for a link, which would prove nothing if the take's edit
    // didn't use it.
    ASSERT_TRUE(edit.music && edit.music->file == "music.m4a");
    SoundClip clip;
    clip.file = "clip.m4a";
    clip.end = 0.5;
    edit.sounds.push_back(clip);
    project->setEdit(edit);
    project->save();
    // The take has to export while all its files are in place; otherwise a refusal further down
    // might have another cause than the link.
    const auto whole = run(
        {"export", "latest", "--preset", "small", "--out", (dir / "out" / "whole.mp4").string()});
    ASSERT_EQ(whole.status, 0) << whole.err;

    // A proper movie, so that velmo could use it if it followed the link: the refusal can't be
    // blamed on unreadable content.
    const fs::path secret = home / "private.mov";
    test::writePatternMovie(secret, camera);
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    const std::string link = "is a link to another file, so it isn't read.";
    // An empty second string marks a movie the take can't do without: exit 1 and no export. The
    // others name the notice expected before the sentence about the link, with exit 0 and a
    // finished movie.
    const std::pair<std::string, std::string> items[] = {
        {"screen.mov", ""},
        {"camera.mov", ""},
        {"voice-clean.m4a",
         "The take's cleaned-up voice is left out, so the export has the recorded voice. "},
        {"music.m4a", "The music file “music.m4a” is left out, so the export has no music. "},
        {"clip.m4a", "The sound file “clip.m4a” is left out of the export. "},
    };
    for (const auto& [name, leftOut] : items) {
        SCOPED_TRACE(name);
        fs::rename(take / name, dir / name);
        fs::create_symlink(secret, take / name);
        // Made after the private movie was written, as the test's own opens would count as well.
        // Creating the link doesn't open its target.
        const OpenWatch watch(secret);
        const auto r = run(
            {"export", "latest", "--preset", "small", "--out", (dir / "out" / "x.mp4").string()});
        EXPECT_EQ(r.status, leftOut.empty() ? 1 : 0);
        EXPECT_EQ(r.err, "velmo: " + leftOut + "The take's file “" + name + "” " + link + "\n");
        EXPECT_FALSE(watch.opened());
        EXPECT_EQ(fs::exists(dir / "out" / "x.mp4"), !leftOut.empty());
        // Clears the way for the next item, whose check asks whether x.mp4 exists. For a refused
        // export there is nothing to remove, which is no error.
        fs::remove(dir / "out" / "x.mp4");
        // Removes the link and not the private movie, so that the real file can go back to its
        // name.
        fs::remove(take / name);
        fs::rename(dir / name, take / name);
    }
}

TEST_F(ExportCommand, TinyRecordingsAreRefusedWithinBoundedMemory) {
    // 15 × 400 is too small on one side only, so a check of the area or of the longer side would
    // let it through.
    for (const Size size : {Size{1, 1}, Size{2, 2}, Size{15, 400}}) {
        auto take = Project::load(library / "Demo take");
        // Only the size noted in the project changes; the movie file stays as it was.
        take->recording.pixelSize = size;
        take->save();
        // The child reopens standard output, which writes out whatever its copied buffer holds, so
        // pending test output would appear twice without this.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const auto& e : env()) {
                const auto eq = e.find('=');
                ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            if (!std::freopen((dir / "err.txt").c_str(), "w", stderr)) ::_exit(127);
            // The memory limit set next is 3 GiB (3 << 30 bytes). It is set in the child so that
            // the test program keeps its own, and it outlasts the exec.
            if (!std::freopen((dir / "stdout.txt").c_str(), "w", stdout)) ::_exit(127);
#ifndef __SANITIZE_ADDRESS__ // which maps its shadow memory as data
            // Far more than a small export needs; a runaway buffer hits it within a second.
            const rlimit limit{3ul << 30, 3ul << 30};
            ::setrlimit(RLIMIT_DATA, &limit);
#endif
            ::execl(VELMO_BINARY, VELMO_BINARY, "--cli", "export", "latest", "--out",
                    (dir / "out" / "tiny.mp4").c_str(), nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // An exit code can be read only from a child that ended by itself, not from one killed by
        // a signal.
        ASSERT_TRUE(WIFEXITED(status)) << size.width;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(test::readText(dir / "err.txt"),
                  "velmo: The recording is too small to export: at least 16 × 16 pixels are "
                  "needed.\n");
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
}

TEST_F(ExportCommand, AFullDiskGivesAClearErrorAndLeavesNoPartialFile) {
    // The child may write only 64 KiB per file, as on a disk that fills up.
    const fs::path target = dir / "out" / "full.mp4";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& e : env()) {
            const auto eq = e.find('=');
            ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        if (!std::freopen((dir / "err.txt").c_str(), "w", stderr)) ::_exit(127);
        if (!std::freopen((dir / "stdout.txt").c_str(), "w", stdout)) ::_exit(127);
        // 64 << 10 is 65536 bytes. Soft and hard limit are the same, so an ordinary process can't
        // raise it again.
        const rlimit limit{64 << 10, 64 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Writing past the limit raises SIGXFSZ, which would kill velmo by default. Ignored, it
        // turns into a failed write that velmo has to report, and an ignored signal stays ignored
        // across exec.
        std::signal(SIGXFSZ, SIG_IGN);
        ::execl(VELMO_BINARY, VELMO_BINARY, "--cli", "export", "latest", "--preset", "web", "--out",
                target.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(dir / "err.txt");
    const std::string err{std::istreambuf_iterator<char>(in), {}};
    // Searching backwards from position 0 finds the prefix only at the very start. The rest of the
    // sentence is left open apart from the movie's name.
    EXPECT_EQ(err.rfind("velmo: ", 0), 0u) << err;
    EXPECT_NE(err.find("“full.mp4”"), std::string::npos)
        << err; // names the movie, not a temporary file
    EXPECT_TRUE(fs::is_empty(dir / "out")) << test::namesIn(dir / "out").front();
}

// Runs --render-test three times: on a good movie, on one with sound only and with a destination
// folder that doesn't exist.
TEST_F(ExportCommand, RenderSelfTestRendersAPortraitDemonstrationAndCleansUp) {
    const fs::path input = dir / "in.mov";
    test::MovieSpec spec;
    spec.video = VideoSettings{VideoCodec::h264, 320, 200, 30, 0, 30, true, ColorTags::bt709, 2};
    spec.frames = 60;
    test::writePatternMovie(input, spec);
    fs::path output = dir / "demo.mp4";
    std::fflush(nullptr);
    // Hides the fixture's run() within this test. It returns the exit code with the text of
    // standard output on success and of standard error otherwise, and it takes the destination
    // from the variable output at the time of the call.
    auto run = [&](const fs::path& in) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const auto& e : env()) {
                const auto eq = e.find('=');
                ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            // Opening with "w" empties both files on each run, so text from an earlier run can't
            // pass for that of a later one.
            if (!std::freopen((dir / "stdout.txt").c_str(), "w", stdout) ||
                !std::freopen((dir / "stderr.txt").c_str(), "w", stderr))
                ::_exit(127);
            ::execl(VELMO_BINARY, VELMO_BINARY, "--render-test", in.c_str(), output.c_str(), "9:16",
                    nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // -1 stands for a child killed by a signal and matches none of the expected codes.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return std::pair{code, test::readText(dir / (code == 0 ? "stdout.txt" : "stderr.txt"))};
    };
    const auto [status, out] = run(input);
    ASSERT_EQ(status, 0) << out;
    // The zoom line and the length are fixed, 60 frames making 2.0 s; the time the render took
    // varies and is matched by pattern.
    EXPECT_TRUE(std::regex_match(out, std::regex("zooms: 5\\.5-6\\.8@2\\.0\nrendered 2\\.0s of "
                                                 "video in [0-9]+\\.[0-9]s → .*demo\\.mp4\n")))
        << out;
    const fs::path probe = dir / "probe.txt";
    // The quotes keep paths with spaces whole in the shell, and p=0 drops the section name, so the
    // file holds just the two numbers.
    ASSERT_EQ(std::system(("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                           "-of csv=p=0 '" +
                           output.string() + "' > '" + probe.string() + "'")
                              .c_str()),
              0);
    std::ifstream size(probe);
    // Taller than wide although the input is 320 × 200: the 9:16 argument decides the shape.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(size), {}), "1080,1920\n");
    // The movie goes elsewhere, so anything of this name in the out folder would be a temporary
    // left by the run.
    for (const auto& name : test::namesIn(dir / "out"))
        EXPECT_NE(name.rfind("velmo-render-test-", 0), 0u) << name;

    test::MovieSpec sound;
    sound.withVideo = false;
    test::writePatternMovie(dir / "tone.mov", sound);
    const auto [failed, message] = run(dir / "tone.mov");
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(message, "render-test failed: “tone.mov” holds only sound: there is no picture to "
                       "render.\n");
    // The success lines must not be printed for a failed run.
    EXPECT_EQ(test::readText(dir / "stdout.txt"), "");

    // A failed export leaves no copy of the movie behind and names the destination.
    fs::remove(output);
    // The lambda holds output by reference, so this assignment changes where the next run writes.
    output = dir / "missing" / "demo.mp4";
    const auto [refused, why] = run(input);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(why, "render-test failed: The folder “" + (dir / "missing").string() +
                       "” doesn't exist.\n");
    EXPECT_TRUE(fs::is_empty(dir / "out")) << test::namesIn(dir / "out").front();
}

// How a child ended and the most memory it held, as runVelmo reports them.
struct Ended {
    int status = -1; // exit status, or 128 + the signal
    // Linux gives ru_maxrss in units of 1024 bytes.
    long peakKiB = 0;
};

// Runs velmo with `args` in the test's environment, standard error into err.txt; `started` is
// called with the child's process id while it runs.
Ended runVelmo(const std::vector<std::string>& env, const fs::path& scratch,
               const std::vector<std::string>& args,
               const std::function<void(pid_t)>& started = {}) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& e : env) {
            const auto eq = e.find('=');
            ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        if (!std::freopen((scratch / "err.txt").c_str(), "w", stderr) ||
            !std::freopen((scratch / "stdout.txt").c_str(), "w", stdout))
            ::_exit(127);
        // The first entry is the program's own name, as exec expects. execv wants pointers to
        // non-const characters, hence the casts; the strings in args outlive the call.
        std::vector<char*> argv{const_cast<char*>(VELMO_BINARY)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        ::execv(VELMO_BINARY, argv.data());
        ::_exit(127);
    }
    // Runs in the parent before the wait, so the child is not collected until the callback
    // returns; its process id stays valid for a signal.
    if (started) started(pid);
    int status = 0;
    // wait4 reports the usage of this one child, where a total over all children would mix in
    // earlier runs.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // A child killed by SIGINT, signal 2, gives 130, as in a shell.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_maxrss};
}

TEST_F(ExportCommand, PicturesTooLargeAreRefusedBeforeTheyFillMemory) {
    if (!test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // 48 million pixels: 192 MB a frame once decoded, several GB for a render.
    const fs::path huge = dir / "huge.mov";
    // 8000 × 6000 is 48 million pixels: over the limit of 40 million, although each side is below
    // 16384, so the refusal has to come from the area.
    ASSERT_EQ(test::runProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                "color=c=gray:s=8000x6000:r=2,format=gray", "-frames:v", "2",
                                "-c:v", "png", huge.string()}),
              0);
    const fs::path take = library / "Huge take";
    fs::copy(library / "Demo take", take);
    // Only the movie is swapped; the rest of the copied take still describes the small recording.
    fs::copy_file(huge, take / "screen.mov", fs::copy_options::overwrite_existing);
    const std::string said =
        "pixels, larger than Brisora Recorder can work with (up to 40 million pixels and 16384 "
        "on a side).\n";
    // The same movie goes in both ways, directly and as a take's recording, and both must refuse
    // it in the same words.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--render-test", huge.string(), (dir / "out" / "demo.mp4").string()},
             {"--cli", "export", take.string(), "--out", (dir / "out" / "demo.mp4").string()}}) {
        const Ended ended = runVelmo(env(), dir.path(), args);
        EXPECT_EQ(ended.status, 1) << args[0];
        const std::string err = test::readText(dir / "err.txt");
        EXPECT_NE(err.find("is 8000 × 6000 " + said), std::string::npos) << err;
        // 512 MiB in KiB. Three decoded frames of 192 MB would already exceed it, so the size has
        // to be checked before frames pile up.
        EXPECT_LT(ended.peakKiB, 512 * 1024) << args[0];
        EXPECT_TRUE(fs::is_empty(dir / "out")) << test::namesIn(dir / "out").front();
    }
}

TEST_F(ExportCommand, AnInterruptedRenderSelfTestLeavesNothingBehind) {
    const fs::path input = dir / "long.mov";
    test::MovieSpec spec;
    // 900 frames, so that the render is still going when the signal arrives.
    spec.frames = 30 * 30;
    test::writePatternMovie(input, spec);
    // The temporary folder is the output's folder here: one place to watch.
    const Ended ended = runVelmo(
        env(), dir.path(), {"--render-test", input.string(), (dir / "out" / "demo.mp4").string()},
        [&](pid_t pid) {
            // This callback runs in the test process while the child renders, and it polls for the
            // hidden movie for up to about a minute.
            bool started = false;
            for (int i = 0; i < 6000 && !started; ++i) {
                for (const auto& name : test::namesIn(dir / "out"))
                    started = started || name.rfind(".velmo-export-", 0) == 0;
                if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // An ASSERT would leave the callback before the kill, and the wait would then last
            // until the whole render was done.
            EXPECT_TRUE(started);
            ::kill(pid, SIGINT);
        });
    // Death by the signal itself; a normal exit with code 1 would give 1 here.
    EXPECT_EQ(ended.status, 128 + SIGINT);
    EXPECT_TRUE(fs::is_empty(dir / "out")) << test::namesIn(dir / "out").front();
}

} // namespace
} // namespace velmo
