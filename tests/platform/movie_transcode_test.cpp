/*
 * Checks that transcoding joins, trims and turns movies as asked and leaves no output behind when
 * it stops early. Each test writes pattern movies, passes a list of parts with optional lengths to
 * the transcoder, and then probes or decodes the result. Frame numbers show which source picture
 * landed at a time, and loudness shows where sound was kept or replaced by silence.
 */
#include "model/velmo_error.h"
#include "platform/sound/audio_reader.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_transcode.h"
#include "platform/media/video_reader.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using test::MovieSpec;

// Root mean square of the first audio track over [start, start + length).
int frameNumberAt(const fs::path& file, double t) {
    // Opens a new reader for every call, so one lookup doesn't depend on where an earlier one
    // stopped.
    return test::readFrameNumber(VideoReader(file).frameAt(t).image);
}

// Counts hidden entries as well, so a temporary file left beside the destination would be noticed.
std::size_t filesIn(const fs::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}

TEST(MovieTranscode, JoinsPartsInOrderWithSilenceWhereAPartHasNoSound) {
    test::TempDir dir;
    MovieSpec withSound;
    test::writePatternMovie(dir / "a.mov", withSound);
    MovieSpec silent;
    silent.audioTracks = 0;
    silent.video.width = 160; // a different size is scaled to the first part's
    silent.video.height = 120;
    test::writePatternMovie(dir / "b.mov", silent);

    const fs::path out = dir / "joined.mov";
    // Each part is a file and the seconds to take from its start; the last value asks for every
    // audio track to be kept. Here 1.0 s and 0.9 s make 1.9 s.
    ASSERT_TRUE(transcodeMovie({{{dir / "a.mov", 1.0}, {dir / "b.mov", 0.9}}, out, false}));
    const MediaInfo info = probeMedia(out);
    // The checks below dereference the first video track, so the test must stop here if there is
    // none.
    ASSERT_TRUE(info.hasVideo());
    EXPECT_EQ(info.naturalSize(), (Size{320, 240}));
    EXPECT_EQ(info.audioTracks().size(), 1u);
    EXPECT_NEAR(info.firstVideo()->duration, 1.9, 0.05);

    // Part a's frames 0…29, then part b from its own start.
    for (auto [t, number] : {std::pair{0.02, 0}, {0.51, 15}, {0.98, 29}, {1.02, 0}, {1.51, 15}})
        EXPECT_EQ(frameNumberAt(out, t), number) << t;
    // Both windows keep 0.1 s away from the join at 1.0 s and from the end: 0.1 to 0.9 s lies in
    // part a, 1.1 to 1.8 s in part b.
    EXPECT_GT(test::loudness(out, 0.1, 0.8), 0.1);
    EXPECT_LT(test::loudness(out, 1.1, 0.7), 0.01);

    // Without any sound in the parts there is no audio track at all.
    ASSERT_TRUE(transcodeMovie({{{dir / "b.mov", 0.5}}, dir / "quiet.mov", false}));
    EXPECT_FALSE(probeMedia(dir / "quiet.mov").hasAudio());
}

TEST(MovieTranscode, KeepsEveryAudioTrackOfOneMovieWhenAsked) {
    test::TempDir dir;
    MovieSpec spec;
    spec.frames = 30;
    spec.audioTracks = 2;
    test::writePatternMovie(dir / "two.mov", spec);
    // Without a length the part is used whole: 30 frames make 1 s.
    ASSERT_TRUE(transcodeMovie({{{dir / "two.mov", std::nullopt}}, dir / "out.mov", true}));
    const MediaInfo info = probeMedia(dir / "out.mov");
    EXPECT_EQ(info.audioTracks().size(), 2u);
    EXPECT_NEAR(info.duration, 1.0, 0.05);
    // The same source without the request keeps a single audio track.
    ASSERT_TRUE(transcodeMovie({{{dir / "two.mov", std::nullopt}}, dir / "one.mov", false}));
    EXPECT_EQ(probeMedia(dir / "one.mov").audioTracks().size(), 1u);
}

TEST(MovieTranscode, TurnsRotatedPicturesUpright) {
    if (!test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    MovieSpec spec;
    spec.frames = 10;
    spec.audioTracks = 0;
    test::writePatternMovie(dir / "plain.mov", spec);
    for (const char* angle : {"90", "180", "270"}) {
        const fs::path turned = dir / (std::string("turned") + angle + ".mov");
        ASSERT_TRUE(test::writeRotatedCopy(dir / "plain.mov", turned, std::stoi(angle)));
        const fs::path out = dir / (std::string("upright") + angle + ".mov");
        ASSERT_TRUE(transcodeMovie({{{turned, std::nullopt}}, out, true}));
        const MediaInfo info = probeMedia(out);
        // A quarter turn swaps the sides, so 320 × 240 becomes 240 × 320; a half turn keeps them.
        const bool quarter = std::string(angle) != "180";
        EXPECT_EQ(info.rotation(), 0) << angle;
        EXPECT_EQ(info.naturalSize(), quarter ? (Size{240, 320}) : (Size{320, 240})) << angle;

        // The stored pixels look like the source as a player shows it.
        const ImageBuffer shown = VideoReader(turned).frameAt(0.1).image;
        const ImageBuffer stored = VideoReader(out).frameAt(0.1).image;
        // The patches below are placed by the shown picture's width, so they only compare like
        // with like if the stored one is as wide.
        ASSERT_EQ(stored.width(), shown.width());
        const int w = shown.width(), h = shown.height();
        // One 20 × 20 patch near each corner, 4 pixels in from the edges: at width 240 the right
        // one spans 216 to 236. Comparing all four corners can expose a turn in the wrong
        // direction, which the size alone would not.
        for (auto [x, y] : {std::pair{4, 4}, {w - 24, 4}, {4, h - 24}, {w - 24, h - 24}}) {
            const auto a = test::meanColour(shown, x, y, 20, 20);
            const auto b = test::meanColour(stored, x, y, 20, 20);
            // Only the three colour channels are compared; the tolerance leaves room for encoding
            // loss.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(a[std::size_t(c)], b[std::size_t(c)], 16) << angle << " " << x;
        }
    }
}

TEST(MovieTranscode, CancelOrBadInputLeavesNothing) {
    test::TempDir dir;
    MovieSpec spec;
    spec.frames = 60;
    test::writePatternMovie(dir / "a.mov", spec);
    // The output has its own folder, so the source files don't disturb the count of what is left.
    fs::create_directory(dir / "out");
    Flag cancelled;
    // Set before the call, so the outcome doesn't depend on timing. Cancelling returns false,
    // while bad input throws.
    cancelled.set();
    EXPECT_FALSE(
        transcodeMovie({{{dir / "a.mov", std::nullopt}}, dir / "out/x.mov", false}, &cancelled));
    EXPECT_EQ(filesIn(dir / "out"), 0u);

    std::ofstream(dir / "notes.mov") << "not a movie at all";
    EXPECT_THROW(transcodeMovie({{{dir / "notes.mov", std::nullopt}}, dir / "out/y.mov", false}),
                 VelmoError);
    // An empty list of parts is an error too. The count that follows covers both refused calls.
    EXPECT_THROW(transcodeMovie({{}, dir / "out/z.mov", false}), VelmoError);
    EXPECT_EQ(filesIn(dir / "out"), 0u);
}

} // namespace
} // namespace velmo
