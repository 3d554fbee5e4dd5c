// The Media tab: the camera bubble and scenes, the sound desk on takes with 0, 1 and 2 recorded
// tracks, the music bed and the voice cleanup.

#include "inspector_fixture.h"
#include "platform/media/media_probe.h"
#include "render/layers/camera_bubble.h"
#include "support/media_fixture.h"
#include "support/speech_fixture.h"
#include "ui/inspector/choice_tile.h"
#include "ui/inspector/inspector_context.h"

#include <QFileDialog>
#include <QMenu>
#include <QProgressBar>
#include <QThread>
#include <QToolButton>
#include <future>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

// Drives the inspector's Media tab through its own widgets and compares the result in the model's
// edit with what the panel displays. A test opens a take with `show()` or, for a folder holding
// real audio, with `showTake()`, then finds controls by name and clicks them. Work that ends on
// another thread becomes visible only while the event loops turn, so such tests wait with
// `settle()` or `loop.runUntil()` before checking. Tests that open a second take destroy the
// window before the model the panel works on.
class InspectorMediaTest : public InspectorTest {
protected:
    // Opens a take folder with the real composition builder and voice cleanup.
    void showTake(const fs::path& folder) {
        // Resetting `build` is what selects the real composition builder; playback stays fake and
        // runs on the test's own loop and clock.
        EditorServices s = services();
        s.build = {};
        auto fake = std::make_unique<FakePreviewPlayback>(loop, clock);
        // Has to be read before the move below empties `fake`. From then on `player` is a borrowed
        // pointer that owns nothing.
        player = fake.get();
        auto [m, error] = openModel(loop, Project::load(folder), s, std::move(fake));
        // A gtest ASSERT needs a void function and leaves only this helper; the calling test goes
        // on to its next line.
        ASSERT_TRUE(m) << error;
        model = m;
        run();
        showPanel();
        panel->setTab(ui::mediaTab);
    }
    // Runs both event loops (Qt's and the model's) until `done`.
    bool settle(const std::function<bool()>& done, int seconds = 60) {
        // 200 rounds of 5 ms make one second, so the default 60 gives 12000 rounds. Time spent
        // inside the two loops comes on top, which makes `seconds` a minimum wait before giving
        // up, not an exact limit.
        for (int i = 0; i < seconds * 200; ++i) {
            QCoreApplication::processEvents();
            loop.runFor(0);
            if (done()) return true;
            QThread::msleep(5);
        }
        // One last look, because a worker may have finished during the final sleep.
        return done();
    }
    // Writes into "chosen", apart from the "take" folder, so the source file is never counted by
    // `audioCopies()`. The path comes back even if writing failed; the EXPECT records that
    // failure.
    fs::path toneFile(const std::string& name, double seconds) {
        fs::path path = dir / "chosen" / name;
        EXPECT_TRUE(writeToneFile(path, seconds));
        return path;
    }
    void chooseTrack(const QString& title) {
        auto* library = find<QToolButton>("Music Library");
        ASSERT_TRUE(shown(library));
        // Triggers the menu action directly, without popping the menu up. The title has to match
        // the whole text, such as "Drift · Calm"; the first match ends the helper, and falling out
        // of the loop fails the test.
        for (QAction* a : library->menu()->actions())
            if (a->text() == title) return a->trigger();
        FAIL() << "no track " << title.toStdString();
    }
    std::vector<std::string> audioCopies() {
        std::vector<std::string> out;
        // Copies are recognised by the "audio-" prefix alone, so a file no edit refers to any
        // longer still counts.
        for (const std::string& name : namesIn(dir / "take"))
            if (name.starts_with("audio-")) out.push_back(name);
        return out;
    }
};

TEST_F(InspectorMediaTest, AudioRowsFollowTheTakesRecordedTracks) {
    if (!haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        VoiceTakeSpec spec;
        std::vector<QString> gains; // the volume rows shown
        std::vector<QString> syncs;
        bool cleanup;
    };
    // The lists are compared in order as well as content. With two labelled tracks the volume rows
    // put system audio first, while the sync rows put the microphone first. A single unlabelled
    // track is called "Audio" in both.
    const std::vector<Case> cases = {
        {"no sound", {.tracks = {}, .duration = 2}, {}, {}, false},
        {"one unlabelled track", {.tracks = {{}}, .duration = 2}, {"Audio"}, {"Audio"}, true},
        {"system and microphone",
         {.tracks = {{}, {}}, .labels = std::vector<std::string>{"system", "mic"}, .duration = 2},
         {"System audio", "Microphone"},
         {"Microphone", "System audio"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        model.reset();
        const fs::path folder = dir / c.name;
        makeVoiceTake(folder, c.spec);
        showTake(folder);
        // An empty `gains` list doubles as the mark of a take without sound, here and for the Sync
        // button below.
        EXPECT_EQ(showsText("No audio in this take."), c.gains.empty());
        EXPECT_TRUE(shown(find<QToolButton>("Music Library")));
        auto* sync = find<QToolButton>("Sync");
        EXPECT_EQ(shown(sync), !c.gains.empty()) << "no camera: Sync only with sound";
        // Must come before the sliders are collected: the loop below skips hidden ones, so closed
        // sync rows would leave `syncs` empty.
        if (shown(sync)) sync->click();
        // Volume rows read in per cent, sync sliders in milliseconds.
        std::vector<QString> gains, syncs;
        // A slider counts only if it is visible and sits directly inside a `ValueSlider`. The
        // readout's ending then sorts it: one ending in " ms" goes to `syncs`, anything else, such
        // as "150%", to `gains`.
        for (QSlider* s : panel->page(ui::mediaTab)->findChildren<QSlider*>()) {
            auto* v = dynamic_cast<ui::ValueSlider*>(s->parentWidget());
            if (!shown(s) || !v) continue;
            (v->readout().endsWith(" ms") ? syncs : gains).push_back(s->accessibleName());
        }
        EXPECT_EQ(syncs, c.syncs);
        EXPECT_EQ(gains, c.gains);
        EXPECT_EQ(showsText("Voice cleanup"), c.cleanup);
        EXPECT_EQ(shown(find<QPushButton>("Clean Up Voice")), c.cleanup);
    }
}

TEST_F(InspectorMediaTest, MuteSetsSilenceAndUnmuteFullVolume) {
    Edit e;
    // Starts above full volume so that unmuting can be told apart from restoring: 1.5 reads as
    // 150%, mute writes 0, and the second click writes 1, not 1.5.
    e.gains.system = 1.5;
    show(e);
    panel->setTab(ui::mediaTab);
    EXPECT_EQ(slider("System audio")->readout(), "150%");
    auto* mute = find<QToolButton>("Mute System audio");
    ASSERT_TRUE(shown(mute));
    EXPECT_EQ(mute->toolTip(), "Mute");
    mute->click();
    EXPECT_EQ(model->edit().gains.system, 0);
    // The button is the same object with a new accessible name, so the test keeps the pointer; a
    // fresh search for "Mute System audio" would no longer match it.
    EXPECT_EQ(mute->accessibleName(), "Unmute System audio");
    mute->click();
    EXPECT_EQ(model->edit().gains.system, 1);
    // The other track's gain must stay untouched by both clicks.
    EXPECT_EQ(model->edit().gains.mic, 1);
    checkEveryControl("Media");
}

TEST_F(InspectorMediaTest, CameraBubbleAndScenes) {
    Edit e;
    CamScene scene;
    // Chosen off the tenth to check the rounding in the heading: 3.04 seconds reads as "0:03.0".
    scene.start = 3.04;
    scene.end = 8;
    scene.layout = CamLayout::fullscreen;
    e.scenes.push_back(scene);
    e.style.cam.blurBackground = true;
    Recording none = recording();
    show(e, none);
    model->setSelection(EditorSelection{TimelineLane::scene, scene.id});
    QCoreApplication::processEvents();
    // No `setTab()` call comes before this; selecting a scene has to bring the Media tab forward
    // by itself.
    ASSERT_EQ(panel->tab(), ui::mediaTab);
    EXPECT_TRUE(showsText("No camera in this take."));
    EXPECT_FALSE(showsText("Scene 0:03.0 – 0:08.0"));
    EXPECT_FALSE(shown(find<QCheckBox>("Show camera")));

    window.reset();
    model.reset();
    // Clears the first take's folder so that the recording with a camera starts from an empty one.
    std::filesystem::remove_all(dir / "take");
    Recording withCamera = recording();
    withCamera.hasCamera = true;
    show(e, withCamera);
    model->setSelection(EditorSelection{TimelineLane::scene, scene.id});
    QCoreApplication::processEvents();
    EXPECT_FALSE(showsText("No camera in this take."));
    EXPECT_TRUE(showsText("Scene 0:03.0 – 0:08.0"));
    pick("Scene layout", 4);
    EXPECT_EQ(model->edit().scenes[0].layout, CamLayout::hidden);
    // The layout picked for a scene belongs to that scene only; the take's general camera layout
    // remains a bubble.
    EXPECT_EQ(model->edit().style.cam.layout, CamLayout::bubble);
    EXPECT_EQ(slider("Size")->readout(), "22%");

    // Without a person finder the background switches keep their values but are off limits.
    if (!PersonMasks::possible()) {
        EXPECT_FALSE(find<QCheckBox>("Blur background")->isEnabled());
        EXPECT_TRUE(find<QCheckBox>("Blur background")->isChecked());
        EXPECT_TRUE(showsText("Background removal isn't available on this computer."));
    }

    // A dragged bubble lights no corner; pressing the current one puts it back, in one step.
    model->commit([](Edit& x) { x.style.cam.spot = Point{0.3, 0.4}; });
    QCoreApplication::processEvents();
    auto* corner = find<ui::ChoiceTile>("Bottom right");
    EXPECT_FALSE(corner->chosen());
    // Counted after the drag was committed, so the one extra step below belongs to the click
    // alone.
    const std::size_t h = steps();
    corner->click();
    EXPECT_EQ(steps(), h + 1);
    // Choosing a corner clears the free position instead of storing the corner's coordinates in
    // it.
    EXPECT_FALSE(model->edit().style.cam.spot);
    EXPECT_TRUE(corner->chosen());

    // Show camera off leaves every other control editable.
    find<QCheckBox>("Show camera")->click();
    EXPECT_TRUE(find<QCheckBox>("Mirror")->isEnabled());
    EXPECT_TRUE(shown(slider("Size")));
    // Acts on the scene selected further up, which is still the current selection.
    find<QPushButton>("Delete")->click();
    EXPECT_TRUE(model->edit().scenes.empty());
}

TEST_F(InspectorMediaTest, MusicBedFromTheLibraryOrAFile) {
    if (!haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // Atomic because the track is made on a worker thread while the test reads the count.
    std::atomic<int> renders{0};
    const fs::path cache = dir / "cache";
    // Puts a counter around the real encoder and uses a cache inside the test's folder. The
    // callback runs only when a track has to be rendered, so `renders` shows whether the cache was
    // used.
    musicFile = [&](const MusicLibrary::Track& track) {
        return MusicLibrary::file(track, cache, [&](const fs::path& path, const AudioData& audio) {
            ++renders;
            MusicLibrary::encodeAac(path, audio);
        });
    };
    show();
    panel->setTab(ui::mediaTab);
    EXPECT_FALSE(showsText("Music"));
    const std::size_t h = steps();
    chooseTrack("Drift · Calm");
    ASSERT_TRUE(settle([&] { return model->edit().music.has_value(); }));
    EXPECT_EQ(model->edit().music->title, "Drift");
    EXPECT_EQ(steps(), h + 1);
    EXPECT_TRUE(showsText("Music"));
    EXPECT_TRUE(showsText("Drift"));
    EXPECT_EQ(slider("Volume")->readout(), "25%");
    EXPECT_EQ(slider("Fade in and out")->readout(), "1.5 s");
    model->undo();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->edit().music);
    EXPECT_TRUE(shown(find<QToolButton>("Music Library")));

    // Again: the rendered track is reused, the take gets a second copy.
    chooseTrack("Drift · Calm");
    ASSERT_TRUE(settle([&] { return model->edit().music.has_value(); }));
    EXPECT_EQ(renders, 1);
    // Undo removed the first bed from the edit but left its copied file in the take, so the second
    // pick brings the count to 2.
    EXPECT_EQ(audioCopies().size(), 2u);

    // Remove, then undo: the same bed, its file still there.
    const Music bed = *model->edit().music;
    find<QPushButton>("Remove")->click();
    EXPECT_FALSE(model->edit().music);
    model->undo();
    EXPECT_EQ(model->edit().music, bed);
    EXPECT_TRUE(fs::exists(dir / "take" / bed.file));

    // The user's own file, then one without sound: a beep and no change.
    model->commit([](Edit& x) { x.music.reset(); });
    QCoreApplication::processEvents();
    // Sets the answer the file chooser will give, so no dialog has to be operated. The title is
    // the file name without its extension: "Intro Theme.mp3" becomes "Intro Theme".
    nextAudio = toneFile("Intro Theme.mp3", 1);
    find<QPushButton>("Your Own…")->click();
    ASSERT_TRUE(settle([&] { return model->edit().music.has_value(); }));
    EXPECT_EQ(model->edit().music->title, "Intro Theme");
    EXPECT_TRUE(model->edit().music->file.ends_with(".mp3"));
    model->commit([](Edit& x) { x.music.reset(); });
    QCoreApplication::processEvents();
    nextAudio = writePicture(dir / "chosen" / "not-sound.png");
    const int beeps = panelBeeps;
    find<QPushButton>("Your Own…")->click();
    // Waits for the beep because a refused file changes nothing in the edit that could be waited
    // for.
    ASSERT_TRUE(settle([&] { return panelBeeps == beeps + 1; }));
    EXPECT_FALSE(model->edit().music);
}

// The music bed's file chooser says what it is for; the transport's sound chooser has a title of
// its own.
TEST_F(InspectorMediaTest, TheMusicFileChooserIsTitledForMusic) {
    show();
    ui::InspectorContext context(model, ui::InspectorServices{settings, dir / "app"});
    QWidget over;
    // Two layers tell two things apart: the outer optional says the callback ran, the inner one
    // whether a file was chosen. Cancelling must give a filled outer and an empty inner one.
    std::optional<std::optional<fs::path>> answer;
    context.chooseAudio(&over, [&](std::optional<fs::path> file) { answer = file; });
    // The dialog can be found here because `chooseAudio()` returns while it is still open; the
    // answer arrives later through the callback.
    auto* dialog = over.findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Your Own Music");
    dialog->reject();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

TEST_F(InspectorMediaTest, AMusicPickThatEndsLateNeverReachesAnotherOrAGoneTake) {
    if (!haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path track = toneFile("Drift.m4a", 1);
    std::promise<void> release;
    // A shared future can be copied, which a lambda stored in a `std::function` needs; a plain
    // `std::future` can only be moved.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> asked{false};
    musicFile = [&, released](const MusicLibrary::Track&) {
        // Set before blocking, so the test knows the pick is under way and held up when it closes
        // the editor.
        asked = true;
        released.wait();
        return track;
    };
    show();
    panel->setTab(ui::mediaTab);
    chooseTrack("Drift · Calm");
    ASSERT_TRUE(settle([&] { return asked.load(); }));

    // The editor closes and another take opens before the track is ready.
    window.reset();
    model.reset();
    fs::create_directories(dir / "other");
    model = open(makeProject(dir / "other", recording()));
    showPanel();
    release.set_value();
    // First the worker has to end, then the loops must turn: the predicate below is never true, so
    // `settle()` simply runs for its full second and gives a late result every chance to arrive
    // before the checks.
    QThreadPool::globalInstance()->waitForDone();
    settle([] { return false; }, 1);
    EXPECT_FALSE(model->edit().music);
    // Index 0 shows that the new take received no edit at all, not even one that was later taken
    // back.
    EXPECT_EQ(model->historyIndex(), 0u);
    EXPECT_EQ(panelBeeps, 0);
}

TEST_F(InspectorMediaTest, CleanupStatesAndCancelThenAgainGivesOneGoodFile) {
    const auto go = speechSample("goforward.raw");
    if (!go || !haveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg and pocketsphinx-testdata";
    const fs::path folder = dir / "voice";
    // The first track holds only noise; the second carries speech that begins after half a second,
    // over fainter noise. The labels make that second one the microphone.
    makeVoiceTake(
        folder, {.tracks = {{.whiteNoise = 0.1}, {.speech = go, .delay = 0.5, .whiteNoise = 0.02}},
                 .labels = std::vector<std::string>{"system", "mic"},
                 .duration = 4});
    showTake(folder);
    auto* clean = find<QPushButton>("Clean Up Voice");
    ASSERT_TRUE(shown(clean));
    clean->click();
    EXPECT_TRUE(shown(find<QProgressBar>("Voice cleanup progress")));
    EXPECT_TRUE(shown(find<QPushButton>("Cancel")));
    EXPECT_FALSE(shown(clean));
    // Cancels without turning the loops in between, so the first run is stopped right after its
    // start and the second follows at once.
    find<QPushButton>("Cancel")->click();
    EXPECT_TRUE(shown(clean)) << "cancel goes back at once";
    EXPECT_FALSE(showsText("Voice cleanup didn't finish: "));
    clean->click();
    ASSERT_TRUE(loop.runUntil([&] { return !model->cleaning(); }, 120));
    run(1);
    QCoreApplication::processEvents();

    // Cleaned: the switch is on, the amount at its stored value, the note says what was done.
    EXPECT_TRUE(model->edit().voice.on);
    EXPECT_TRUE(find<QCheckBox>("Clean voice")->isChecked());
    EXPECT_EQ(slider("Amount")->readout(), "100%");
    auto* note = find<QLabel>("Voice cleanup note");
    ASSERT_TRUE(shown(note));
    EXPECT_TRUE(note->text().contains("of audio processed in")) << note->text().toStdString();
    EXPECT_TRUE(note->text().contains("on this computer"));
    EXPECT_FALSE(model->cleanupFailed());
    std::vector<std::string> cleaned;
    // Dot files are gathered too, so a hidden leftover of the cancelled run would break the exact
    // comparison below, just as a second voice file would.
    for (const std::string& name : namesIn(folder))
        if (name.find("voice") != std::string::npos || name.starts_with("."))
            cleaned.push_back(name);
    EXPECT_EQ(cleaned, (std::vector<std::string>{"voice-clean.m4a"}));
    EXPECT_EQ(probeMedia(folder / "voice-clean.m4a").audioTracks().size(), 1u);

    model->undo();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->edit().voice.on);
    EXPECT_FALSE(shown(slider("Amount")));
    // After undo the panel offers another run under a different name, not the first-time button.
    EXPECT_TRUE(shown(find<QPushButton>("Process Again")));
}

TEST_F(InspectorMediaTest, AFailedCleanupShowsItsNoteInRed) {
    show();
    panel->setTab(ui::mediaTab);
    find<QPushButton>("Clean Up Voice")->click();
    // This only waits for the run to end, which a failure does as well; the note's text is what
    // tells the outcome.
    ASSERT_TRUE(loop.runUntil([&] { return !model->cleaning(); }, 60));
    auto* note = find<QLabel>("Voice cleanup note");
    ASSERT_TRUE(shown(note));
    EXPECT_TRUE(note->text().startsWith("Voice cleanup didn't finish: "));
    EXPECT_EQ(note->palette().color(QPalette::WindowText), QColor(220, 53, 69));
    EXPECT_TRUE(shown(find<QPushButton>("Clean Up Voice")));
}

// Pictures of the Motion, Draw, Text and Media tabs in their states, in both appearances.
TEST_F(InspectorMediaTest, Shots) {
    if (!shotsFolder()) GTEST_SKIP() << "VELMO_UI_SHOTS is not set";
    for (auto appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        // Applied before the window is rebuilt, so its widgets are created under the appearance
        // being pictured.
        ui::Theme::apply(uiApp(), appearance);
        const std::string suffix = appearance == ui::Appearance::light ? "-light" : "-dark";
        Edit e;
        Zoom z;
        z.start = 10;
        z.end = 14;
        z.scale = 2;
        z.pinned = Point{0.4, 0.5};
        e.zooms.push_back(z);
        Speed sp;
        sp.start = 3;
        sp.end = 6;
        sp.rate = 2;
        e.speeds.push_back(sp);
        Freeze f;
        f.at = 20;
        e.freezes.push_back(f);
        e.style.smoothCuts = true;
        Annotation a;
        a.start = 1;
        a.end = 4;
        a.text = "Look here";
        e.annotations.push_back(a);
        Mask m;
        m.start = 5;
        m.end = 8;
        m.rect = {{0.35, 0.42}, {0.3, 0.14}};
        e.masks.push_back(m);
        TextScreen t;
        t.start = 12;
        t.end = 16;
        t.title = "Chapter two";
        e.screens.push_back(t);
        CamScene scene;
        scene.start = 3;
        scene.end = 8;
        e.scenes.push_back(scene);
        SoundClip clip;
        clip.title = "Whoosh";
        clip.start = 2;
        clip.end = 3;
        e.sounds.push_back(clip);
        Recording r = recording();
        r.hasCamera = true;
        window.reset();
        model.reset();
        std::filesystem::remove_all(dir / "take");
        show(e, r, 340);
        window->resize(340, 1400);
        const auto shot = [&](ui::InspectorTab tab, std::optional<EditorSelection> selection,
                              const std::string& name) {
            model->setSelection(selection);
            panel->setTab(tab);
            // Several rounds, because handling one event can post others, such as a layout
            // followed by a repaint.
            for (int i = 0; i < 4; ++i)
                QCoreApplication::processEvents();
            widgetShot(*window, "inspector-" + name + suffix);
        };
        shot(ui::motionTab, std::nullopt, "motion-empty");
        shot(ui::motionTab, EditorSelection{TimelineLane::zoom, z.id}, "motion-zoom");
        shot(ui::motionTab, EditorSelection{TimelineLane::speed, sp.id}, "motion-speed");
        shot(ui::motionTab, EditorSelection{TimelineLane::freeze, f.id}, "motion-freeze");
        shot(ui::drawTab, std::nullopt, "draw-add");
        shot(ui::drawTab, EditorSelection{TimelineLane::annotation, a.id}, "draw-callout");
        shot(ui::drawTab, EditorSelection{TimelineLane::mask, m.id}, "draw-mask");
        shot(ui::textTab, EditorSelection{TimelineLane::screen, t.id}, "text-screen");
        shot(ui::mediaTab, EditorSelection{TimelineLane::scene, scene.id}, "media-scene");
        // Clicked after the scene picture, so the opened sync controls can appear only in the
        // pictures that follow.
        find<QToolButton>("Sync")->click();
        shot(ui::mediaTab, EditorSelection{TimelineLane::sound, clip.id}, "media-sound");
        // Fills in the bed's values directly without creating the file; 0.25 is the volume shown
        // as 25% and 1.5 the fade in seconds.
        model->commit([](Edit& x) { x.music = Music{"audio-1.m4a", "Drift", 0.25, 1.5}; });
        shot(ui::mediaTab, std::nullopt, "media-music");
    }
    // The theme belongs to the application that the tests share, so the light one is put back for
    // whichever test runs next.
    ui::Theme::apply(uiApp(), ui::Appearance::light);
}

} // namespace
} // namespace velmo::test
