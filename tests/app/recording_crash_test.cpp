// A recording killed with SIGKILL is restored at the next start: screen.mov keeps every fragment
// finished before the kill, and the checkpoint brings back the cursor. The recording runs in a
// child process (this test program started again in its recording mode) on the fake capture
// source in real time.

#include "app/take_media.h"
#include "capture/recorder.h"
#include "model/take_lock.h"
#include "platform/fake/event_loop.h"
#include "platform/fake/fake_devices.h"
#include "platform/fake/fake_screen_capture.h"
#include "platform/media_probe.h"
#include "platform/video_reader.h"
#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace velmo {
namespace {

namespace fs = std::filesystem;
constexpr const char* kChildEnv = "VELMO_RECORDING_CHILD_DIR";

bool waitFor(const std::function<bool()>& pred, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The child: records the fake display with system sound and microphone until it is killed.
TEST(RecordingChild, RecordsUntilKilled) {
    const char* dirText = std::getenv(kChildEnv);
    if (!dirText) GTEST_SKIP() << "runs only as the child of the crash test";
    fs::path dir = dirText;
    Clock& clock = Clock::monotonic();
    EventLoop loop(clock);
    Settings settings(dir / "settings.json");
    FakeScreenCapture screen(clock);
    screen.generatedFps = 30;
    screen.contentValue.displays[0].frame = {{0, 0}, {320, 200}};
    FakeAudioSources audio;
    FakeCameras cameras;
    FakeInputMonitor input;
    input.pointer = {160, 100};
    FakePower power;
    Recorder recorder({loop, clock, settings, screen, audio, cameras, input, power, dir / "library",
                       nullptr, nullptr, nullptr});
    RecordOptions options;
    options.source = RecordOptions::Source::display(1);
    options.systemAudio = true;
    options.mic = true;
    bool prepared = false;
    spawn(recorder.prepare(options), [&](std::exception_ptr e) {
        ASSERT_FALSE(e);
        prepared = true;
    });
    ASSERT_TRUE(loop.runUntil([&] { return prepared; }, 20));
    bool begun = false;
    spawn(recorder.begin(), [&](std::exception_ptr) { begun = true; });
    ASSERT_TRUE(loop.runUntil([&] { return begun; }, 5));
    writeFileAtomically(dir / "recording", "");
    loop.runFor(120);
}

TEST(RecordingCrash, KilledRecordingIsRestoredFromItsFragments) {
    test::TempDir dir;
    fs::path library = dir / "library";
    std::string filter = "--gtest_filter=RecordingChild.RecordsUntilKilled";
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(kChildEnv) + "=" + dir.path().string());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    bool started = waitFor([&] { return fs::exists(dir / "recording"); }, 30);
    if (started) std::this_thread::sleep_for(std::chrono::milliseconds(6500));
    // While it records, recovery leaves its folder alone.
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(library))
        folders.push_back(e.path());
    ASSERT_EQ(folders.size(), 1u);
    fs::path take = folders[0];
    if (started) {
        auto during =
            Project::recoverInterrupted(library, Style{}, movieProbe(), Recorder::initialEdit);
        EXPECT_EQ(during.recovered + during.failed, 0);
        EXPECT_TRUE(TakeLock::isHeld(take));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(started) << "the recording child never started recording";
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_FALSE(fs::exists(take / "project.json"));
    EXPECT_TRUE(fs::exists(take / "progress.json"));
    auto counts =
        Project::recoverInterrupted(library, Style{}, movieProbe(), Recorder::initialEdit);
    EXPECT_EQ(counts.recovered, 1);
    EXPECT_EQ(counts.failed, 0);
    auto restored = Project::load(take);
    EXPECT_GE(restored->recording.duration, 4.0);
    EXPECT_EQ(restored->recording.pixelSize, (Size{320, 200}));
    EXPECT_FALSE(restored->recording.cursor.empty()); // from the checkpoint
    EXPECT_EQ(restored->recording.audioTracks, (std::vector<std::string>{"system", "mic"}));

    // The movie plays to 4 s and beyond: every frame up to there decodes.
    auto info = probeMedia(take / "screen.mov");
    EXPECT_GE(info.duration, 4.0);
    EXPECT_EQ(info.audioTracks().size(), 2u);
    VideoReader reader(take / "screen.mov");
    int frames = 0;
    double last = 0;
    while (auto f = reader.next()) {
        ++frames;
        last = f->time + f->duration;
    }
    // Fragments end every 2 s, so a kill at about 6 s keeps at least the first two: 4 s, to
    // within the rounding of the frame times.
    EXPECT_GE(last, 4.0 - 0.5 / 30);
    EXPECT_GE(frames, 100); // 30 frames a second
}

} // namespace
} // namespace velmo
