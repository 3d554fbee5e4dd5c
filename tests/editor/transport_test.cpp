// The preview's transport on the fake player and a fake clock: where play starts, speed
// segments, freeze holds, cards, scrubbing on the finished timeline and seeking.

#include "editor_fixture.h"
#include "support/take_fixture.h"

namespace velmo::test {
namespace {

// Plays, pauses and seeks an open take and checks the model's playhead against what the fake
// player does as the fake clock moves. Two states matter throughout: model->playing() stays true
// while a freeze or card holds the picture, whereas running() asks whether the player itself has a
// rate above zero. Times come in three kinds: source seconds in time() and seek(), player seconds
// with the cuts taken out, and finished seconds in outputTime() and seekOutput(), which also count
// freezes and cards. Calls such as seek() and play() act at once, and run() lets the loop and its
// ticks follow.
Cut cut(double start, double end) {
    return Cut{Uuid::random(), start, end};
}
// The default of 2 s is what the hold timings in the tests below count on.
Freeze freeze(double at, double duration = 2) {
    return Freeze{Uuid::random(), at, duration};
}

class Transport : public EditorTest {
protected:
    // Writes the edit to disk and opens it from there, so anything else the take needs, such as a
    // transcript, must be in its folder before this call.
    std::shared_ptr<EditorModel> openWith(Edit edit, double duration = 30) {
        return open(makeProject(dir / "take", testRecording(duration), std::move(edit)));
    }
    bool running() const { return player->rate() > 0; }
};

// The card rows bracket how close to the first kept time the playhead must be: with a cut from 0
// to 2, a start at 2.04 shows the card and one at 2.06 does not.
TEST_F(Transport, PlayStartsFromThePlayheadOutOfCutsAndShowsTheTitleCardAtTheStart) {
    struct Case {
        const char* name;
        std::vector<Cut> cuts;
        bool intro;
        double playhead;
        double start;
        bool card;
    };
    const Case cases[] = {
        {"inside", {}, false, 5, 5, false},
        {"near the end starts over", {}, false, 29.96, 0, false},
        {"over from the first kept time", {cut(0, 2)}, false, 30, 2, false},
        {"inside a cut", {cut(10, 12), cut(12, 14)}, false, 11, 12, false},
        {"title card at the first kept time", {cut(0, 2)}, true, 2.04, 2.04, true},
        {"just past it, no card", {cut(0, 2)}, true, 2.06, 2.06, false},
        {"starting over shows the card", {}, true, 30, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        Edit edit;
        edit.cuts = c.cuts;
        if (c.intro) edit.intro = Card{"Hello", "", 3};
        auto model = open(makeProject(folder / "take", testRecording(), edit));
        ASSERT_TRUE(model);
        model->seek(c.playhead); // no tick yet: a tick after a seek into a cut lands on its end
        model->play();
        EXPECT_TRUE(model->playing());
        EXPECT_NEAR(model->time(), c.start, 1e-9);
        run();
        EXPECT_EQ(model->cardShow().has_value(), c.card);
        EXPECT_EQ(running(), !c.card);
        if (!c.card) continue;
        EXPECT_TRUE(model->cardShow()->intro);
        EXPECT_FALSE(player->log().prerolls.empty()); // warmed up while the card shows
        // The card lasts 3 s: at 2.9 s the player still waits, and at 3.1 s the card is gone and
        // the player runs.
        run(2.9);
        EXPECT_FALSE(running());
        run(0.2);
        EXPECT_FALSE(model->cardShow());
        EXPECT_TRUE(running());
    }
}

TEST_F(Transport, SpeedSegmentsSetRateAndMuteTheFirstInListOrderWinning) {
    Edit edit;
    // The first two segments overlap from 5 to 8. At 7 the rate must be 2 with the sound muted,
    // from the first in the list, not 3 from the second.
    edit.speeds = {Speed{Uuid::random(), 5, 10, 2, true}, Speed{Uuid::random(), 5, 8, 3, false},
                   Speed{Uuid::random(), 20, 25, 0, false}};
    auto model = openWith(edit);
    ASSERT_TRUE(model);
    struct Case {
        double at;
        float rate;
        bool muted;
    };
    // A rate of 0 plays as slowly as the finished video does (0.1) rather than stalling.
    const Case cases[] = {
        {5, 2, true}, {7, 2, true}, {10, 1, false}, {4.99, 1, false}, {21, 0.1f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        model->pause();
        model->seek(c.at);
        run();
        model->play();
        run();
        EXPECT_FLOAT_EQ(player->rate(), c.rate);
        EXPECT_EQ(player->muted(), c.muted);
    }
    // During playback the ticks follow the segments.
    model->pause();
    model->seek(3);
    model->play();
    // Two seconds at normal speed reach 5, and the remaining half second at double speed ends near
    // 6, inside the first segment.
    run(2.5);
    EXPECT_FLOAT_EQ(player->rate(), 2);
    EXPECT_TRUE(player->muted());
}

TEST_F(Transport, AFreezeCrossedInPlaybackHoldsItsFrameOnceForItsDuration) {
    Edit edit;
    edit.freezes = {freeze(10), freeze(10, 5)}; // the second, at the same time, is not held
    auto model = openWith(edit);
    ASSERT_TRUE(model);
    model->seek(9);
    run();
    model->play();
    run(1.5); // crossed 10 after ~1 s
    EXPECT_TRUE(model->playing());
    EXPECT_FALSE(running());
    EXPECT_DOUBLE_EQ(model->time(), 10);
    run(1.4);
    // 2.9 s after play began, of which about 1.9 s was spent in the hold of 2 s.
    EXPECT_FALSE(running());
    run(0.2); // 2 s after the crossing
    EXPECT_TRUE(running());
    run(1);
    // About 4.1 s have passed, 1 s up to the freeze and 2 s held, which leaves some 1.1 s of play
    // after 10. Had the second freeze held for its 5 s, the time would still be 10.
    EXPECT_NEAR(model->time(), 11.08, 0.05);
    EXPECT_TRUE(running());
}

// Playback holds the freezes the finished video holds, where it holds them: playing across a cut
// is continuous, so a freeze at the cut's end holds, while one at its start or inside it is no
// part of the finished video.
TEST_F(Transport, PlaybackHoldsAFreezeWhereTheFinishedVideoDoes) {
    const struct Case {
        const char* name;
        double at;
        bool held;
    } cases[] = {
        {"at the cut's end", 2.98, true},
        {"at the cut's start", 0.98, false},
        {"inside the cut", 2.0, false},
        {"in the middle of what is kept", 4.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        Edit edit;
        edit.cuts = {cut(0.98, 2.98)};
        edit.freezes = {freeze(c.at)};
        const TimeMap finished = TimeMap::finished(30, edit);
        // In the finished map a freeze is a piece that takes up no source time, so its length
        // there is zero. This checks the table against the map before playback is compared with
        // it.
        const bool finishedHolds =
            std::any_of(finished.pieces().begin(), finished.pieces().end(),
                        [](const TimeMap::Piece& p) { return p.srcLen == 0; });
        EXPECT_EQ(finishedHolds, c.held);
        auto model = open(makeProject(folder / "take", testRecording(), edit));
        ASSERT_TRUE(model);
        // Starting before the cut makes playback cross it, and the freeze in each row, in one go.
        model->seek(0.5);
        run();
        model->play();
        double heldFor = 0;
        std::optional<double> heldAt;
        for (int i = 0; i < 60; ++i) {
            run(0.1);
            // Playing with the player stopped can only be a freeze here, as this edit has no
            // cards. Sampling every 0.1 s is why the held time is compared with a tolerance.
            if (model->playing() && !running()) {
                heldFor += 0.1;
                heldAt = model->time();
            }
        }
        EXPECT_NEAR(heldFor, c.held ? 2 : 0, 0.15);
        if (c.held) {
            EXPECT_EQ(heldAt, c.at);
        }
        EXPECT_TRUE(running());
        // From 0.5, six seconds pass and the cut skips 2 s of source; a hold uses up 2 s of the
        // six. That gives 6.5 with a hold and 8.5 without.
        EXPECT_NEAR(model->time(), 0.5 + 6 + 2 - (c.held ? 2 : 0), 0.1);
    }
}

TEST_F(Transport, JumpingOverAFreezeOrSeekingDuringItsHoldPlaysOn) {
    Edit edit;
    edit.freezes = {freeze(10), freeze(15)};
    auto model = openWith(edit);
    ASSERT_TRUE(model);
    model->seek(9);
    model->play();
    run(0.5);
    // A freeze holds only when playback itself runs across it, so jumping from 9.5 to 11 must not
    // trigger the one at 10.
    model->seek(11); // over the freeze at 10 while playing
    run(0.5);
    EXPECT_TRUE(running());
    EXPECT_NEAR(model->time(), 11.5, 0.05);

    // From 11.5 the freeze at 15 is reached after 3.5 s, so the seek below comes 0.3 s into its
    // hold and must end it.
    run(3.8); // held at 15
    EXPECT_DOUBLE_EQ(model->time(), 15);
    EXPECT_FALSE(running());
    model->seek(20);
    run(0.1);
    EXPECT_TRUE(model->playing());
    EXPECT_TRUE(running());
    EXPECT_GT(model->time(), 20);
}

TEST_F(Transport, TheEndShowsTheEndCardThenStops) {
    for (bool outro : {false, true}) {
        SCOPED_TRACE(outro);
        test::TempDir folder;
        Edit edit;
        if (outro) edit.style.outro = Card{"Bye", "", 2};
        auto model = open(makeProject(folder / "take", testRecording(5), edit));
        ASSERT_TRUE(model);
        model->seek(4);
        model->play();
        // The take ends after 1 s. With an end card the model counts as playing for 2 s more, and
        // the next run goes just past that, to 3.1 s.
        run(1.1);
        EXPECT_EQ(model->playing(), outro);
        EXPECT_EQ(model->cardShow().has_value(), outro);
        run(2);
        EXPECT_FALSE(model->playing());
        EXPECT_FALSE(model->cardShow());
        EXPECT_FALSE(running());
    }
}

TEST_F(Transport, PausingDuringTheTitleCardDropsItAndItsContinuation) {
    Edit edit;
    edit.intro = Card{"Hello", "", 3};
    auto model = openWith(edit);
    ASSERT_TRUE(model);
    model->play();
    run(1);
    ASSERT_TRUE(model->cardShow());
    model->pause();
    EXPECT_FALSE(model->cardShow());
    // Longer than the whole 3 s card, so a start of the player left pending by the pause would
    // show up here.
    run(5);
    EXPECT_FALSE(model->playing());
    EXPECT_FALSE(running());
    EXPECT_DOUBLE_EQ(model->time(), 0);
}

TEST_F(Transport, ScrubbingIntoAHoldFreezesItAndPlayResumesTheRest) {
    struct Case {
        const char* name;
        double scrub;      // finished seconds
        bool card;         // a card shows frozen
        double pausedAt;   // seconds of it shown
        double rest;       // seconds the resumed hold lasts
        bool playsOn;      // after the hold: playing, else stopped at the end
        double resumeFrom; // source time after the hold
    };
    // One edit with both cards and a freeze, so that each kind of hold can be scrubbed into. The
    // pause point and the rest add up to its length: 1.2 s into the 3 s title leaves 1.8 s.
    Edit edit;
    edit.intro = Card{"Hi", "", 3};
    edit.style.outro = Card{"Bye", "", 2};
    edit.freezes = {freeze(10)};
    // Finished timeline: title 0–3, 0…10 at 3–13, freeze 13–15, 10…30 at 15–35, end card 35–37.
    const Case cases[] = {
        {"title card", 1.2, true, 1.2, 1.8, true, 0},
        {"freeze", 14, false, 0, 1, true, 10},
        {"end card", 36, true, 1, 1, false, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        auto model = open(makeProject(folder / "take", testRecording(), edit));
        ASSERT_TRUE(model);
        model->seekOutput(c.scrub);
        run();
        EXPECT_DOUBLE_EQ(model->outputTime(), c.scrub);
        EXPECT_NEAR(model->time(), c.resumeFrom, 0.05); // the end card holds the last frame
        ASSERT_EQ(model->cardShow().has_value(), c.card);
        if (c.card) {
            // The fallback of -1 makes a card that is not frozen fail the comparison instead of
            // reading an empty value.
            EXPECT_DOUBLE_EQ(model->cardShow()->pausedAt.value_or(-1), c.pausedAt);
        }
        model->play();
        run();
        EXPECT_TRUE(model->playing());
        EXPECT_FALSE(running());
        if (c.card) {
            EXPECT_FALSE(model->cardShow()->pausedAt);
            // The start is set back by the part already shown, so a card resumed at 1.2 s counts
            // on from there instead of beginning again.
            EXPECT_EQ(model->cardShow()->started, clock.now() - fromSeconds(c.pausedAt));
        }
        // The hold must still be on 0.05 s before its rest is over and gone 0.05 s after.
        run(c.rest - 0.05);
        EXPECT_FALSE(running());
        run(0.1);
        EXPECT_FALSE(model->cardShow());
        EXPECT_EQ(model->playing(), c.playsOn);
        EXPECT_EQ(running(), c.playsOn);
        EXPECT_NEAR(model->time(), c.resumeFrom, 0.1);
    }
}

TEST_F(Transport, SeeksAndScrubsStayOnTheTimelines) {
    Edit edit;
    edit.cuts = {cut(10, 20)};
    auto model = openWith(edit);
    ASSERT_TRUE(model);
    // Times outside the take are clamped to it, and a value that is not a number goes to 0. A time
    // inside the cut stays as asked, since no tick has run yet.
    const std::pair<double, double> seeks[] = {{-3, 0}, {45, 30}, {NAN, 0}, {12, 12}};
    for (auto [to, at] : seeks) {
        model->seek(to);
        EXPECT_DOUBLE_EQ(model->time(), at) << to;
    }
    model->seek(25);
    run();
    EXPECT_DOUBLE_EQ(player->log().seeks.back(), 15); // player time skips the cut
    EXPECT_DOUBLE_EQ(model->outputTime(), 15);

    model->seekOutput(100);
    // The cut leaves 20 s of finished video. A scrub beyond it stops just short of the end, which
    // in source time is the same small step before 30.
    EXPECT_DOUBLE_EQ(model->outputTime(), 20 - 1.0 / 600);
    EXPECT_NEAR(model->time(), 30 - 1.0 / 600, 1e-9);
    model->seekOutput(-1);
    EXPECT_DOUBLE_EQ(model->outputTime(), 0);
    EXPECT_FALSE(model->cardShow());
}

TEST_F(Transport, ATakeCutAwayWholeShowsNoCard) {
    Edit edit;
    edit.cuts = {cut(0, 30)};
    edit.intro = Card{"Hi", "", 3};
    edit.style.outro = Card{"Bye", "", 2};
    auto model = openWith(edit);
    ASSERT_TRUE(model);
    // With nothing kept the finished timeline is empty, so every scrub lands on 0. At 1.0 the 3 s
    // title card would show if the cards still counted.
    for (double scrub : {0.0, 1.0, -1.0}) {
        model->seekOutput(scrub);
        run();
        EXPECT_FALSE(model->cardShow()) << scrub;
        EXPECT_DOUBLE_EQ(model->outputTime(), 0);
    }
    model->play();
    run();
    EXPECT_FALSE(model->cardShow());
    // Time enough for either card to appear, and for a model still playing to be noticed.
    run(5);
    EXPECT_FALSE(model->cardShow());
    EXPECT_FALSE(model->playing());
}

TEST_F(Transport, WordsInCutsAndPlayheadNotices) {
    // Each word has a start t and a length d. A word counts as cut when its midpoint, t plus half
    // of d, lies in a cut, with both ends of the cut included.
    test::writeText(
        dir / "take/transcript.json",
        R"({"locale":"en-US","words":[{"t":1,"d":1,"text":"a"},{"t":4,"d":2,"text":"b"},)"
        R"({"t":7,"d":1,"text":"c"}]})");
    Edit edit;
    edit.cuts = {cut(1.5, 3), cut(6, 7)};
    auto model = openWith(edit);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->words().size(), 3u);
    EXPECT_TRUE(model->isCut(0));  // midpoint 1.5 on the cut's start
    EXPECT_FALSE(model->isCut(1)); // midpoint 5
    EXPECT_FALSE(model->isCut(2)); // midpoint 7.5
    EXPECT_FALSE(model->isCut(3)); // out of range
    // Moves the second cut's end from 7 to 7.5, exactly the midpoint of the word that runs from 7
    // to 8.
    model->commit([](Edit& e) { e.cuts[1].end = 7.5; });
    EXPECT_TRUE(model->isCut(2)); // on the end
    run(0.3);                     // the rebuild for the new cut

    int modelNotices = 0, clockNotices = 0;
    auto s1 = model->observe([&](EditorModel::Field f) {
        if (f == EditorModel::Field::time) ++modelNotices;
    });
    auto s2 = model->clock().observe([&](double) { ++clockNotices; });
    // Setting the time by hand tells both kinds of observer once.
    model->setTime(3);
    EXPECT_EQ(modelNotices, 1);
    EXPECT_EQ(clockNotices, 1);
    model->play();
    run(1);
    // During playback only the clock's observers hear of the moving playhead, at least 25 times in
    // this second. The model's own time notice stays at one, so whoever must follow playback has
    // to observe the clock.
    EXPECT_GE(clockNotices, 25);
    EXPECT_EQ(modelNotices, 1);
}

} // namespace
} // namespace velmo::test
