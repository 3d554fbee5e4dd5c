// Every file the recorder and the exporter make in a folder another local user can write is made
// new and written only through its own descriptor. A thread plays that user: the moment the take
// folder (or the export's hidden file) appears, it plants a link to one of the user's files, or a
// FIFO, under the name the program is about to use. The user's file must stay as it was, nothing
// may come out of the FIFO, and the recording or export either fails with a sentence or goes on
// in a file of its own.

#include "capture/camera_recorder.h"
#include "capture/recorder.h"
#include "platform/fake/event_loop.h"
#include "platform/fake/fake_devices.h"
#include "platform/fake/fake_screen_capture.h"
#include "platform/files/settings.h"
#include "platform/pulse/pulse_audio_sources.h"
#include "platform/v4l2/v4l2_cameras.h"
#include "render/composition/exporter.h"
#include "support/export_take.h"
#include "support/planted_entry.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using test::PlantedEntry;

// What the program does: fail with a sentence, go on in a file of its own, or either (a planted
// hidden file found before it is used makes the writer take another name).
enum class Outcome { fails, goesOn, either };

struct Row {
    const char* what;
    PlantedEntry::When when;
    const char* name;
    PlantedEntry::Kind kind;
    Outcome outcome;
    bool camera = false;    // a recording with the camera beside the screen
    bool exporting = false; // an export instead of a recording
    const char* trigger = "";
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.what;
}

using W = PlantedEntry::When;
using K = PlantedEntry::Kind;

const Row kRows[] = {
    {"reserve link", W::inNewFolder, ".space-reserve", K::link, Outcome::fails},
    {"reserve fifo", W::inNewFolder, ".space-reserve", K::fifo, Outcome::fails},
    {"screen movie link", W::inNewFolder, "screen.mov", K::link, Outcome::fails},
    {"screen movie fifo", W::inNewFolder, "screen.mov", K::fifo, Outcome::fails},
    {"camera movie link", W::inNewFolder, "camera.mov", K::link, Outcome::fails, true},
    {"camera movie fifo", W::inNewFolder, "camera.mov", K::fifo, Outcome::fails, true},
    {"progress link", W::inNewFolder, "progress.json", K::link, Outcome::goesOn},
    {"progress fifo", W::inNewFolder, "progress.json", K::fifo, Outcome::goesOn},
    {"cursor folder link", W::inNewFolder, "cursors", K::link, Outcome::goesOn},
    {"cursor folder fifo", W::inNewFolder, "cursors", K::fifo, Outcome::goesOn},
    {"cursor link", W::inNewFolder, "cursors/0.png", K::link, Outcome::goesOn},
    {"cursor fifo", W::inNewFolder, "cursors/0.png", K::fifo, Outcome::goesOn},
    {"export hidden file link", W::swapping, ".velmo-export-", K::link, Outcome::either, false,
     true},
    {"export hidden file fifo", W::swapping, ".velmo-export-", K::fifo, Outcome::either, false,
     true},
    {"export result link", W::beside, "Demo.mp4", K::link, Outcome::goesOn, false, true,
     ".velmo-export-"},
    {"export result fifo", W::beside, "Demo.mp4", K::fifo, Outcome::goesOn, false, true,
     ".velmo-export-"},
};

class PlantedTakeFiles : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        fs::create_directories(dir / "home" / "pictures");
        test::writeText(victimFile(), "my thesis\n");
        test::writeText(dir / "home" / "pictures" / "0.png", "my picture\n");
        fs::create_directories(dir / "library");
        fs::create_directories(dir / "shared");
    }

    fs::path victimFile() const { return dir / "home" / "thesis.txt"; }
    // A folder victim for the rows that plant a folder's name.
    fs::path victim() const {
        return std::string(GetParam().name) == "cursors" ? dir / "home" / "pictures" : victimFile();
    }

    // Records 2.5 s of the fake display (with the test-pattern camera when asked) and stops;
    // the failure's sentence, or nothing when the take was saved.
    // `planted` tells when the other user has planted: the folder step waits for it, as if that
    // user always won the race.
    std::optional<std::string> record(bool camera, const std::function<bool()>& planted) {
        Clock& clock = Clock::monotonic();
        EventLoop loop(clock);
        Settings settings(dir / "settings.json");
        settings.set(v4l2::V4l2Cameras::kTestPatternSetting, true);
        FakeScreenCapture screen(clock);
        screen.generatedFps = 30;
        screen.contentValue.displays[0].frame = {{0, 0}, {320, 200}};
        FakeAudioSources audio;
        FakeCameras cameras;
        FakeInputMonitor input;
        input.pointer = {100, 100};
        input.cursor = CursorImage{ImageBuffer::make(16, 16,
                                                     [](std::uint8_t* data, int stride) {
                                                         std::fill_n(data, 16 * stride, 255);
                                                     }),
                                   {16, 16},
                                   {1, 1}};
        FakePower power;
        fs::create_directories(dir / "dev");
        v4l2::V4l2Cameras v4l2(settings, std::make_shared<pulse::PulseAudioSources>(), dir / "dev");
        Recorder recorder({loop, clock, settings, screen, audio, cameras, input, power,
                           dir / "library", CameraRecorder::factory(v4l2, clock), nullptr,
                           [&](const fs::path& library) {
                               const fs::path folder = Project::newFolder(library);
                               for (int i = 0; i < 500 && !planted(); ++i)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                               return folder;
                           }});
        std::optional<std::string> failure;
        recorder.onFailure = [&](std::exception_ptr e) { failure = sentence(e); };
        RecordOptions options;
        options.source = RecordOptions::Source::display(1);
        options.camera = camera;
        if (camera) options.cameraID = v4l2::V4l2Cameras::kTestPatternID;
        bool done = false;
        std::exception_ptr error;
        spawn(recorder.prepare(options), [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
        EXPECT_TRUE(loop.runUntil([&] { return done; }, 60));
        if (error) return sentence(error);
        done = false;
        spawn(recorder.begin(), [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
        EXPECT_TRUE(loop.runUntil([&] { return done; }, 60));
        if (error) return sentence(error);
        loop.runFor(2.5); // checkpoints and the pointer's picture are written by then
        if (failure) return failure;
        done = false;
        const Style style;
        spawn(into(recorder.stop(style), taken_), [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
        EXPECT_TRUE(loop.runUntil([&] { return done; }, 60));
        if (error) return sentence(error);
        return std::nullopt;
    }

    static Task<void> into(Task<Project::Ptr> task, Project::Ptr& out) {
        out = co_await std::move(task);
    }

    // Exports 0.5 s of a generated take into the shared folder as Demo.mp4.
    std::optional<std::string> exportTake() {
        // Text is drawn through a GUI application, on the offscreen platform here.
        if (!QGuiApplication::instance()) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "planted_take_files_test";
            static char* argv[] = {name, nullptr};
            static QGuiApplication app(argc, argv);
        }
        const test::ExportTake take = test::makeExportTake(dir / "take");
        try {
            Exporter::exportMovie(take.folder, take.recording, take.edit, take.scene(),
                                  {.to = dir / "shared" / "Demo.mp4",
                                   .shortSide = 180,
                                   .fps = 30,
                                   .range = Exporter::Range{0, 0.5}});
        } catch (const std::exception& e) {
            return e.what();
        }
        return std::nullopt;
    }

    static std::string sentence(std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            return x.what();
        }
    }

    static bool regularFile(const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    test::TempDir dir;
    Project::Ptr taken_;
};

TEST_P(PlantedTakeFiles, NeverWriteThroughWhatAnotherUserPlanted) {
    const Row& row = GetParam();
    const std::size_t before = test::checksumOf(victim());
    std::optional<std::string> failure;
    long long leaked = 0;
    {
        PlantedEntry planted({row.exporting ? dir / "shared" : dir / "library", row.when, row.name,
                              row.trigger, row.kind, victim()});
        failure =
            row.exporting ? exportTake() : record(row.camera, [&] { return planted.planted(); });
        ASSERT_TRUE(planted.planted()) << "the other user had no chance to plant";
        leaked = planted.bytesThroughFifo();
    }
    EXPECT_EQ(test::checksumOf(victim()), before) << "the user's own file was written";
    EXPECT_EQ(leaked, 0) << "bytes were written through the planted FIFO";
    if (row.outcome == Outcome::fails) {
        ASSERT_TRUE(failure) << "the " << row.what << " was used as if it were the program's own";
    }
    if (failure) {
        EXPECT_NE(row.outcome, Outcome::goesOn) << *failure;
        EXPECT_FALSE(failure->empty());
        return;
    }
    if (row.exporting) {
        EXPECT_TRUE(regularFile(dir / "shared" / "Demo.mp4"));
        return;
    }
    ASSERT_TRUE(taken_);
    EXPECT_TRUE(regularFile(taken_->folder() / "screen.mov"));
    EXPECT_TRUE(regularFile(taken_->folder() / "project.json"));
}

INSTANTIATE_TEST_SUITE_P(EveryFile, PlantedTakeFiles, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) {
                             std::string name = row.param.what;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
} // namespace velmo
