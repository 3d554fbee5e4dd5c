// Keeping the preview in step with the live edit.

#include "editor_fixture.h"

namespace velmo::test {
namespace {

// Commits changes to an open take and checks which parts of the preview follow, and when: the edit
// in the model's box, the audio mix, the redraw of the paused frame, and a new player item built
// after a short delay. The fake player logs what it is given, and the fake builder counts builds
// and can be made to fail or hold them, so the tests compare logs and counts. A test opens the
// base edit, commits, then moves the fake clock with run(). Opening makes the first build, so
// build counts start from one.
class PreviewSync : public EditorTest {
protected:
    // An edit with music and one sound clip, so that changes to both can be told apart.
    static Edit baseEdit() {
        Edit e;
        e.music = Music{"music.m4a", "Bed", 0.25, 1.5};
        SoundClip clip;
        clip.file = "audio-1.m4a";
        clip.title = "Ding";
        clip.start = 4;
        clip.end = 5;
        e.sounds.push_back(clip);
        return e;
    }
    std::shared_ptr<EditorModel> openBase() {
        return open(makeProject(dir / "take", testRecording(), baseEdit()));
    }
};

// Gains, volumes and titles need only a new mix. Changing which audio file plays, or when, needs a
// rebuilt item as well, while a zoom, speed or padding needs neither.
TEST_F(PreviewSync, EachChangeRenewsWhatItTouches) {
    struct Row {
        const char* name;
        std::function<void(Edit&)> change;
        bool mix;
        bool rebuild;
    };
    const Row rows[] = {
        {"gains", [](Edit& e) { e.gains.system = 0.5; }, true, false},
        {"voice amount", [](Edit& e) { e.voice.amount = 0.3; }, true, false},
        {"music volume", [](Edit& e) { e.music->volume = 0.8; }, true, false},
        {"music title", [](Edit& e) { e.music->title = "Other"; }, true, false},
        {"music file", [](Edit& e) { e.music->file = "music2.m4a"; }, true, true},
        {"music removed", [](Edit& e) { e.music.reset(); }, true, true},
        {"clip title", [](Edit& e) { e.sounds[0].title = "Dong"; }, true, false},
        {"clip volume", [](Edit& e) { e.sounds[0].volume = 0.4; }, true, false},
        {"clip moved", [](Edit& e) { e.sounds[0].start = 6, e.sounds[0].end = 7; }, true, true},
        {"clip added", [](Edit& e) { e.sounds.push_back(e.sounds[0]); }, true, true},
        {"cut",
         [](Edit& e) {
             e.cuts.push_back(Cut{Uuid::random(), 10, 12});
         },
         false, true},
        {"smooth cuts, dip", [](Edit& e) { e.style.smoothCuts = true; }, false, false},
        {"smooth cuts, crossfade",
         [](Edit& e) {
             // The same switch as in the dip row above, which needs no build; together with
             // crossfade it does.
             e.style.smoothCuts = true;
             e.style.cutStyle = CutStyle::crossfade;
         },
         false, true},
        {"cut length, smooth off", [](Edit& e) { e.style.cutLength = 0.5; }, false, true},
        {"sync", [](Edit& e) { e.sync.mic = 0.1; }, false, true},
        {"zoom", [](Edit& e) { e.zooms.push_back(Zoom{}); }, false, false},
        {"speed",
         [](Edit& e) {
             e.speeds.push_back(Speed{Uuid::random(), 1, 2, 2, false});
         },
         false, false},
        {"padding", [](Edit& e) { e.style.padding = 0.2; }, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir folder;
        // A fresh take for each row, so that every change is measured against the base edit and
        // not against the rows before it.
        auto model = open(makeProject(folder / "take", testRecording(), baseEdit()));
        ASSERT_TRUE(model);
        player->clearLog();
        int builds = builder->builds;
        model->commit(row.change);
        // Checked before the loop runs again: the box and the mix must be up to date when commit
        // returns.
        EXPECT_EQ(model->box()->get().edit, model->edit());
        EXPECT_EQ(player->log().mixes, row.mix ? 1 : 0);
        // The rebuild waits about a quarter of a second after the commit: nothing has been built
        // at 0.24 s, and by 0.26 s the build is done and its item is with the player.
        run(0.24);
        EXPECT_EQ(builder->builds, builds);
        run(0.02);
        EXPECT_EQ(builder->builds, builds + (row.rebuild ? 1 : 0));
        EXPECT_EQ(player->log().items, row.rebuild ? 1 : 0);
    }
}

TEST_F(PreviewSync, RedrawsThePausedFrameOncePerEventAndNeverWhilePlaying) {
    auto model = openBase();
    ASSERT_TRUE(model);
    player->clearLog();
    // Ten commits with no turn of the loop between them count as one event, so they share one
    // redraw and one new video setup.
    for (int i = 0; i < 10; ++i)
        model->commit([&](Edit& e) { e.style.radius = i; });
    run();
    EXPECT_EQ(player->log().redraws, 1);
    EXPECT_EQ(player->log().videos, 1);
    EXPECT_TRUE(player->log().seeks.empty());

    model->play();
    run(0.5);
    player->clearLog();
    // While playing, even a visible change such as a zoom must cause neither a redraw nor a new
    // video setup.
    model->commit([](Edit& e) { e.zooms.push_back(Zoom{}); });
    run(0.1);
    EXPECT_EQ(player->log().redraws, 0);
    EXPECT_EQ(player->log().videos, 0);

    // A new aspect while playing: the new render size, still no redraw.
    model->commit([](Edit& e) { e.style.aspect = Aspect::square; });
    run(0.1);
    EXPECT_EQ(player->log().redraws, 0);
    EXPECT_EQ(player->item().video.renderSize, (Size{1080, 1080}));
    EXPECT_TRUE(model->box()->get().live);

    // Stopping redraws the paused frame with the compositor's slow path.
    model->pause();
    run();
    EXPECT_EQ(player->log().redraws, 1);
    EXPECT_FALSE(model->box()->get().live);
}

TEST_F(PreviewSync, ARebuildWhilePlayingKeepsThePlayheadAndPlaysOn) {
    auto model = openBase();
    ASSERT_TRUE(model);
    model->play();
    run(2);
    double before = model->time();
    // The cut lies well ahead of the playhead, so the rebuild must not shift the current time:
    // after 0.3 s of play it reads 0.3 s more.
    model->commit([](Edit& e) { e.cuts.push_back(Cut{Uuid::random(), 20, 22}); });
    run(0.3);
    EXPECT_EQ(builder->builds, 2);
    EXPECT_TRUE(model->playing());
    EXPECT_GT(player->rate(), 0);
    EXPECT_NEAR(model->time(), before + 0.3, 0.05);
    ASSERT_TRUE(model->built().map);
    // The kept parts before 20 and after 22. The box must hold the same map as the build, or the
    // two would disagree about where the cut is.
    EXPECT_EQ(model->built().map->pieces().size(), 2u);
    EXPECT_EQ(model->box()->get().map, model->built().map);
}

TEST_F(PreviewSync, AFailedRebuildKeepsTheOldPreviewSilently) {
    auto model = openBase();
    ASSERT_TRUE(model);
    player->clearLog();
    builder->failWith = "The screen recording has no video.";
    model->commit([](Edit& e) { e.cuts.push_back(Cut{Uuid::random(), 1, 3}); });
    run(0.5);
    EXPECT_EQ(player->log().items, 0);
    // One piece is the uncut map from opening; a successful build with the cut from 1 to 3 would
    // have given two.
    EXPECT_EQ(model->built().map->pieces().size(), 1u);
    EXPECT_FALSE(model->saveError());
    EXPECT_EQ(model->project().edit().cuts.size(), 1u); // the take's edit in memory moved on
}

TEST_F(PreviewSync, AnOlderBuildFinishingLastNeverReplacesANewerOne) {
    auto model = openBase();
    ASSERT_TRUE(model);
    // From here builds stop in the builder until released by number, which lets the test finish
    // them in the wrong order.
    builder->hold();
    model->commit([](Edit& e) { e.cuts.push_back(Cut{Uuid::random(), 1, 3}); });
    clock.advance(0.3);
    run();
    // Build 2 must have reached the builder before the next commit, so that two builds really are
    // under way at once.
    builder->awaitArrived(2); // the opening's build was the first
    model->commit([](Edit& e) { e.cuts.push_back(Cut{Uuid::random(), 10, 12}); });
    clock.advance(0.3);
    run();
    builder->awaitArrived(3);

    builder->release(3);
    // The newer edit has both cuts, which leaves 0 to 1, 3 to 10 and 12 to the end. Build 2 knows
    // only the first cut and has two pieces, so the count tells which build won.
    ASSERT_TRUE(loop.runUntil([&] { return model->built().map->pieces().size() == 3; }, 1));
    EXPECT_EQ(model->box()->get().map->pieces().size(), 3u);
    builder->release(2);
    run(0.01); // on the fake clock this waits for the worker's result
    EXPECT_EQ(builder->builds, 3);
    EXPECT_EQ(model->built().map->pieces().size(), 3u);
    EXPECT_EQ(model->box()->get().map->pieces().size(), 3u);
}

} // namespace
} // namespace velmo::test
