// project.json survives the editor being killed in the middle of a save: a child process (this
// test program started again in its saving mode) writes a large take over and over and is killed
// with SIGKILL at random moments; every time, the document on disk decodes. A child that edits
// steadily, killed the same way, never loses an edit that had reached the disk.

#include "editor/take_saver.h"
#include "editor_fixture.h"
#include "model/project_write.h"
#include "model/whole_file.h"
#include "platform/fake/event_loop.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;
constexpr const char* kChildEnv = "VELMO_SAVE_CHILD_DIR";
constexpr const char* kEditChildEnv = "VELMO_EDIT_CHILD_DIR";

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
    TakeSaver saver(loop, FolderHandle::open(folder), std::nullopt,
                    [](std::uint64_t, const TakeSaver::Outcome&) {});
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
    writeProjectFile(FolderHandle::open(folder),
                     ProjectFile{bigRecording(), {}, "Take", std::nullopt, 0.0}, std::nullopt);
    std::mt19937 random(19);
    std::uniform_int_distribution<int> wait(0, 300);
    int changed = 0;
    std::string last = readText(folder / "project.json");
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        fs::remove(dir / "ready");
        ChildProcess child({"/proc/self/exe", "--gtest_filter=SaveChild.WritesUntilKilled"},
                           {{std::string(kChildEnv) + "=" + folder.string()}, {}, {}});
        // Killed once a write of its own has landed (a slow machine or a sanitizer build may
        // take longer than the random wait for one), at a random moment of its later writes.
        for (int i = 0;
             i < 3000 && (!fs::exists(dir / "ready") || readText(folder / "project.json") == last);
             ++i)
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
    removeStaleProjectWrites(FolderHandle::open(folder));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"project.json"});
}

// Opens dir/take and adds a zoom every quarter of a second until killed; after each it appends
// "<edits made> <zooms in the document on disk>" to dir/edits.
TEST(EditChild, EditsUntilKilled) {
    const char* dirText = std::getenv(kEditChildEnv);
    if (!dirText) GTEST_SKIP() << "runs only as the child of the crash test";
    const fs::path dir = dirText;
    Clock& clock = Clock::monotonic();
    EventLoop loop(clock);
    TestHost host;
    auto builder = std::make_shared<FakeBuilder>();
    EditorServices services{
        loop,
        clock,
        host,
        [builder](const EditorServices::BuildRequest& r) { return (*builder)(r); },
        {}};
    auto [model, error] = openModel(loop, Project::load(dir / "take"), services,
                                    std::make_unique<FakePreviewPlayback>(loop, clock));
    ASSERT_TRUE(model) << error;
    int log = ::open((dir / "edits").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(log, 0);
    for (int i = 0; i < 2400; ++i) {
        model->commit([i](Edit& e) {
            Zoom z;
            z.start = i;
            z.end = i + 0.5;
            e.zooms.push_back(z);
        });
        loop.runFor(0.25);
        const std::size_t onDisk =
            ProjectFile::decode(readText(dir / "take/project.json")).edit.zooms.size();
        std::string line = std::to_string(i + 1) + " " + std::to_string(onDisk) + "\n";
        ASSERT_EQ(::write(log, line.data(), line.size()), ssize_t(line.size()));
    }
}

// How long a save may lag behind the edits is proven on a fake clock (EditorSave); here a real
// process is killed at random moments while it edits and saves, and no edit that had reached the
// disk is lost: the document decodes and holds the edits in the order they were made.
TEST(SaveCrash, KilledWhileEditingSteadilyKeepsEveryEditThatReachedTheDisk) {
    std::mt19937 random(37);
    std::uniform_int_distribution<int> wait(0, 1500);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        makeProject(dir / "take");
        ChildProcess child({"/proc/self/exe", "--gtest_filter=EditChild.EditsUntilKilled"},
                           {{std::string(kEditChildEnv) + "=" + dir.path().string()}, {}, {}});
        struct Progress {
            std::size_t made = 0, onDisk = 0;
        };
        auto progress = [&] {
            Progress p;
            std::istringstream in(readText(dir / "edits"));
            std::size_t made, onDisk;
            while (in >> made >> onDisk)
                p = {made, std::max(p.onDisk, onDisk)};
            return p;
        };
        // Killed once its saves are landing, at a random moment of its later edits.
        for (int i = 0; i < 30000 && progress().onDisk < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(progress().onDisk, 2u) << "the child's edits never reached the disk";
        std::this_thread::sleep_for(std::chrono::milliseconds(wait(random)));
        ::kill(child.pid(), SIGKILL);
        ASSERT_TRUE(child.wait(std::chrono::seconds(10)));
        const Progress seen = progress();
        ProjectFile file;
        ASSERT_NO_THROW(file = ProjectFile::decode(readText(dir / "take/project.json")));
        const auto& zooms = file.edit.zooms;
        EXPECT_GE(zooms.size(), seen.onDisk);
        // The edit being made when the kill came may be in, none after it.
        EXPECT_LE(zooms.size(), seen.made + 1);
        for (std::size_t i = 0; i < zooms.size(); ++i)
            EXPECT_EQ(zooms[i].start, double(i)) << "zoom " << i;
    }
}

} // namespace
} // namespace velmo::test
