/*
 * Checks the volume curves an edit puts on audio tracks, by building a small composition in memory
 * and reading its mix at chosen times. Each test names tracks by kind, turns an Edit into an
 * AudioMix and looks levels up by track index, in the order the kinds were given. Times on the
 * curves are finished times, after cuts and speed changes.
 */
#include "render/composition/composition_builder.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using Built = CompositionBuilder::Built;

Built built(std::vector<std::string> kinds, double duration, std::vector<Speed> speeds = {}) {
    Built b;
    std::int32_t id = 1;
    for (auto& k : kinds)
        b.audio.push_back({++id, k});
    b.map = TimeMap(duration, {}, speeds, {}, 0, 0);
    return b;
}

double volume(const AudioMix& mix, std::size_t i, double t) {
    return mix.inputParameters.at(i).volume.at(t);
}

TEST(AudioMix, LevelsAndTheCleanedVoiceBlend) {
    struct Case {
        std::vector<std::string> kinds;
        bool on;
        double amount;
        std::vector<double> volumes; // per track, in the middle of a 10 s take
    };
    // With amount 0.25 the microphone keeps 0.5 × 0.75 = 0.375 and the cleaned voice gets 0.5 ×
    // 0.25 = 0.125. Amounts outside 0..1 act as the nearest end, and a blend that is off acts as
    // amount 0.
    const std::vector<Case> cases = {
        {{"system", "mic"}, true, 0.5, {0.8, 0.5}}, // no cleaned voice: no blend
        {{"system", "mic", "voice-clean"}, true, 0.25, {0.8, 0.375, 0.125}},
        {{"audio", "voice-clean"}, true, 1, {0, 0.5}},
        {{"audio", "voice-clean"}, true, 1.7, {0, 0.5}},
        {{"audio", "voice-clean"}, true, -2, {0.8, 0}},
        {{"audio", "voice-clean"}, false, 1, {0.8, 0}},
    };
    for (const Case& c : cases) {
        Edit edit;
        edit.gains = {0.8, 0.5};
        edit.voice = {c.on, c.amount};
        const AudioMix mix = built(c.kinds, 10).mix(edit);
        ASSERT_EQ(mix.inputParameters.size(), c.volumes.size());
        for (std::size_t i = 0; i < c.volumes.size(); ++i)
            EXPECT_NEAR(volume(mix, i, 5), c.volumes[i], 1e-9) << c.kinds[i] << " " << c.amount;
    }
}

TEST(AudioMix, DipsAtTheEndsAndOverMutedPieces) {
    // A muted speed piece at rate 2 over source 2..4 s: finished 2..3 s.
    const AudioMix mix = built({"system"}, 10, {Speed{Uuid::random(), 2, 4, 2, true}}).mix(Edit{});
    struct Case {
        double t, v;
    };
    // A ramp lasts 0.03 s, so 0.015 s from an edge the level is 0.5. The speed piece saves one
    // second, so the track ends at 9 s.
    for (Case c : {Case{0, 0}, Case{0.015, 0.5}, Case{0.03, 1}, Case{1.985, 0.5}, Case{2.5, 0},
                   Case{3.015, 0.5}, Case{5, 1}, Case{8.985, 0.5}, Case{9, 0}})
        EXPECT_NEAR(volume(mix, 0, c.t), c.v, 1e-3) << c.t;

    // Two ramps of 0.03 s don't fit in 0.05 s, so the middle is silent. In 0.1 s they do, the last
    // running from 0.07 s to 0.1 s.
    EXPECT_EQ(volume(built({"mic"}, 0.05).mix(Edit{}), 0, 0.025), 0.0);
    const AudioMix shortMix = built({"mic"}, 0.1).mix(Edit{});
    EXPECT_NEAR(volume(shortMix, 0, 0.05), 1, 1e-9);
    EXPECT_NEAR(volume(shortMix, 0, 0.085), 0.5, 1e-3);
}

Edit withMusic(double volume, double fade) {
    Edit edit;
    Music music;
    music.file = "m.m4a";
    music.volume = volume;
    music.fade = fade;
    edit.music.emplace(music);
    return edit;
}

TEST(AudioMix, MusicFadesAreCappedAndNeverNegative) {
    // The 4 s fade is cut to half of the 6 s length, so the two ramps meet at 3 s.
    AudioMix mix = built({"music"}, 6).mix(withMusic(0.6, 4));
    EXPECT_NEAR(volume(mix, 0, 1.5), 0.3, 1e-9);
    EXPECT_NEAR(volume(mix, 0, 3), 0.6, 1e-9);
    EXPECT_NEAR(volume(mix, 0, 4.5), 0.3, 1e-9);

    mix = built({"music"}, 6).mix(withMusic(-1, -3)); // a hand-edited take
    for (double t : {0.0, 1.0, 5.99})
        EXPECT_EQ(volume(mix, 0, t), 0.0) << t;
    mix = built({"music"}, 6).mix(withMusic(0.7, -3));
    EXPECT_NEAR(volume(mix, 0, 0), 0.7, 1e-9); // no fade: the volume jumps in
    EXPECT_NEAR(volume(mix, 0, 6), 0, 1e-9);
}

TEST(AudioMix, SoundClipVolumesHoldFromEachClipsFinishedStart) {
    Edit edit;
    edit.cuts = {Cut{Uuid::random(), 1, 2}};
    // The later clip is listed first, so list order can't decide the curve. The cut moves its
    // start from 4 s to 3 s.
    edit.sounds = {SoundClip{Uuid::random(), "b.m4a", "", 4, 5, 0.2},
                   SoundClip{Uuid::random(), "a.m4a", "", 1.5, 3, 0.9}};
    Built b;
    b.audio = {{2, "sound"}};
    b.map = TimeMap(10, edit.cuts, {}, {}, 0, 0);
    const AudioMix mix = b.mix(edit);
    EXPECT_EQ(volume(mix, 0, 0.5), 1.0);
    EXPECT_NEAR(volume(mix, 0, 1.2), 0.9, 1e-6); // the clip in the cut starts at the cut
    EXPECT_NEAR(volume(mix, 0, 3.5), 0.2, 1e-6);
}

} // namespace
} // namespace velmo
