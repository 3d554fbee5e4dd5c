/*
 * Builds sequences out of small pattern takes in a temporary library and checks what lands on
 * disk. The movies show their frame numbers, so a frame read back from the joined screen.mov tells
 * which source moment it came from. SetUp makes two takes at 30 frames per second: First, 3 s long
 * with an audio track, and Second, 2 s long without one. The failure tests list the library before
 * and after a build, and the two lists must match.
 */
#include "model/whole_file.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"
#include "platform/sound/audio_reader.h"
#include "render/cancel_watch.h"
#include "render/composition/exporter.h"
#include "render/composition/sequence.h"
#include "render/render_fixtures.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"

#include <cmath>
#include <gtest/gtest.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// A take whose screen fills the finished frame, so pattern numbers read back from renders.
fs::path makePatternTake(const fs::path& library, const std::string& name, int frames,
                         int audioTracks) {
    const fs::path folder = library / name;
    fs::create_directories(folder);
    test::MovieSpec spec;
    spec.video.width = 320;
    spec.video.height = 180;
    spec.frames = frames;
    spec.audioTracks = audioTracks;
    test::writePatternMovie(folder / "screen.mov", spec);
    Edit edit = Sequence::plainEdit(Style{});
    edit.style.aspect = Aspect::square; // the sequence renders it 16:9 all the same
    // The recording states its length apart from the movie, so the two have to agree: 90 frames /
    // 30 = 3 s.
    Project take(folder, Sequence::plainRecording(frames / 30.0, {320, 180}), edit);
    take.title = name;
    take.save();
    return folder;
}

// Each call draws a fresh id, so two clips of one take stay distinct. The name comes from the
// folder, which makePatternTake also uses as the title; the error texts expected below quote it.
SequenceClip clipOf(const fs::path& folder, double start, double end) {
    return SequenceClip{Uuid::random(), folder.string(), folder.filename().string(), start, end};
}

class SequenceBuild : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureGuiApplication();
        library = dir / "Velmo";
        first = makePatternTake(library, "First", 90, 1);
        second = makePatternTake(library, "Second", 60, 0);
    }
    test::TempDir dir;
    fs::path library, first, second;
};

TEST_F(SequenceBuild, JoinsClipsInOrderIntoANewTakeThatExports) {
    std::vector<SequenceClip> clips{clipOf(first, 1.0, 2.0), clipOf(second, 0.5, 1.0),
                                    clipOf(second, 0, 0.2)};
    clips[2].id = clips[0].id; // a repeated id still gets a copy of its own
    const Project::Ptr built = Sequence::build(clips, nullptr, library);

    const fs::path t = built->folder();
    EXPECT_EQ(t.parent_path(), library);
    EXPECT_EQ(t.filename().string().rfind("Sequence ", 0), 0u);
    EXPECT_EQ(built->title, "New sequence");
    // 1.0 + 0.5 + 0.2 s, give or take a little over one frame of 1/30 s.
    EXPECT_NEAR(built->recording.duration, 1.7, 0.04);
    EXPECT_EQ(built->recording.pixelSize, (Size{1920, 1080}));
    // With no padding, radius or shadow the joined picture covers the frame from edge to edge.
    const Style& style = built->edit().style;
    EXPECT_EQ(style.background, "aurora");
    EXPECT_EQ(style.padding, 0);
    EXPECT_EQ(style.radius, 0);
    EXPECT_EQ(style.shadow, 0);
    // The listing is exact, so a temporary file left behind by the build fails here too.
    EXPECT_EQ(test::namesIn(t),
              (std::vector<std::string>{"project.json", "screen.mov", "sequence.json", "sources"}));

    // The stored clips point at their own copies, every id once.
    const auto stored = SequenceClip::readList(*Project::load(t));
    // Has to stop the test when there is no list, since the lines below dereference it.
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 3u);
    EXPECT_NE((*stored)[2].id, (*stored)[0].id);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*stored)[i].folder, "sources/" + (*stored)[i].id.string());
        EXPECT_EQ((*stored)[i].name, clips[i].name);
        EXPECT_EQ((*stored)[i].start, clips[i].start);
        EXPECT_TRUE(fs::exists(t / (*stored)[i].folder / "screen.mov"));
    }
    EXPECT_EQ(test::namesIn(t / "sources").size(), 3u);

    // Content and lengths in order: First from 1 s, then Second from 0.5 s, then from 0.
    const fs::path screen = t / "screen.mov";
    const MediaInfo info = probeMedia(screen);
    EXPECT_EQ(info.naturalSize(), (Size{1920, 1080}));
    EXPECT_NEAR(info.firstVideo()->duration, 1.7, 0.05);
    VideoReader reader(screen);
    // Pairs of a finished time and the frame number due there. 0.6 s lies in the first clip: (1.0
    // + 0.6) × 30 = 48. 1.1 s is 0.1 s into the second: (0.5 + 0.1) × 30 = 18. 1.65 s is 0.15 s
    // into the third: 4.5, so frame 4. One frame either way is accepted.
    for (auto [at, number] :
         {std::pair{0.1, 33}, {0.6, 48}, {0.95, 58}, {1.1, 18}, {1.4, 27}, {1.55, 1}, {1.65, 4}}) {
        const int shown = test::readFrameNumber(reader.frameAt(at).image);
        EXPECT_NEAR(shown, number, 1) << at;
    }
    // Sound must stay with its clip: the first second comes from First and is heard, while the
    // stretch from 1.1 s on comes from Second, which has no audio track, and must be silent.
    EXPECT_GT(test::loudness(screen, 0.1, 0.8), 0.05);
    EXPECT_LT(test::loudness(screen, 1.1, 0.5), 0.005);

    // It lists in the library and exports like any other take.
    bool listed = false;
    for (const auto& p : Project::all(library))
        listed |= p->folder() == t;
    EXPECT_TRUE(listed);
    // The export works from the take as loaded back from disk, not from the object that build
    // returned.
    const Project::Ptr loaded = Project::load(t);
    RenderScene scene;
    scene.edit = loaded->edit();
    scene.recording = loaded->recording;
    scene.folder = FolderHandle::open(t);
    const fs::path exported =
        Exporter::exportMovie(scene.folder, loaded->recording, loaded->edit(), scene,
                              {.to = dir / "out.mp4", .shortSide = 180, .fps = 30});
    EXPECT_NEAR(probeMedia(exported).duration, 1.7, 0.1);
}

TEST_F(SequenceBuild, RebuildMakesANewTakeAndLeavesTheOldOne) {
    SequenceClip fromLibrary = clipOf(first, 0, 0.5);
    fromLibrary.folder = "First"; // nothing replaced: relative to the library
    Project::Ptr old = Sequence::build({fromLibrary}, nullptr, library);
    Edit look = old->edit();
    look.style.background = "solid";
    look.style.padding = 0.2;
    old->setEdit(look);
    old->title = "Demo reel";
    old->save();
    // Read after save(), so the comparison at the end covers only what the rebuild does.
    const std::string oldJson = readFile(old->folder() / "sequence.json");

    // These clips name folders of the form sources/<id> inside the old take, not library folders,
    // so the old take has to be passed to build along with them.
    const auto clips = *SequenceClip::readList(*old);
    const Project::Ptr rebuilt = Sequence::build(clips, old.get(), library);
    EXPECT_NE(rebuilt->folder(), old->folder());
    EXPECT_EQ(rebuilt->title, "Demo reel revised");
    EXPECT_EQ(rebuilt->edit().style.background, "solid");
    // The background carries over from the old take, but the padding of 0.2 goes back to 0, as in
    // a first build.
    EXPECT_EQ(rebuilt->edit().style.padding, 0);
    EXPECT_TRUE(fs::exists(rebuilt->folder() / clips[0].folder / "project.json"));
    EXPECT_EQ(readFile(old->folder() / "sequence.json"), oldJson);
    EXPECT_TRUE(fs::exists(old->folder() / "screen.mov"));
    EXPECT_NEAR(rebuilt->recording.duration, 0.5, 0.04);
    // First, Second, the old sequence and the rebuilt one.
    EXPECT_EQ(Project::all(library).size(), 4u);
}

TEST_F(SequenceBuild, FailuresLeaveNothingNew) {
    const auto before = test::namesIn(library);
    // Runs one build that must fail and compares the library afterwards. An empty message accepts
    // a VelmoError with any text; "cancelled" stands for the Cancelled exception, so a
    // cancellation in any other case is reported.
    auto expectError = [&](const std::vector<SequenceClip>& clips, const std::string& message,
                           const Flag* cancelled = nullptr) {
        try {
            Sequence::build(clips, nullptr, library, cancelled);
            ADD_FAILURE() << message << ": built";
        } catch (const Exporter::Cancelled&) {
            EXPECT_EQ(message, "cancelled");
        } catch (const VelmoError& e) {
            if (!message.empty()) {
                EXPECT_EQ(e.message(), message);
            }
        }
        EXPECT_EQ(test::namesIn(library), before) << message;
    };
    expectError({}, "Add at least one clip.");
    // The second trim is long enough at 0.53 s, but it ends at 2.03 s and Second has only 2 s.
    expectError({clipOf(first, 0, 1), clipOf(second, 1.5, 2.03)},
                "Choose a valid trim of at least 0.1 seconds for Second.");
    // This folder would lie beside the library and was never created; the message shows that its
    // place is what gets it refused.
    expectError({clipOf(dir / "Outside", 0, 1)}, "The take of the clip “Outside” is not in the "
                                                 "library.");
    SequenceClip relative = clipOf(first, 0, 1);
    relative.folder = "../First"; // nothing replaced: relative to the library
    expectError({relative}, "The take of the clip “First” is not in the library.");
    expectError({clipOf(library / "Gone", 0, 1)}, ""); // its project.json cannot be read
    Flag cancelled;
    // Set before the build starts, unlike in the cancel test further down, where it is set during
    // the work.
    cancelled.set();
    expectError({clipOf(first, 0, 1)}, "cancelled", &cancelled);
}

// A clip of a take whose movie was overwritten in its middle fails the sequence, which would
// otherwise come out shorter than its clips, and leaves nothing new. Every take's movie has the
// same file name: the take is named too.
TEST_F(SequenceBuild, AClipOfADamagedTakeIsRefusedNamingTheTakeAndTheFile) {
    const fs::path damaged = makePatternTake(library, "Damaged", 180, 1);
    test::MovieSpec spec;
    spec.video.width = 320;
    spec.video.height = 180;
    spec.frames = 180;
    // A fragmented movie keeps its index in pieces along the file, so noise in the middle leaves
    // the beginning readable. makePatternTake does not write such a movie, hence the replacement.
    spec.fragmented = true;
    fs::remove(damaged / "screen.mov");
    test::writePatternMovie(damaged / "screen.mov", spec);
    test::overwriteWithNoise(damaged / "screen.mov", 1.0 / 3, 2.0 / 3);
    // Taken once the damaged take exists, since that take has to be in both listings.
    const auto before = test::namesIn(library);
    try {
        Sequence::build({clipOf(first, 0, 2), clipOf(damaged, 0, 5.5)}, nullptr, library);
        ADD_FAILURE() << "built";
    } catch (const VelmoError& e) {
        // The time is matched only up to its tens of seconds, so any second from 0:00 to 0:09 will
        // do.
        EXPECT_NE(
            e.message().find("The video \u201cscreen.mov\u201d of the take \u201cDamaged\u201d "
                             "is damaged from 0:0"),
            std::string::npos)
            << e.what();
        EXPECT_NE(e.message().find("so the sequence can't be built."), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(test::namesIn(library), before);
}

TEST_F(SequenceBuild, CancelWhileAClipRendersLeavesNothingNew) {
    const auto before = test::namesIn(library);
    Flag cancelled;
    // Waits for a name with this prefix to appear in the library and then sets the flag, so the
    // cancel comes in the middle of an export.
    const test::CancelWatch watch(library, ".velmo-export-", cancelled);
    EXPECT_THROW(
        Sequence::build({clipOf(first, 0, 3), clipOf(second, 0, 2)}, nullptr, library, &cancelled),
        Exporter::Cancelled);
    // Nothing else in this test sets the flag, so this confirms that the export file was really
    // seen.
    EXPECT_TRUE(watch.fired());
    EXPECT_EQ(test::namesIn(library), before);
}

} // namespace
} // namespace velmo
