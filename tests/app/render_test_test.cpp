/*
 * Checks which movies the render test accepts, with the exact message for each refusal, and the
 * sample recording and edit it builds for a given length. The expected times and counts follow
 * from a 10 s movie.
 */
#include "app/render_test.h"
#include "model/time_map.h"
#include "model/velmo_error.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(RenderTest, RefusesMoviesWithoutPictureOrLengthOrTooLarge) {
    MediaTrack video;
    video.kind = TrackKind::video;
    video.width = 7680;
    video.height = 4320;
    MediaTrack sound;
    sound.kind = TrackKind::audio;
    // Both sides are below 16384, but 256 million pixels break the area limit.
    MediaTrack huge = video;
    huge.width = huge.height = 16000;
    // Only 2 million pixels, so the side limit alone refuses it. The 7680 × 4320 track, about 33
    // million pixels, passes both.
    MediaTrack tall = video;
    tall.width = 100;
    tall.height = 20000;
    struct Case {
        std::vector<MediaTrack> tracks;
        double duration;
        std::string error; // empty: usable
    };
    const std::string tooLarge = "larger than Brisora Recorder can work with (up to 40 million "
                                 "pixels and 16384 on a side).";
    const std::vector<Case> cases = {
        {{sound}, 5, "“in.m4a” holds only sound: there is no picture to render."},
        {{}, 5, "“in.m4a” has no picture to render."},
        {{video}, 0, "“in.m4a” has no length: there is nothing to render."},
        {{video, sound}, -1, "“in.m4a” has no length: there is nothing to render."},
        {{huge}, 0.5, "“in.m4a” is 16000 × 16000 pixels, " + tooLarge},
        {{tall}, 0.5, "“in.m4a” is 100 × 20000 pixels, " + tooLarge},
        {{video}, 0.5, ""},
    };
    for (const Case& c : cases) {
        MediaInfo info;
        info.tracks = c.tracks;
        info.duration = c.duration;
        try {
            RenderTest::requireUsable(info, "/some/where/in.m4a");
            // Reached only when nothing was thrown, so a case that expects a message fails here.
            EXPECT_EQ(c.error, "");
        } catch (const VelmoError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(RenderTest, SampleTakeScalesWithTheMovie) {
    const Recording r = RenderTest::recording(10, {1280, 800});
    EXPECT_EQ(r.cursor.size(), 1201u);       // every 1/120 s, 10 s included
    // Samples are 1/120 s apart: index 540 is 4.5 s and index 600 is 5 s.
    EXPECT_DOUBLE_EQ(r.cursor[540].x, 0.25); // resting until 4.5 s
    EXPECT_NEAR(r.cursor[600].x, 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(r.clicks[2].t, 7.0);
    const Edit e = RenderTest::edit(10, Aspect::tall);
    // Must stop the test on failure, since cuts[0] is read next.
    ASSERT_EQ(e.cuts.size(), 1u);
    EXPECT_DOUBLE_EQ(e.cuts[0].start, 5.0);
    EXPECT_DOUBLE_EQ(e.cuts[0].end, 5.5);
    EXPECT_EQ(e.style.aspect, Aspect::tall);
    EXPECT_EQ(e.annotations.size(), 5u);
    // The finished movie: intro, 1 s at double speed, the cut, the end card.
    const TimeMap map(10, e.cuts, e.speeds, e.freezes, e.intro->duration, e.style.outro->duration);
    // The second at double speed saves 0.5 s and the cut from 5.0 to 5.5 another 0.5 s, which
    // leaves 13 s.
    EXPECT_NEAR(map.length(), 2 + 10 - 0.5 - 0.5 + 2, 1e-9);
}

} // namespace
} // namespace velmo
