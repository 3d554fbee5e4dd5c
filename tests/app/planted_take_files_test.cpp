// Every file the recorder and the exporter make in a folder another local user can write is made
// new and written only through its own descriptor. A thread plays that user: the moment the take
// folder (or the export's hidden file) appears, it plants a link to one of the user's files, or a
// FIFO, under the name the program is about to use. The user's file must stay as it was, nothing
// may come out of the FIFO, and the recording or export either fails with a sentence or goes on
// in a file of its own. The same user may instead rename a new take folder away and put a link to
// one of the user's folders in its place: every writer of a take then writes into the folder it
// made, or fails with a sentence.

#include "capture/camera_recorder.h"
#include "capture/recorder.h"
#include "model/json.h"
#include "model/lock_file.h"
#include "platform/fake/event_loop.h"
#include "platform/fake/fake_devices.h"
#include "platform/fake/fake_screen_capture.h"
#include "platform/files/export_temporaries.h"
#include "platform/files/scratch_folder.h"
#include "platform/files/settings.h"
#include "platform/pulse/pulse_audio_sources.h"
#include "platform/v4l2/v4l2_cameras.h"
#include "render/composition/exporter.h"
#include "render/composition/sequence.h"
#include "support/export_take.h"
#include "support/media_fixture.h"
#include "support/planted_entry.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "tools/production_tools.h"
#include "tools/voice_cleanup.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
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

// A row's description as a test name.
template <class R> std::string caseName(const ::testing::TestParamInfo<R>& row) {
    std::string name = row.param.what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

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

class TakeWriters : public ::testing::Test {
public:
    void SetUp() override {
        fs::create_directories(dir / "home" / "pictures");
        test::writeText(victimFile(), "my thesis\n");
        test::writeText(dir / "home" / "pictures" / "0.png", "my picture\n");
        fs::create_directories(dir / "library");
        fs::create_directories(dir / "shared");
    }

    fs::path victimFile() const { return dir / "home" / "thesis.txt"; }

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
                               for (int i = 0; i < 12'000 && !planted(); ++i)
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

    // Text is drawn through a GUI application, on the offscreen platform here.
    static void ensureGui() {
        if (!QGuiApplication::instance()) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "planted_take_files_test";
            static char* argv[] = {name, nullptr};
            static QGuiApplication app(argc, argv);
        }
    }

    // Exports 0.5 s of a generated take into the shared folder as Demo.mp4.
    std::optional<std::string> exportTake() {
        ensureGui();
        const test::ExportTake take = test::makeExportTake(dir / "take");
        try {
            Exporter::exportMovie(FolderHandle::open(take.folder), take.recording, take.edit,
                                  take.scene(),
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

class PlantedTakeFiles : public TakeWriters, public ::testing::WithParamInterface<Row> {
protected:
    // A folder victim for the rows that plant a folder's name.
    fs::path victim() const {
        return std::string(GetParam().name) == "cursors" ? dir / "home" / "pictures" : victimFile();
    }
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

INSTANTIATE_TEST_SUITE_P(EveryFile, PlantedTakeFiles, ::testing::ValuesIn(kRows), caseName<Row>);

// Every writer of a new take, with the take folder renamed away and a link to one of the user's
// folders put in its place once the writer has begun in it. Recovery's folder is swapped while
// its movie is read.
struct Writer {
    const char* what;
    const char* folderName; // how the new folder's name starts
    std::function<std::optional<std::string>(TakeWriters&, const fs::path& library)> write;
};

void PrintTo(const Writer& writer, std::ostream* out) {
    *out << writer.what;
}

class SwappedTakeFolder : public TakeWriters, public ::testing::WithParamInterface<Writer> {
public:
    // The failure's sentence, or nothing when the writer went through.
    template <class F> static std::optional<std::string> attempt(F&& write) {
        try {
            write();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::nullopt;
    }
    std::optional<std::string> recordTake() {
        return record(false, [] { return true; });
    }
    // A take of one second of pattern frames, named `name`, in `library`.
    static fs::path patternTake(const fs::path& library, const std::string& name) {
        const fs::path folder = test::makeTake(library, {name, name, 1.0, {320, 180}});
        test::MovieSpec spec;
        spec.video.width = 320;
        spec.video.height = 180;
        spec.frames = 30;
        test::writePatternMovie(folder / "screen.mov", spec);
        return folder;
    }

protected:
    fs::path victimFolder() const { return dir / "home"; }
};

const Writer kWriters[] = {
    {"recording stop", "Velmo ",
     [](TakeWriters& t, const fs::path&) {
         return static_cast<SwappedTakeFolder&>(t).recordTake();
     }},
    {"screenshot", "Velmo ",
     [](TakeWriters&, const fs::path& library) {
         return SwappedTakeFolder::attempt([&] {
             ProductionTools::stillTake(test::patternFrame(64, 48, 1), std::nullopt, Style{},
                                        library);
         });
     }},
    {"import", "Imported ",
     [](TakeWriters& t, const fs::path& library) {
         const fs::path movie = t.dir / "clip.mov";
         test::writePatternMovie(movie, {});
         return SwappedTakeFolder::attempt([&] { Sequence::importVideo(movie, library); });
     }},
    {"sequence build", "Sequence ",
     [](TakeWriters& t, const fs::path& library) {
         TakeWriters::ensureGui();
         const fs::path take = SwappedTakeFolder::patternTake(t.dir / "takes", "First");
         fs::rename(take, library / "First");
         const SequenceClip clip{Uuid::random(), (library / "First").string(), "First", 0, 0.5};
         return SwappedTakeFolder::attempt([&] { Sequence::build({clip}, nullptr, library); });
     }},
    {"duplicate", "Demo copy",
     [](TakeWriters& t, const fs::path& library) {
         const fs::path take = t.dir / "takes" / "Demo";
         test::makeTake(take.parent_path(), {"Demo", std::string("Demo")});
         // Large enough that the copy is still going when the folder is swapped.
         test::writeText(take / "screen.mov", "");
         fs::resize_file(take / "screen.mov", 8 << 20);
         fs::rename(take, library / "Demo");
         return SwappedTakeFolder::attempt([&] { Project::load(library / "Demo")->duplicate(); });
     }},
};

TEST_P(SwappedTakeFolder, EveryWriterWritesIntoTheFolderItMade) {
    const Writer& writer = GetParam();
    const fs::path library = dir / "library";
    const fs::path victim = victimFolder();
    std::optional<std::string> failure;
    fs::path moved;
    {
        PlantedEntry planted(
            {library, PlantedEntry::When::swappingFolder, writer.folderName, "", {}, victim});
        const std::size_t before = test::checksumOf(victim);
        failure = writer.write(*this, library);
        // A writer that finished first has the swap come after it.
        for (int i = 0; i < 500 && !planted.planted(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(planted.planted()) << "the other user had no chance to swap the folder";
        EXPECT_EQ(test::checksumOf(victim), before) << "the user's own folder was written";
        moved = planted.movedFolder();
    }
    if (failure) {
        EXPECT_FALSE(failure->empty());
        std::cout << writer.what << " failed: " << *failure << '\n';
        return;
    }
    EXPECT_TRUE(regularFile(moved / "screen.mov"));
    EXPECT_TRUE(regularFile(moved / "project.json"));
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, SwappedTakeFolder, ::testing::ValuesIn(kWriters),
                         caseName<Writer>);

// Recovery's take folder exists already: it is swapped while the movie is read.
using SwappedRecoveryFolder = TakeWriters;
TEST_F(SwappedRecoveryFolder, RecoveryWritesIntoTheFolderItFound) {
    const fs::path library = dir / "library";
    const fs::path take = library / "Velmo 2026-03-01 at 09.00.00";
    test::writeText(take / "screen.mov", "");
    const fs::path moved = library / ".moved";
    const fs::path victimFolder = dir / "home";
    const std::size_t before = test::checksumOf(victimFolder);
    const auto swapping = [&](const FolderHandle&,
                              const std::string&) -> std::optional<Project::MovieFacts> {
        if (!fs::exists(moved)) {
            fs::rename(take, moved);
            fs::create_directory_symlink(victimFolder, take);
        }
        return Project::MovieFacts{Size{640, 480}, 10};
    };
    const auto result = Project::recoverInterrupted(
        library, Style{}, swapping, [](const Recording&, const Style&) { return Edit{}; });
    EXPECT_TRUE(fs::exists(moved));
    EXPECT_EQ(test::checksumOf(victimFolder), before) << "the user's own folder was written";
    if (result.recovered == 1) {
        EXPECT_TRUE(regularFile(moved / "project.json"));
    } else {
        EXPECT_EQ(result.failed(), 1);
    }
}

// Every file the program gives the user, in a library or folder others share, is readable as the
// user's umask allows once it is complete: 0666 less the umask. Lock and scratch files, and the
// hidden files of work in progress, stay the owner's alone. Each row makes its files in a folder
// of its own under the umask set and gives each file's permissions.
struct Published {
    const char* what;
    bool private_; // a lock or scratch file: 0600 whatever the umask
    std::function<std::map<std::string, mode_t>(TakeWriters&, const fs::path& at)> make;
};

void PrintTo(const Published& row, std::ostream* out) {
    *out << row.what;
}

mode_t modeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
}

// Every regular file below `folder`, by its name relative to it.
std::map<std::string, mode_t> modesIn(const fs::path& folder) {
    std::map<std::string, mode_t> modes;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) modes[e.path().lexically_relative(folder).string()] = modeOf(e);
    return modes;
}

// A 0.5 s export of a generated take at `at`/take into `to`.
void exportInto(const fs::path& at, const fs::path& to, bool alpha = false, bool scratch = false) {
    TakeWriters::ensureGui();
    const test::ExportTake take = test::makeExportTake(at / "take");
    Exporter::exportMovie(FolderHandle::open(take.folder), take.recording, take.edit, take.scene(),
                          {.to = to,
                           .shortSide = 120,
                           .fps = 30,
                           .alpha = alpha,
                           .range = Exporter::Range{0, 0.5},
                           .scratch = scratch});
}

// The one take folder in `library` whose name starts with `prefix`.
fs::path onlyTake(const fs::path& library, const std::string& prefix = "") {
    std::vector<fs::path> takes;
    for (const auto& e : fs::directory_iterator(library))
        if (e.path().filename().string().starts_with(prefix)) takes.push_back(e.path());
    EXPECT_EQ(takes.size(), 1u);
    return takes.empty() ? library : takes.front();
}

const Published kPublished[] = {
    {"exported movie", false,
     [](TakeWriters&, const fs::path& at) {
         exportInto(at, at / "out" / "Demo.mp4");
         return modesIn(at / "out");
     }},
    {"ProRes movie", false,
     [](TakeWriters&, const fs::path& at) {
         exportInto(at, at / "out" / "Demo.mov", true);
         return modesIn(at / "out");
     }},
    {"GIF", false,
     [](TakeWriters&, const fs::path& at) {
         exportInto(at, at / "Demo.mp4");
         ProductionTools::gif(at / "Demo.mp4", at / "out" / "Demo.gif", 10, 120, [](double) {});
         return modesIn(at / "out");
     }},
    {"subtitles", false,
     [](TakeWriters&, const fs::path& at) {
         writeFileAtomically(at / "out" / "Demo.srt", "1\n00:00:00,000 --> 00:00:01,000\nHi\n");
         return modesIn(at / "out");
     }},
    {"cleaned voice", false,
     [](TakeWriters&, const fs::path& at) {
         const test::ExportTake take = test::makeExportTake(at / "take");
         VoiceCleanup::process(FolderHandle::open(take.folder), take.recording, [](double) {});
         return std::map<std::string, mode_t>{
             {"voice-clean.m4a", modeOf(take.folder / "voice-clean.m4a")}};
     }},
    {"imported take", false,
     [](TakeWriters&, const fs::path& at) {
         test::writePatternMovie(at / "clip.mov", {});
         Sequence::importVideo(at / "clip.mov", at / "library");
         return modesIn(onlyTake(at / "library"));
     }},
    {"sequence take", false,
     [](TakeWriters&, const fs::path& at) {
         TakeWriters::ensureGui();
         const fs::path take = SwappedTakeFolder::patternTake(at / "library", "First");
         const SequenceClip clip{Uuid::random(), take.string(), "First", 0, 0.5};
         Sequence::build({clip}, nullptr, at / "library");
         return modesIn(onlyTake(at / "library", "Sequence "));
     }},
    {"recording", false,
     [](TakeWriters& t, const fs::path&) {
         const fs::path library = t.dir / "library";
         fs::remove_all(library);
         fs::create_directories(library);
         const auto failure = t.record(false, [] { return true; });
         EXPECT_FALSE(failure) << *failure;
         return modesIn(onlyTake(library));
     }},
    {"screenshot take", false,
     [](TakeWriters&, const fs::path& at) {
         ProductionTools::stillTake(test::patternFrame(64, 48, 1), std::nullopt, Style{},
                                    at / "library");
         return modesIn(onlyTake(at / "library"));
     }},
    {"lock file", true,
     [](TakeWriters&, const fs::path& at) {
         const FolderHandle folder = FolderHandle::open(at);
         const OpenedLockFile lock = openLockFile(folder.fd(), ".project.lock");
         EXPECT_EQ(lock.problem, LockFileProblem::none);
         ::close(lock.fd);
         return std::map<std::string, mode_t>{{".project.lock", modeOf(at / ".project.lock")}};
     }},
    {"scratch file", true,
     [](TakeWriters&, const fs::path&) {
         const int fd = scratch::openFile();
         EXPECT_GE(fd, 0);
         struct stat st {};
         EXPECT_EQ(::fstat(fd, &st), 0);
         ::close(fd);
         return std::map<std::string, mode_t>{{"scratch", st.st_mode & 07777}};
     }},
    {"a GIF's movie", true,
     [](TakeWriters&, const fs::path& at) {
         exportInto(at, at / "out" / "velmo-gif.mp4", false, true);
         return modesIn(at / "out");
     }},
    {"an export's hidden file", true,
     [](TakeWriters&, const fs::path& at) {
         const LockedTemporary hidden(FolderHandle::open(at),
                                      ".velmo-export-" + Uuid::random().string() + ".mp4");
         EXPECT_TRUE(hidden.held());
         struct stat st {};
         EXPECT_EQ(::fstat(hidden.file().fd(), &st), 0);
         hidden.file().removeName();
         return std::map<std::string, mode_t>{{"hidden", st.st_mode & 07777}};
     }},
};

class PublishedFiles : public TakeWriters, public ::testing::WithParamInterface<Published> {};

TEST_P(PublishedFiles, FollowTheUmaskOnceCompleteWhileLocksAndScratchStayPrivate) {
    const Published& row = GetParam();
    for (const mode_t mask : {mode_t(022), mode_t(002)}) {
        const fs::path at = dir / ("umask " + std::to_string(mask));
        fs::create_directories(at / "out");
        fs::create_directories(at / "library");
        const mode_t before = ::umask(mask);
        std::map<std::string, mode_t> modes;
        try {
            modes = row.make(*this, at);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        ::umask(before);
        const mode_t expected = row.private_ ? 0600 : 0666 & ~mask;
        EXPECT_FALSE(modes.empty());
        for (const auto& [name, mode] : modes)
            EXPECT_EQ(mode, expected) << name << " under umask 0" << std::oct << mask;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFile, PublishedFiles, ::testing::ValuesIn(kPublished),
                         caseName<Published>);

} // namespace
} // namespace velmo
