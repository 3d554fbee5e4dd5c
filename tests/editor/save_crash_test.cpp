// project.json survives the editor being killed in the middle of a save: a child process (this
// test program started again in its saving mode) writes a large take over and over and is killed
// with SIGKILL at random moments; every time, the document on disk decodes.

#include "editor/take_saver.h"
#include "model/project_write.h"
#include "platform/fake/event_loop.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <thread>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;
constexpr const char* kChildEnv = "VELMO_SAVE_CHILD_DIR";

Recording bigRecording() {
    Recording r;
    r.duration = 600;
    r.pixelSize = {1920, 1080};
    for (int i = 0; i < 20 * 600; ++i)
        r.cursor.push_back(CursorSample{i / 20.0, (i % 1000) / 1000.0, (i % 777) / 777.0});
    return r;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SaveChild, WritesUntilKilled) {
    const char* folder = std::getenv(kChildEnv);
    if (!folder) GTEST_SKIP() << "runs only as the child of the crash test";
    EventLoop loop(Clock::monotonic());
    TakeSaver saver(loop, folder, std::nullopt, [](std::uint64_t, const TakeSaver::Outcome&) {});
    auto recording = std::make_shared<const Recording>(bigRecording());
    writeFileAtomically(fs::path(folder).parent_path() / "ready", "");
    for (int i = 0;; ++i) {
        TakeSaver::Snapshot snapshot{recording, {}, "Take", std::nullopt, i / 30.0};
        snapshot.edit.style.padding = (i % 100) / 1000.0;
        for (int c = 0; c < 200; ++c) {
            Caption caption;
            caption.start = c;
            caption.end = c + 0.5;
            caption.text = "caption " + std::to_string(i);
            snapshot.edit.captions.push_back(caption);
        }
        saver.writeNow(std::move(snapshot));
    }
}

TEST(SaveCrash, KilledWhileSavingLeavesAReadableDocument) {
    TempDir dir;
    fs::path folder = dir / "take";
    fs::create_directories(folder);
    writeProjectFile(folder, ProjectFile{bigRecording(), {}, "Take", std::nullopt, 0.0});
    std::mt19937 random(19);
    std::uniform_int_distribution<int> wait(0, 300);
    int changed = 0;
    std::string last = readText(folder / "project.json");
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        fs::remove(dir / "ready");
        ChildProcess child({"/proc/self/exe", "--gtest_filter=SaveChild.WritesUntilKilled"},
                           {{std::string(kChildEnv) + "=" + folder.string()}, {}, {}});
        // Killed once it is saving, at a random moment of its writes.
        for (int i = 0; i < 3000 && !fs::exists(dir / "ready"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(wait(random)));
        ::kill(child.pid(), SIGKILL);
        ASSERT_TRUE(child.wait(std::chrono::seconds(10)));
        std::string text = readText(folder / "project.json");
        ProjectFile file;
        ASSERT_NO_THROW(file = ProjectFile::decode(text));
        EXPECT_EQ(file.recording.cursor.size(), 20u * 600);
        if (text != last) ++changed;
        last = std::move(text);
    }
    EXPECT_GT(changed, 0); // the children did get writes done between kills
    // The next opening clears what the killed writes left behind.
    removeStaleProjectWrites(folder);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"project.json"});
}

} // namespace
} // namespace velmo::test
