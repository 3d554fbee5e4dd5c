#include "app/render_test.h"
#include "model/time_map.h"
#include "model/velmo_error.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(RenderTest, RefusesMoviesWithoutPictureOrLength) {
    MediaTrack video;
    video.kind = TrackKind::video;
    MediaTrack sound;
    sound.kind = TrackKind::audio;
    struct Case {
        std::vector<MediaTrack> tracks;
        double duration;
        std::string error; // empty: usable
    };
    const std::vector<Case> cases = {
        {{sound}, 5, "no video"},
        {{video}, 0, "the movie has no duration"},
        {{video, sound}, -1, "the movie has no duration"},
        {{video}, 0.5, ""},
    };
    for (const Case& c : cases) {
        MediaInfo info;
        info.tracks = c.tracks;
        info.duration = c.duration;
        try {
            RenderTest::requireUsable(info);
            EXPECT_EQ(c.error, "");
        } catch (const VelmoError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(RenderTest, SampleTakeScalesWithTheMovie) {
    const Recording r = RenderTest::recording(10, {1280, 800});
    EXPECT_EQ(r.cursor.size(), 1201u);       // every 1/120 s, 10 s included
    EXPECT_DOUBLE_EQ(r.cursor[540].x, 0.25); // resting until 4.5 s
    EXPECT_NEAR(r.cursor[600].x, 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(r.clicks[2].t, 7.0);
    const Edit e = RenderTest::edit(10, Aspect::tall);
    ASSERT_EQ(e.cuts.size(), 1u);
    EXPECT_DOUBLE_EQ(e.cuts[0].start, 5.0);
    EXPECT_DOUBLE_EQ(e.cuts[0].end, 5.5);
    EXPECT_EQ(e.style.aspect, Aspect::tall);
    EXPECT_EQ(e.annotations.size(), 5u);
    // The finished movie: intro, 1 s at double speed, the cut, the end card.
    const TimeMap map(10, e.cuts, e.speeds, e.freezes, e.intro->duration, e.style.outro->duration);
    EXPECT_NEAR(map.length(), 2 + 10 - 0.5 - 0.5 + 2, 1e-9);
}

} // namespace
} // namespace velmo
