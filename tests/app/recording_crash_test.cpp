// A recording killed with SIGKILL at any moment is restored at the next start with at most its
// last seconds missing: screen.mov is written in fragments of a second, each flushed to disk,
// also while the screen is still and only sound goes on, and the checkpoint brings back the
// cursor. Each recording runs in a child process (this test program started again in its
// recording mode) on the fake capture source in real time.

#include "app/take_media.h"
#include "capture/recorder.h"
#include "model/take_lock.h"
#include "model/whole_file.h"
#include "platform/fake/event_loop.h"
#include "platform/fake/fake_devices.h"
#include "platform/fake/fake_screen_capture.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"
#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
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
constexpr const char* kChangingEnv = "VELMO_RECORDING_CHILD_CHANGING";

bool waitFor(const std::function<bool()>& pred, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The child: records the fake display with system sound and microphone until it is killed; the
// screen changes for the given number of frames (always, without it), then stays still.
TEST(RecordingChild, RecordsUntilKilled) {
    const char* dirText = std::getenv(kChildEnv);
    if (!dirText) GTEST_SKIP() << "runs only as the child of the crash test";
    fs::path dir = dirText;
    Clock& clock = Clock::monotonic();
    EventLoop loop(clock);
    Settings settings(dir / "settings.json");
    FakeScreenCapture screen(clock);
    screen.generatedFps = 30;
    if (const char* changing = std::getenv(kChangingEnv))
        screen.changingFrames = std::atoi(changing);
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
    // The limits only stop a hang: four of these children start at once.
    ASSERT_TRUE(loop.runUntil([&] { return prepared; }, 120));
    bool begun = false;
    spawn(recorder.begin(), [&](std::exception_ptr) { begun = true; });
    ASSERT_TRUE(loop.runUntil([&] { return begun; }, 120));
    writeFileAtomically(dir / "recording", "");
    // The pointer keeps moving across the screen.
    int step = 0;
    auto mover = loop.repeating(1.0 / 30, 0, [&] {
        ++step;
        input.pointer = {double(10 + step % 300), double(10 + step % 180)};
    });
    loop.runFor(120);
}

// One recording child, killed when the test says.
class Recording {
public:
    Recording(const fs::path& dir, int changingFrames) : dir_(dir) {
        fs::create_directories(dir);
        std::string filter = "--gtest_filter=RecordingChild.RecordsUntilKilled";
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back(std::string(kChildEnv) + "=" + dir.string());
        if (changingFrames >= 0)
            env.push_back(std::string(kChangingEnv) + "=" + std::to_string(changingFrames));
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {self.data(), filter.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        EXPECT_EQ(posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Recording() { kill(); }

    fs::path library() const { return dir_ / "library"; }
    fs::path take() const {
        for (const auto& e : fs::directory_iterator(library()))
            return e.path();
        return {};
    }
    // Whether the child began recording; from then on the take clock runs at least as long as
    // recordedFor() says.
    bool recording() {
        if (!began_ && fs::exists(dir_ / "recording")) began_ = std::chrono::steady_clock::now();
        return bool(began_);
    }
    double recordedFor() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - *began_).count();
    }
    // Kills the child; the least take time recorded by then.
    double kill() {
        if (pid_ <= 0) return 0;
        double recorded = began_ ? recordedFor() : 0;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        pid_ = -1;
        return recorded;
    }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    std::optional<std::chrono::steady_clock::time_point> began_;
};

// Seconds of the take a kill may lose: the fragment being written, the still picture waiting
// for its successor, and some slack for a loaded machine.
constexpr double kMostLost = 3.0;
// Seconds of pointer samples a kill may lose: checkpoints come every second of recording.
constexpr double kMostCursorLost = 2.0;

struct KillCase {
    const char* name;
    int changingFrames; // -1: the screen changes all the time
    double killAfter;   // seconds of recording
    bool checkpoint;    // a progress.json exists by then (without: maybe not yet)
};

TEST(RecordingCrash, KillAtAnyMomentLosesOnlyTheLastSeconds) {
    test::TempDir dir;
    const std::vector<KillCase> cases = {
        {"changing screen, early", -1, 4.0, false},
        {"moving pointer, 5 s", -1, 5.0, true},
        {"changing screen, after a checkpoint", -1, 7.0, true},
        // 30 changed frames, then 20 s of sound over a still screen.
        {"sound over a still screen", 30, 22.0, true},
    };
    std::vector<std::unique_ptr<Recording>> runs;
    for (std::size_t i = 0; i < cases.size(); ++i)
        runs.push_back(
            std::make_unique<Recording>(dir / std::to_string(i), cases[i].changingFrames));
    ASSERT_TRUE(waitFor(
        [&] {
            bool all = true;
            for (auto& r : runs)
                all = r->recording() && all;
            return all;
        },
        300))
        << "a recording child never started recording";

    std::vector<double> recorded(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) { // in the order of their kill times
        while (runs[i]->recordedFor() < cases[i].killAfter)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (i == 0) {
            // While it records, recovery leaves its folder alone.
            auto during = Project::recoverInterrupted(runs[i]->library(), Style{}, movieProbe(),
                                                      Recorder::initialEdit);
            EXPECT_EQ(during.recovered + during.failed(), 0);
            EXPECT_TRUE(TakeLock::isHeld(runs[i]->take()));
        }
        recorded[i] = runs[i]->kill();
    }

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        fs::path take = runs[i]->take();
        ASSERT_FALSE(take.empty());
        EXPECT_FALSE(fs::exists(take / "project.json"));
        if (cases[i].checkpoint) {
            EXPECT_TRUE(fs::exists(take / "progress.json"));
        }
        auto counts = Project::recoverInterrupted(runs[i]->library(), Style{}, movieProbe(),
                                                  Recorder::initialEdit);
        ASSERT_EQ(counts.recovered, 1) << "nothing readable reached the disk";
        EXPECT_EQ(counts.failed(), 0);
        auto restored = Project::load(take);
        ASSERT_TRUE(restored);
        const double lost = recorded[i] - restored->recording.duration;
        std::cout << "[          ] " << cases[i].name << ": killed after at least " << recorded[i]
                  << " s, restored " << restored->recording.duration << " s\n";
        EXPECT_LE(lost, kMostLost);
        EXPECT_EQ(restored->recording.pixelSize, (Size{320, 200}));
        if (cases[i].checkpoint) {
            const auto& cursor = restored->recording.cursor;
            ASSERT_FALSE(cursor.empty());
            // The pointer's path is kept up to at most two seconds before the kill.
            EXPECT_GE(cursor.back().t, recorded[i] - kMostCursorLost);
            EXPECT_NE(cursor.front().x, cursor.back().x);
            EXPECT_EQ(restored->recording.audioTracks, (std::vector<std::string>{"system", "mic"}));
        }

        // Picture and both sound tracks reach that far, and every frame decodes.
        auto info = probeMedia(take / "screen.mov");
        ASSERT_EQ(info.audioTracks().size(), 2u);
        for (const auto* track : info.audioTracks())
            EXPECT_GE(track->end(), recorded[i] - kMostLost);
        VideoReader reader(take / "screen.mov");
        int frames = 0;
        double last = 0;
        while (auto f = reader.next()) {
            ++frames;
            last = f->time + f->duration;
        }
        EXPECT_GE(last, recorded[i] - kMostLost);
        if (cases[i].changingFrames < 0) {
            EXPECT_GE(frames, int((recorded[i] - kMostLost) * 30 * 0.5));
        }
    }
}

} // namespace
} // namespace velmo
