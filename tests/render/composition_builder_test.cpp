/*
 * Writes small pattern movies into a temporary take folder, lays them out with CompositionBuilder
 * and reads the result back. Each test describes a take with a Recording and an Edit, then
 * compares finished times with the source times expected on the picture, sound, camera or music
 * tracks. Movies have to be on disk before layout or make is called, because the folder is opened
 * at that point. The last flag of those calls separates an export, which includes cards, speeds
 * and freezes, from a preview, which applies only the cuts. The final test covers the SceneBox
 * that a preview shares with its caller.
 */
#include "model/velmo_error.h"
#include "render/composition/composition_builder.h"
#include "render/scene/render_scene.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// A take folder whose screen.mov is `seconds` long at 60 fps with `audio` tone tracks.
fs::path screenTake(const test::TempDir& dir, const std::string& name, double seconds, int audio,
                    bool video = true) {
    // The movie length comes from whole frames: 2.5 s gives 150. A second call with the same name
    // writes screen.mov again in the same folder.
    const fs::path folder = dir / name;
    fs::create_directories(folder);
    test::MovieSpec spec;
    spec.video = VideoSettings{VideoCodec::h264, 160, 100, 60, 0, 60, true, ColorTags::bt709, 1};
    spec.frames = int(seconds * 60);
    spec.audioTracks = audio;
    spec.withVideo = video;
    test::writePatternMovie(folder / "screen.mov", spec);
    return folder;
}

// The duration is stored apart from the movie's own length, so a test can make the two disagree.
// The pixel size matches the 160 × 100 pattern movies.
Recording recording(double duration) {
    Recording r;
    r.duration = duration;
    r.pixelSize = {160, 100};
    return r;
}

// Keeps the order of the built audio list, so comparisons check the order as well as the names.
std::vector<std::string> kinds(const CompositionBuilder::Built& b) {
    std::vector<std::string> out;
    for (const auto& a : b.audio)
        out.push_back(a.kind);
    return out;
}

// The reference points into the built asset, so the Built value must stay alive while it is used.
// The id must belong to an existing track, as the lookup result is dereferenced directly.
const Composition::Track& track(const CompositionBuilder::Built& b, std::int32_t id) {
    return *b.asset->track(id);
}

TEST(CompositionBuilder, NamesTheScreenSoundTracks) {
    test::TempDir dir;
    struct Case {
        int tracks;
        // Without labels the names follow from the number of tracks; with labels the list itself
        // decides, even when it is shorter than the number of tracks.
        std::optional<std::vector<std::string>> labels;
        std::vector<std::string> kinds;
    };
    const std::vector<Case> cases = {
        {2, std::nullopt, {"system", "mic"}},
        {1, std::nullopt, {"audio"}},
        {3, std::nullopt, {"audio", "audio", "audio"}},
        {2, std::vector<std::string>{"mic"}, {"mic"}}, // the second track plays without a kind
        {0, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // Cases with equal track counts share a folder, so both two-track cases use "t2" and the
        // later one writes the same movie again.
        const fs::path folder = screenTake(dir, "t" + std::to_string(c.tracks), 1, c.tracks);
        Recording r = recording(1);
        r.audioTracks = c.labels;
        const auto built = CompositionBuilder::layout(FolderHandle::open(folder), r, Edit{},
                                                      nullptr, {160, 100}, 30, true);
        EXPECT_EQ(kinds(built), c.kinds) << c.tracks;
        // The track count must match even where a label is absent: with two tracks and the single
        // label "mic", kinds has one entry but both tracks are laid out.
        EXPECT_EQ(built.asset->tracks(Composition::Kind::audio).size(), std::size_t(c.tracks));
    }
    // A movie with sound only must be refused with a VelmoError. Reaching the line after the call
    // means nothing was thrown, which fails the test.
    const fs::path silent = screenTake(dir, "novideo", 1, 1, false);
    try {
        CompositionBuilder::layout(FolderHandle::open(silent), recording(1), Edit{}, nullptr,
                                   {160, 100}, 30, true);
        ADD_FAILURE();
    } catch (const VelmoError& e) {
        EXPECT_STREQ(e.what(), "The screen recording has no video.");
    }
}

TEST(CompositionBuilder, ExportTimingLaysOutSpeedsFreezesAndCardsAndThePreviewOnlyCuts) {
    test::TempDir dir;
    const fs::path folder = screenTake(dir, "take", 4, 1);
    Edit edit;
    // The cut removes 0.5 s. The speed range and the freeze are given in take time, not in time
    // after the cut, so the freeze at 3.5 s holds the picture recorded at 3.5 s.
    edit.cuts = {Cut{Uuid::random(), 1, 1.5}};
    edit.speeds = {Speed{Uuid::random(), 2, 3, 2, false}};
    edit.freezes = {Freeze{Uuid::random(), 3.5, 0.5}};
    edit.intro = Card{"Hi", "", 1};
    edit.style.outro = Card{"Bye", "", 0.5};
    edit.style.cutStyle = CutStyle::crossfade; // blends, but smooth cuts are off
    const auto preview = CompositionBuilder::layout(FolderHandle::open(folder), recording(4), edit,
                                                    nullptr, {160, 100}, 60, false);
    // Only the cut counts here: 4 − 0.5 = 3.5 s. The speed, the freeze and both cards leave the
    // preview's length alone.
    EXPECT_DOUBLE_EQ(preview.asset->duration().seconds(), 3.5);
    const auto built = CompositionBuilder::layout(FolderHandle::open(folder), recording(4), edit,
                                                  nullptr, {160, 100}, 60, true);
    // 1 intro + 1 + 0.5 + 0.5 (2 s at rate 2) + 0.5 + 0.5 freeze + 0.5 + 0.5 outro
    EXPECT_DOUBLE_EQ(built.asset->duration().seconds(), 5.0);
    // With no blended seam the whole movie is one instruction, and it needs only the picture
    // track, which has id 1.
    ASSERT_EQ(built.video.instructions.size(), 1u);
    EXPECT_EQ(built.video.instructions[0].requiredSourceTrackIDs, std::vector<std::int32_t>{1});

    const auto& picture = track(built, 1);
    const auto& sound = track(built, 2);
    struct Case {
        double out;
        std::optional<double> picture, sound; // source times; none: nothing there
    };
    // Finished 2.75 s lies 0.25 s into the double-speed stretch that starts at 2.5 s, so the
    // source is 2 + 0.25 × 2 = 2.5 s. Cards and the freeze hold a picture and have no sound: the
    // intro holds the take's first picture, the freeze the one at 3.5 s and the outro the last
    // one.
    for (Case c : {Case{0.5, 0.0, std::nullopt}, Case{1.5, 0.5, 0.5}, Case{2.25, 1.75, 1.75},
                   Case{2.75, 2.5, 2.5}, Case{3.25, 3.25, 3.25}, Case{3.75, 3.5, std::nullopt},
                   Case{4.75, 4.0 - 1.0 / 30, std::nullopt}}) {
        const RationalTime t = RationalTime::fromSeconds(c.out, 600);
        const auto* p = picture.segmentAt(t);
        const auto* s = sound.segmentAt(t);
        ASSERT_NE(p, nullptr) << c.out;
        // Every case sets a picture time, so the dereference is valid. The picture may be one 60
        // fps frame off, while the sound below must match to a millisecond.
        EXPECT_NEAR(p->sourceSeconds(t), *c.picture, 1.0 / 60) << c.out;
        if (c.sound) {
            ASSERT_TRUE(s && !s->isEmpty()) << c.out;
            EXPECT_NEAR(s->sourceSeconds(t), *c.sound, 1e-3) << c.out;
        } else {
            // Silence can appear in two ways: an empty segment inside the track, or no segment at
            // all once the track has ended.
            EXPECT_TRUE(!s || s->isEmpty()) << c.out;
        }
    }
}

TEST(CompositionBuilder, SoundThatOutlastsThePictureKeepsTheLastPictureToTheEnd) {
    // A take recovered after a crash: 2 s of picture, 3 s of sound, 3 s recorded.
    test::TempDir dir;
    const fs::path folder = dir / "take";
    fs::create_directories(folder);
    test::MovieSpec spec;
    spec.video = VideoSettings{VideoCodec::h264, 160, 100, 60, 0, 60, true, ColorTags::bt709, 1};
    // 180 frames at 60 fps make the movie 3 s long, while the picture stops after 120 of them, at
    // 2 s.
    spec.frames = 180;
    spec.pictureFrames = 120;
    test::writePatternMovie(folder / "screen.mov", spec);
    Edit edit;
    edit.speeds = {Speed{Uuid::random(), 1.5, 2.5, 2, false}}; // across the picture's end
    const auto built = CompositionBuilder::layout(FolderHandle::open(folder), recording(3), edit,
                                                  nullptr, {160, 100}, 60, true);
    // The second from 1.5 to 2.5 s plays at double speed and takes 0.5 s, so 3 s become 2.5 s.
    EXPECT_NEAR(built.asset->duration().seconds(), 2.5, 1e-3);
    const auto& picture = track(built, 1);
    const auto& sound = track(built, 2);
    // Start of the last picture frame, which must stay up once the picture track has run out.
    const double last = 2.0 - 1.0 / 60;
    struct Case {
        double out, picture, sound; // source times
    };
    // The picture ends at source 2 s, which is finished 1.5 + 0.5 / 2 = 1.75 s. At finished 1.9 s
    // the sound has reached 1.5 + 0.4 × 2 = 2.3 s while the picture holds. After the fast stretch
    // ends at 2.0 s, finished 2.45 s is source 2.5 + 0.45 = 2.95 s.
    for (Case c :
         {Case{1.0, 1.0, 1.0}, Case{1.6, 1.7, 1.7}, Case{1.9, last, 2.3}, Case{2.45, last, 2.95}}) {
        const RationalTime t = RationalTime::fromSeconds(c.out, 600);
        const auto* p = picture.segmentAt(t);
        const auto* s = sound.segmentAt(t);
        ASSERT_TRUE(p && !p->isEmpty()) << c.out;
        ASSERT_TRUE(s && !s->isEmpty()) << c.out;
        EXPECT_NEAR(p->sourceSeconds(t), c.picture, 1.0 / 60) << c.out;
        EXPECT_NEAR(s->sourceSeconds(t), c.sound, 1e-3) << c.out;
    }
    // A stored length longer than the movie still ends with the movie.
    EXPECT_NEAR(CompositionBuilder::layout(FolderHandle::open(folder), recording(5), Edit{},
                                           nullptr, {160, 100}, 60, true)
                    .asset->duration()
                    .seconds(),
                3.0, 1e-3);
}

TEST(CompositionBuilder, ACameraThatStartedLateShowsItsFirstPictureUntilThen) {
    // The camera's first picture came 0.5 s into the take; a cut and a slower stretch follow.
    test::TempDir dir;
    const fs::path folder = screenTake(dir, "take", 4, 1);
    test::MovieSpec camera;
    camera.video = VideoSettings{VideoCodec::h264, 160, 100, 60, 0, 60, true, ColorTags::bt709, 1};
    // 180 frames are 3 s of camera, so with the 0.5 s offset it covers the take from 0.5 to 3.5 s.
    camera.frames = 180;
    camera.audioTracks = 0;
    test::writePatternMovie(folder / "camera.mov", camera);
    Recording r = recording(4);
    r.hasCamera = true;
    r.cameraOffset = 0.5;
    Edit edit;
    edit.freezes = {Freeze{Uuid::random(), 0.2, 0.5}};
    edit.intro = Card{"Hi", "", 1};
    const auto built = CompositionBuilder::layout(FolderHandle::open(folder), r, edit, nullptr,
                                                  {160, 100}, 60, true);
    const auto cameraTrack = built.video.instructions.at(0).cameraTrack;
    ASSERT_TRUE(cameraTrack);
    const auto& pictures = track(built, *cameraTrack);
    struct Case {
        double out, camera; // finished time, camera source time
    };
    // Intro 0…1 (on the take's first moment), 0…0.2 playing, the freeze 1.2…1.7, then on.
    for (Case c :
         {Case{0.5, 0}, Case{1.1, 0}, Case{1.5, 0}, Case{1.9, 0}, Case{2.1, 0.1}, Case{3.0, 1.0}}) {
        // The freeze ends at finished 1.7 s with the take at 0.2 s, so the camera's own first
        // moment, take 0.5 s, falls at finished 2.0 s. Finished 1.9 s is still before it and shows
        // camera time 0; finished 3.0 s is take 1.5 s, hence camera 1.5 − 0.5 = 1.0 s.
        const RationalTime t = RationalTime::fromSeconds(c.out, 600);
        const auto* p = pictures.segmentAt(t);
        ASSERT_TRUE(p && !p->isEmpty()) << "no camera at " << c.out;
        EXPECT_NEAR(p->sourceSeconds(t), c.camera, 1.0 / 60 + 1e-9) << c.out;
    }
}

TEST(CompositionBuilder, BlendedSeamsGetOverlapsThatNeverOverlapEachOther) {
    test::TempDir dir;
    const fs::path folder = screenTake(dir, "take", 4, 0);
    Edit edit;
    edit.style.smoothCuts = true;
    edit.style.cutStyle = CutStyle::crossfade;
    // The 0.4 s between the two joins is shorter than this length, so full-length blends would run
    // into each other.
    edit.style.cutLength = 0.5;
    // Joins at finished 1.0 and 1.4 s, then a join whose far side begins 0.1 s into the take.
    edit.cuts = {Cut{Uuid::random(), 1.0, 1.6}, Cut{Uuid::random(), 2.0, 3.0}};
    const auto built = CompositionBuilder::layout(FolderHandle::open(folder), recording(4), edit,
                                                  nullptr, {160, 100}, 60, true);
    std::vector<std::pair<double, double>> seams;
    double end = 0;
    for (const VelmoInstruction& i : built.video.instructions) {
        // Together with the check after the loop, this shows that the instructions cover the movie
        // from 0 to its end without a gap or an overlap.
        EXPECT_NEAR(i.timeRange.start.seconds(), end, 1e-9); // contiguous
        end = i.timeRange.start.seconds() + i.timeRange.duration.seconds();
        if (i.seam) {
            seams.push_back({i.seam->seam.at, i.seam->half});
            // A blend needs a second source besides the usual tracks, and its id comes last in the
            // list.
            EXPECT_EQ(i.requiredSourceTrackIDs.back(), i.seam->track);
        }
    }
    EXPECT_NEAR(end, built.asset->duration().seconds(), 1e-9);
    ASSERT_EQ(seams.size(), 2u);
    // Half of 0.5 s would be 0.25 s on each side, but two such halves exceed the 0.4 s between the
    // joins. Each is therefore held to 0.2 s, and the first blend ends just where the second
    // begins.
    EXPECT_NEAR(seams[0].second, 0.2, 1e-9);
    EXPECT_NEAR(seams[1].second, 0.2, 1e-9);
    EXPECT_NEAR(seams[1].first - seams[0].first, 0.4, 1e-9);

    edit.style.cutStyle = CutStyle::dip; // does not blend: one instruction
    EXPECT_EQ(CompositionBuilder::layout(FolderHandle::open(folder), recording(4), edit, nullptr,
                                         {160, 100}, 60, true)
                  .video.instructions.size(),
              1u);
}

TEST(CompositionBuilder, MusicLoopsUnderTheWholeMovieAndClipsLandOnFinishedTime) {
    test::TempDir dir;
    const fs::path folder = screenTake(dir, "take", 2.5, 1);
    test::MovieSpec tune;
    tune.withVideo = false;
    tune.frames = 30; // 1 s of tone at 30 fps worth
    test::writePatternMovie(folder / "music.mov", tune);
    test::writePatternMovie(folder / "clip.mov", tune);
    Edit edit;
    Music music;
    music.file = "music.mov";
    edit.music.emplace(music);
    edit.cuts = {Cut{Uuid::random(), 0.5, 1.0}};
    // The first clip runs from 1.2 to 1.5 s of take time. The second names a path outside the take
    // folder where no file is written, and the layout must still succeed.
    edit.sounds = {SoundClip{Uuid::random(), "clip.mov", "", 1.2, 1.5, 1},
                   SoundClip{Uuid::random(), "../outside.mov", "", 0, 1, 1}};
    const auto built = CompositionBuilder::layout(FolderHandle::open(folder), recording(2.5), edit,
                                                  nullptr, {160, 100}, 30, true);
    // The order matters below: index 1 is the music and index 2 the clips.
    EXPECT_EQ(kinds(built), (std::vector<std::string>{"audio", "music", "sound"}));
    const auto& bed = track(built, built.audio[1].track);
    ASSERT_EQ(bed.segments().size(), 2u); // 2 s of movie: the 1 s tune twice
    EXPECT_NEAR(bed.segments()[1].target.start.seconds(), 1.0, 1e-3);
    const auto& clips = track(built, built.audio[2].track);
    const auto* clip = clips.segmentAt(RationalTime::fromSeconds(0.8, 600));
    ASSERT_TRUE(clip && !clip->isEmpty()); // source 1.2 s is finished 0.7 s
    // The cut before the clip removes 0.5 s, so 1.2 s moves to 0.7 s. The clip keeps its length of
    // 0.3 s.
    EXPECT_NEAR(clip->target.start.seconds(), 0.7, 1e-3);
    EXPECT_NEAR(clip->target.duration.seconds(), 0.3, 1e-3);
}

TEST(CompositionBuilder, APreviewKeepsTheCallersBoxAndChangesOnlyItsTiming) {
    test::TempDir dir;
    const fs::path folder = screenTake(dir, "take", 2, 0);
    RenderScene scene;
    // Both flags differ in what should happen to them: live must survive the preview, while cards
    // must be switched off by it.
    scene.live = true;
    scene.cards = true;
    auto box = std::make_shared<SceneBox>(scene);
    Edit edit;
    edit.cuts = {Cut{Uuid::random(), 0.5, 1.0}};
    const auto preview = CompositionBuilder::make(FolderHandle::open(folder), recording(2), edit,
                                                  box, {160, 100}, 60, false);
    // Compares pointers, not contents: the preview's instructions must refer to the very box the
    // caller passed in, so later scene changes reach them.
    EXPECT_EQ(preview.video.instructions[0].box, box);
    const RenderScene after = box->get();
    EXPECT_TRUE(after.live);
    EXPECT_FALSE(after.cards);
    ASSERT_TRUE(after.map);
    // The preview puts a time map into the caller's scene; its length is 2 − 0.5 = 1.5 s.
    EXPECT_DOUBLE_EQ(after.map->length(), 1.5);

    const auto exported = CompositionBuilder::make(FolderHandle::open(folder), recording(2), edit,
                                                   box, {160, 100}, 60, true);
    EXPECT_NE(exported.video.instructions[0].box, box); // an export never shares the editor's box
    EXPECT_TRUE(exported.video.instructions[0].box->get().cards);
    // The export turned cards on in its own box, so the caller's box must still hold the value the
    // preview left there.
    EXPECT_FALSE(box->get().cards);
}

} // namespace
} // namespace velmo
