/*
 * Checks the camera path computed from a list of zooms and a focus track: its length, when it
 * moves in and out, what it follows and how it is read between samples. Most tests build paths
 * from a track that stands still, so any difference comes from the zooms, and compare them sample
 * by sample. The last two cover ZoomPath::shared, which hands out an already built path for a
 * repeated pair of zooms and track, also when several threads ask at once.
 */
#include "model/zoom_path.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace velmo {
namespace {

Zoom zoom(double start, double end, double scale = 2) {
    Zoom z;
    z.start = start;
    z.end = end;
    z.scale = scale;
    return z;
}

// A focus track that rests at p. Tracks have 60 samples per second, so the default 1200 last 20 s.
// Each call sets a new id, so two tracks with equal samples still count as different ones for
// ZoomPath::shared.
FocusTrack still(Point p, std::size_t n = 1200) {
    FocusTrack t;
    t.id = Uuid::random();
    t.xs.assign(n, p.x);
    t.ys.assign(n, p.y);
    return t;
}

// The first sample at which two paths differ, or the shorter length.
std::size_t divergence(const ZoomPath& a, const ZoomPath& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < n; ++k)
        if (a.amount()[k] != b.amount()[k] || a.xs()[k] != b.xs()[k] || a.ys()[k] != b.ys()[k] ||
            a.spot()[k] != b.spot()[k] || a.tilt()[k] != b.tilt()[k])
            return k;
    return n;
}

// The size check is needed because divergence returns the shorter length when one path is merely
// the beginning of the other.
bool samePath(const ZoomPath& a, const ZoomPath& b) {
    return a.size() == b.size() && divergence(a, b) == a.size();
}

// The first sample at or after time t.
std::size_t sampleAt(double t) {
    // The small subtraction keeps a product that lands a hair above a whole number from being
    // rounded up to the next sample. For t = 1.24 the product is 148.8, which gives sample 149.
    return static_cast<std::size_t>(std::ceil(t * ZoomPath::kRate - 1e-9));
}

TEST(ZoomPath, WithoutZoomsTheCameraStaysOutAndFollowsTheTrackAhead) {
    FocusTrack track;
    track.id = Uuid::random();
    for (int i = 0; i < 600; ++i) {
        track.xs.push_back(i < 60 ? 0.2 : 0.8); // the point of interest jumps at 1 s
        track.ys.push_back(0.5);
    }
    ZoomPath path({}, track);
    // With no zooms the path still covers 3 s: 3 * 120 + 2 = 362 samples, although the track lasts
    // 10 s.
    ASSERT_EQ(path.size(), 362u);
    for (std::size_t k = 0; k < path.size(); ++k) {
        EXPECT_EQ(path.amount()[k], 1);
        EXPECT_EQ(path.spot()[k], 0);
        EXPECT_EQ(path.tilt()[k], 0);
    }
    // The camera starts moving 0.45 s before the jump and ends up on the new point.
    EXPECT_EQ(path.xs()[sampleAt(0.5)], 0.2);
    EXPECT_GT(path.xs()[sampleAt(0.6)], 0.2);
    EXPECT_NEAR(path.at(3).focus.x, 0.8, 1e-3);
}

TEST(ZoomPath, ReleaseTimes) {
    struct Case {
        std::vector<Zoom> zooms;
        double release;
    };
    // The camera lets go 0.3 s before the end, so an end at 3 gives 2.7. For the zoom from 1 to
    // 1.4 that would be 1.1, and the later 60 % point counts instead: 1 + 0.6 * 0.4 = 1.24.
    const Case cases[] = {
        {{zoom(1, 3)}, 2.7},
        {{zoom(1, 2)}, 1.7},
        {{zoom(1, 1.4)}, 1.24},                // after 60 % of the zoom
        {{zoom(1, 3), zoom(3.7, 5)}, 2.7},     // a gap of exactly 0.7 s is not held
        {{zoom(1, 4, 2), zoom(2, 5, 3)}, 2.0}, // an overlapping zoom takes over at its start
    };
    FocusTrack track = still({0.5, 0.5});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        // Identical to a zoom held far longer until the release, different from then on.
        std::vector<Zoom> held{zoom(c.zooms.front().start, 100, c.zooms.front().scale)};
        std::size_t k = divergence(ZoomPath(c.zooms, track), ZoomPath(held, track));
        EXPECT_EQ(k, sampleAt(c.release));
    }
}

TEST(ZoomPath, EquivalentZoomLists) {
    FocusTrack track = still({0.3, 0.6});
    struct Case {
        const char* name;
        std::vector<Zoom> a;
        std::vector<Zoom> b;
    };
    Zoom balanced = zoom(1, 3);
    balanced.pace = Zoom::Pace::balanced;
    Zoom later = zoom(1, 3, 3);
    // The zooms in each pair have different ids, so equal paths also show that a zoom's id has no
    // influence on the samples.
    const Case cases[] = {
        // A short gap is held through: the camera stays in until 4.7 s.
        {"short gap", {zoom(1, 3), zoom(3.5, 5)}, {zoom(1, 5)}},
        {"listed out of order", {zoom(3.5, 5), zoom(1, 3)}, {zoom(1, 3), zoom(3.5, 5)}},
        {"same start: the later one rules", {zoom(1, 3, 2), later}, {later}},
        {"no pace is balanced", {zoom(1, 3)}, {balanced}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(samePath(ZoomPath(c.a, track), ZoomPath(c.b, track)));
    }
}

TEST(ZoomPath, ZoomOutKeepsThePaceOfTheZoomItLeaves) {
    FocusTrack track = still({0.5, 0.5});
    auto settled = [&](std::optional<Zoom::Pace> pace) {
        Zoom z = zoom(1, 2);
        z.pace = pace;
        ZoomPath path({z}, track);
        // Walks back from the end as long as the sample before is exactly 1. If the path never
        // came to rest, k would stay at the last index.
        std::size_t k = path.size() - 1;
        while (k > 0 && path.amount()[k - 1] == 1)
            --k;
        return k; // the first sample of the final rest at 1
    };
    EXPECT_LT(settled(Zoom::Pace::quick), settled(std::nullopt));
    EXPECT_LT(settled(std::nullopt), settled(Zoom::Pace::gentle));
}

TEST(ZoomPath, PinnedFocusThenBackToTheTrack) {
    Zoom z = zoom(1, 4);
    z.pinned = Point{0.9, 0.1};
    z.spotlight = true;
    ZoomPath path({z}, still({0.5, 0.5}));
    // Still before the release at 4 - 0.3 = 3.7 s, with the move in finished. The later reading at
    // 6.9 s is just before the path ends, 3 s after the zoom.
    auto during = path.at(3.6);
    EXPECT_NEAR(during.focus.x, 0.9, 0.01);
    EXPECT_NEAR(during.focus.y, 0.1, 0.01);
    EXPECT_NEAR(during.scale, 2, 0.01);
    EXPECT_GT(during.spot, 0.9);
    EXPECT_EQ(during.tilt, 0);
    auto after = path.at(6.9);
    EXPECT_NEAR(after.focus.x, 0.5, 0.01);
    EXPECT_NEAR(after.scale, 1, 0.01);
    EXPECT_LT(after.spot, 0.05);
}

TEST(ZoomPath, DeadZoneKeepsTheCameraStill) {
    // At scale 2 the camera follows only moves past 0.1375 across or 0.1875 down.
    struct Case {
        Point moved;
        bool follows;
    };
    const Case cases[] = {
        {{0.63, 0.5}, false}, {{0.64, 0.5}, true}, {{0.5, 0.68}, false}, {{0.5, 0.69}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moved.x + c.moved.y);
        FocusTrack track = still({0.5, 0.5});
        // Index 120 is 2 s into the track, when the camera has long been zoomed in, so the move is
        // judged by the dead zone at scale 2.
        for (std::size_t i = 120; i < track.xs.size(); ++i) {
            track.xs[i] = c.moved.x;
            track.ys[i] = c.moved.y;
        }
        ZoomPath path({zoom(0.5, 9)}, track);
        Point f = path.at(6).focus;
        if (c.follows) {
            EXPECT_NEAR(f.x, c.moved.x, 1e-3);
            EXPECT_NEAR(f.y, c.moved.y, 1e-3);
        } else {
            // Exact on purpose: inside the dead zone the camera must not creep towards the point
            // at all.
            EXPECT_EQ(f.x, 0.5);
            EXPECT_EQ(f.y, 0.5);
        }
    }
}

TEST(ZoomPath, Reading) {
    ZoomPath path({zoom(0, 2)}, still({0.5, 0.5}));
    // Times before the start and NaN read as time 0, times past the end hold the last sample, and
    // times between two samples are interpolated linearly.
    EXPECT_EQ(path.at(-1), path.at(0));
    EXPECT_EQ(path.at(std::nan("")), path.at(0));
    const std::size_t last = path.size() - 1;
    EXPECT_EQ(path.at(1e9).scale, path.amount()[last]);
    EXPECT_DOUBLE_EQ(path.at(0.5 / 120).scale, (path.amount()[0] + path.amount()[1]) / 2);
}

TEST(ZoomPath, SampleCountsStayBounded) {
    FocusTrack track = still({0.5, 0.5});
    struct Case {
        double end;
        std::size_t samples;
    };
    // The length is the last end plus 3 s at 120 samples per second, plus 2. A negative or NaN end
    // falls to the minimum of 2 samples, and a huge one is capped at 12 hours, or 5184002 samples.
    const Case cases[] = {
        {10, 13 * 120 + 2},
        {-10, 2},
        {std::nan(""), 2},
        {1e12, static_cast<std::size_t>(12 * 3600 * 120) + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        ZoomPath path({zoom(0, c.end)}, track);
        EXPECT_EQ(path.size(), c.samples);
        EXPECT_TRUE(std::isfinite(path.at(5).scale));
    }
}

TEST(ZoomPath, SharedBuildsOnlyForANewPair) {
    FocusTrack track = still({0.5, 0.5});
    FocusTrack other = still({0.5, 0.5});
    std::vector<Zoom> zooms{zoom(1, 3)};
    std::vector<Zoom> edited{zoom(1, 3.5)};
    // Paths from one build share their samples.
    auto build = [](const ZoomPath& p) { return &p.amount(); };

    // Must stay alive through the checks below: they compare addresses, and a freed build's
    // address could be used again.
    ZoomPath first = ZoomPath::shared(zooms, track);
    EXPECT_EQ(build(ZoomPath::shared(zooms, track)), build(first));
    EXPECT_NE(build(ZoomPath::shared(edited, track)), build(first));
    // The samples of both tracks are equal and only the ids differ, so the track is recognized by
    // its id.
    EXPECT_NE(build(ZoomPath::shared(zooms, other)), build(first));
    ZoomPath again = ZoomPath::shared(zooms, track);
    // After two other pairs the first one is built anew, even though its old path is still held
    // here. The samples must come out the same.
    EXPECT_NE(build(again), build(first));
    EXPECT_TRUE(samePath(again, first));
    EXPECT_TRUE(samePath(first, ZoomPath(zooms, track)));
}

TEST(ZoomPath, SharedFromManyThreads) {
    struct Pair {
        std::vector<Zoom> zooms;
        FocusTrack track;
        std::size_t size;
        double scaleAt2;
    };
    std::vector<Pair> pairs;
    for (int i = 0; i < 3; ++i) {
        // Ends of 3, 4 and 5 s give sizes of 722, 842 and 962, and the scales differ too, so a
        // path handed out for the wrong pair is noticed.
        Pair p{{zoom(1, 3 + i, 1.5 + i)}, still({0.2 * (i + 1), 0.5}), 0, 0};
        ZoomPath expected(p.zooms, p.track);
        p.size = expected.size();
        p.scaleAt2 = expected.at(2).scale;
        pairs.push_back(std::move(p));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                // Starting at t makes neighbouring threads ask for different pairs at the same
                // moment: in round 2, thread 2 takes pair 4 % 3 = 1 and thread 3 takes pair 2.
                const Pair& p = pairs[static_cast<std::size_t>(t + i) % pairs.size()];
                ZoomPath path = ZoomPath::shared(p.zooms, p.track);
                if (path.size() != p.size || path.at(2).scale != p.scaleAt2) ++wrong;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace velmo
