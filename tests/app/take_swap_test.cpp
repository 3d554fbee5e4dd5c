// Every operation on a take reaches its files only through the folder the take was opened as.
// Another local user who can write the library may, at any moment, rename the take folder or one
// of the sub-folders the take names away and put a link to one of the user's own folders in its
// place. The file layer's test hook runs right before each open below a take, so the swap lands
// exactly there: once for every distinct open the operation makes and every folder it names. The
// user's folder (a copy of the take, so a reader that followed the link would find what it looks
// for) must stay unread and unchanged, and the operation either fails with a sentence or works on
// the take it opened. An export that works holds every item the take names, or says which it
// left out.
//
// To add an operation: a row in operations() with its name, the sub-folders it reaches and what
// it runs on the take's path (throwing VelmoError when it fails); `wrote` checks where it wrote.

#include "app/take_media.h"
#include "editor/editor_fixture.h"
#include "editor/gui_application.h"
#include "model/auto_zoom.h"
#include "model/json.h"
#include "model/open_beneath.h"
#include "model/project.h"
#include "platform/media/picture.h"
#include "platform/sound/audio_file.h"
#include "render/composition/composition.h"
#include "render/composition/exporter.h"
#include "support/media_fixture.h"
#include "support/planted_entry.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "tools/audio_tools.h"
#include "tools/waveform_peaks.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace velmo {
namespace {

namespace fs = std::filesystem;

AudioData toneData(double frequency, int frames) {
    AudioData audio;
    audio.channels.assign(2, std::vector<float>(std::size_t(frames)));
    for (int i = 0; i < frames; ++i)
        audio.channels[0][std::size_t(i)] = audio.channels[1][std::size_t(i)] =
            0.3f * float(std::sin(2 * M_PI * frequency * i / 48000.0));
    return audio;
}

// A small take naming every kind of medium: the screen with its sound, the camera, the cleaned
// voice, music and a sound clip in sub-folders of their own, a recorded cursor picture and a
// transcript.
void makeTake(const fs::path& folder) {
    fs::create_directories(folder / "music");
    fs::create_directories(folder / "sounds");
    fs::create_directories(folder / "cursors");
    test::MovieSpec screen;
    screen.video = VideoSettings{VideoCodec::h264, 160, 100, 30, 0, 0, true, ColorTags::bt709, 2};
    screen.frames = 30;
    test::writePatternMovie(folder / "screen.mov", screen);
    test::MovieSpec camera = screen;
    camera.video.width = camera.video.height = 64;
    camera.audioTracks = 0;
    test::writePatternMovie(folder / "camera.mov", camera);
    writeAudioFile(folder / "voice-clean.m4a", toneData(330, 48000), AudioFileType::aacM4a);
    writeAudioFile(folder / "music/bed.m4a", toneData(660, 48000), AudioFileType::aacM4a);
    writeAudioFile(folder / "sounds/clip.m4a", toneData(880, 24000), AudioFileType::aacM4a);
    const ImageBuffer cursor = test::patternFrame(16, 16, 1);
    writePng(folder / "cursors/0.png", cursor.view());
    std::ofstream(folder / "transcript.json")
        << R"({"locale":"en-US","words":[{"t":0.1,"d":0.3,"text":"hello"}]})";

    Recording r;
    r.duration = 1;
    r.pixelSize = {160, 100};
    r.pointSize = Size{160, 100};
    r.audioTracks = std::vector<std::string>{"mic"};
    r.hasCamera = true;
    r.cursorShapes = std::vector<CursorShape>{{"cursors/0.png", 1, 1, 16, 16}};
    for (int k = 0; k <= 30; ++k)
        r.cursor.push_back(
            {k / 30.0, 0.2 + 0.02 * k, 0.5, k == 0 ? std::optional(0) : std::nullopt});
    Edit e;
    e.voice.on = true;
    Music m;
    m.file = "music/bed.m4a";
    e.music.emplace(m);
    SoundClip clip;
    clip.file = "sounds/clip.m4a";
    clip.start = 0.1;
    clip.end = 0.5;
    e.sounds = {clip};
    Project(folder, r, e).save();
}

// Files opened below the watched folders, as inotify saw them.
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& root) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Listed before watching: the listing itself opens the folders.
        std::vector<fs::path> folders = {root};
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_directory()) folders.push_back(e.path());
        for (const fs::path& folder : folders)
            watch(folder);
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // The names opened or read since the last call.
    std::set<std::string> seen() {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                names.insert(folders_[event->wd] + "/" + (event->len ? event->name : ""));
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    void watch(const fs::path& folder) {
        const int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS);
        ASSERT_GE(wd, 0);
        folders_[wd] = folder.filename().string();
    }

    int fd_;
    std::map<int, std::string> folders_;
};

// What an operation found: the sentence it failed with, or nothing when it worked.
using Run = std::function<void(const fs::path& take, const fs::path& out)>;

struct Operation {
    const char* name;
    std::vector<std::string> subfolders; // the take's sub-folders it opens files in
    Run run;                             // throws VelmoError when it fails
};

Project::Ptr loaded(const fs::path& take) {
    return Project::load(take);
}

// The items of makeTake()'s take that an export lays out besides the screen.
const char* const kItems[] = {"camera.mov", "voice-clean.m4a", "music/bed.m4a", "sounds/clip.m4a"};

void exportTake(const fs::path& take, const fs::path& out) {
    const Project::Ptr project = loaded(take);
    RenderScene scene;
    scene.edit = project->edit();
    scene.recording = project->recording;
    scene.track = AutoZoom::track(project->recording);
    scene.folder = project->folderHandle();
    std::vector<std::string> notices;
    std::set<std::string> used;
    Exporter::exportMovie(*project, scene,
                          {.to = out / "export.mp4",
                           .shortSide = 100,
                           .fps = 30,
                           .notice = [&](const std::string& s) { notices.push_back(s); },
                           .composed =
                               [&](const Composition& composition) {
                                   for (const Composition::Track& track : composition.tracks())
                                       for (const Composition::Segment& s : track.segments())
                                           if (s.source) used.insert(s.source->file.relative());
                               }});
    if (!fs::exists(out / "export.mp4")) throw VelmoError("no export");
    // A movie made holds every item of the take, or a notice names what it left out.
    for (const std::string item : kItems) {
        const bool said = std::any_of(notices.begin(), notices.end(), [&](const std::string& s) {
            return s.find("“" + item + "”") != std::string::npos;
        });
        EXPECT_TRUE(used.contains(item) || said) << item << " is left out without a word";
    }
}

void openInEditor(const fs::path& take, const fs::path&) {
    FakeClock clock;
    EventLoop loop{clock};
    test::TestHost host;
    std::vector<float> waveform;
    bool waveformDone = false;
    EditorServices services{loop, clock, host, {}, [&](const MediaFile& movie, int perSecond) {
                                try {
                                    auto peaks = waveformPeaks(movie, perSecond);
                                    waveformDone = true;
                                    return peaks;
                                } catch (...) {
                                    waveformDone = true;
                                    throw;
                                }
                            }};
    auto [model, error] = test::openModel(loop, loaded(take), services,
                                          std::make_unique<FakePreviewPlayback>(loop, clock));
    if (!model) throw VelmoError(error);
    loop.runUntil([&] { return waveformDone; }, 60);
    if (model->words().empty()) throw VelmoError("no words");
}

void readVoice(const fs::path& take, const fs::path&) {
    const Project::Ptr project = loaded(take);
    const VoiceTrack voice = AudioTools::voiceTrack(*project);
    auto reader = AudioTools::voiceReader(voice, {48000, 1, SampleType::float32}, 4096);
    while (reader->read()) {
    }
}

void readPeaks(const fs::path& take, const fs::path&) {
    const Project::Ptr project = loaded(take);
    if (waveformPeaks(MediaFile::inTake(project->folderHandle(), "screen.mov"), 20).empty())
        throw VelmoError("no peaks");
}

void thumbnail(const fs::path& take, const fs::path&) {
    if (!takeThumbnail(*loaded(take), 64)) throw VelmoError("no thumbnail");
}

// The editor's poster: the frame it opens at, through the folder the editor works in.
void poster(const fs::path& take, const fs::path&) {
    const Project::Ptr project = loaded(take);
    if (!takeFrame(project->folderHandle(), EditorModel::openingTime(*project), Size{64, 64}))
        throw VelmoError("no poster");
}

// Recovery of the take as a crash leaves it: its movies and checkpoint, no document. The checkpoint
// is made with plain file calls, so the first open below the take is recovery's own.
void recover(const fs::path& take, const fs::path&) {
    const Recording recording =
        ProjectFile::decode(test::readText(take / "project.json")).recording;
    std::ofstream(take / "progress.json") << json::encode(recording.toJson());
    fs::remove(take / "project.json");
    const auto result =
        Project::recoverInterrupted(take.parent_path(), Style{}, movieProbe(),
                                    [](const Recording&, const Style&) { return Edit{}; });
    if (result.recovered != 1) throw VelmoError("The take wasn't recovered.");
}

const std::vector<Operation>& operations() {
    static const std::vector<Operation> rows = {
        {"export", {"music", "sounds"}, exportTake},
        {"editor open", {"music", "sounds"}, openInEditor},
        {"transcription read", {}, readVoice},
        {"waveform", {}, readPeaks},
        {"thumbnail", {}, thumbnail},
        {"editor poster", {}, poster},
        {"recovery", {}, recover},
    };
    return rows;
}

// The relative names opened below a take, in order, each once.
class OpenLog {
public:
    void add(const std::string& relative) {
        const std::lock_guard lock(mutex_);
        if (seen_.insert(relative).second) names_.push_back(relative);
    }
    std::vector<std::string> names() const {
        const std::lock_guard lock(mutex_);
        return names_;
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> seen_;
    std::vector<std::string> names_;
};

class TakeSwap : public ::testing::TestWithParam<Operation> {
protected:
    static void SetUpTestSuite() {
        test::guiApplication();
        templateDir_ = new test::TempDir;
        makeTake(*templateDir_ / "take");
    }
    static void TearDownTestSuite() {
        delete templateDir_;
        templateDir_ = nullptr;
    }
    void SetUp() override {
        // The user's own folder: a copy of the take, so a reader that followed a link would
        // find every file it looks for.
        fs::copy(*templateDir_ / "take", dir / "private", fs::copy_options::recursive);
        before_ = test::checksumOf(dir / "private");
    }
    void TearDown() override { beneath_testing::setHook({}); }

    // A fresh library holding the take, and an empty folder for what the operation writes.
    void freshTake() {
        fs::remove_all(dir / "library");
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "library");
        fs::create_directories(dir / "out");
        fs::copy(*templateDir_ / "take", dir / "library/take", fs::copy_options::recursive);
    }

    // Puts a link to the user's counterpart folder where `folder` ("" for the take itself) was.
    void swap(const std::string& folder) {
        const fs::path at = folder.empty() ? dir / "library/take" : dir / "library/take" / folder;
        fs::rename(at, at.parent_path() / (".moved-" + at.filename().string()));
        fs::create_symlink(folder.empty() ? dir / "private" : dir / "private" / folder, at);
    }

    static test::TempDir* templateDir_;
    test::TempDir dir;
    std::size_t before_ = 0;
};

test::TempDir* TakeSwap::templateDir_ = nullptr;

TEST_P(TakeSwap, AFolderSwappedForALinkAtAnyOpenIsNeverReadThrough) {
    const Operation& op = GetParam();
    // Untouched, the operation works and opens its files below the take, in every folder named.
    freshTake();
    OpenLog log;
    beneath_testing::setHook([&](int, const std::string& relative) { log.add(relative); });
    try {
        op.run(dir / "library/take", dir / "out");
    } catch (const std::exception& e) {
        FAIL() << "the untouched take fails: " << e.what();
    }
    beneath_testing::setHook({});
    const std::vector<std::string> opens = log.names();
    for (const std::string& folder : op.subfolders)
        EXPECT_TRUE(
            std::any_of(opens.begin(), opens.end(),
                        [&](const std::string& name) { return name.starts_with(folder + "/"); }))
            << "never opened a file in " << folder;

    std::vector<std::string> targets = {""};
    targets.insert(targets.end(), op.subfolders.begin(), op.subfolders.end());
    for (const std::string& target : targets) {
        for (const std::string& point : opens) {
            // Hidden files named anew each run (an export's in the destination folder, a save's
            // temporary document) are no files of the take.
            if (point.starts_with(".velmo-") || point.starts_with(".project.json.")) continue;
            SCOPED_TRACE("swapping “" + (target.empty() ? std::string("the take") : target) +
                         "” at the open of “" + point + "”");
            freshTake();
            OpenWatch watch(dir / "private");
            bool swapped = false;
            beneath_testing::setHook([&](int, const std::string& relative) {
                if (swapped || relative != point) return;
                swapped = true;
                swap(target);
            });
            std::string failure;
            try {
                op.run(dir / "library/take", dir / "out");
            } catch (const VelmoError& e) {
                failure = e.what();
                EXPECT_FALSE(failure.empty());
            }
            beneath_testing::setHook({});
            EXPECT_TRUE(swapped);
            const std::set<std::string> read = watch.seen();
            EXPECT_TRUE(read.empty()) << "read the user's " << *read.begin();
            EXPECT_EQ(test::checksumOf(dir / "private"), before_);
            // A failed operation leaves nothing of its own behind either.
            if (!failure.empty()) {
                EXPECT_TRUE(test::namesIn(dir / "out").empty()) << failure;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, TakeSwap, ::testing::ValuesIn(operations()), [](const auto& row) {
    std::string name = row.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// A link in place of the cleaned voice, the music or a sound clip is never read through, and is
// no reason to refuse the take: the editor opens it, so the user can mend it, and an export
// leaves that item out, saying so.
TEST(LinkedTakeItems, AreLeftOutWithANoticeAndTheEditorStillOpens) {
    test::guiApplication();
    test::TempDir dir;
    makeTake(dir / "take");
    writeAudioFile(dir / "private.m4a", toneData(440, 48000), AudioFileType::aacM4a);
    for (const std::string item : {"voice-clean.m4a", "music/bed.m4a", "sounds/clip.m4a"}) {
        SCOPED_TRACE(item);
        fs::rename(dir / "take" / item, dir / "moved");
        fs::create_symlink(dir / "private.m4a", dir / "take" / item);
        fs::create_directories(dir / "out");
        try {
            openInEditor(dir / "take", dir / "out");
            exportTake(dir / "take", dir / "out");
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        fs::remove_all(dir / "out");
        fs::remove(dir / "take" / item);
        fs::rename(dir / "moved", dir / "take" / item);
    }
}

} // namespace
} // namespace velmo
