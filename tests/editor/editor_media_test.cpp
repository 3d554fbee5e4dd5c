// Transcription and voice cleanup runs (with stand-in tools), audio files brought into a take.

#include "editor_fixture.h"
#include "model/cancelled.h"
#include "model/velmo_error.h"
#include "platform/media/picture.h"
#include "support/media_fixture.h"
#include "tool_gate.h"

#include <algorithm>
#include <regex>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

// These tests drive the editor model through transcription, voice cleanup, and bringing sound and
// music files into a take. Transcription and cleanup run against gates that hold the worker until
// the test finishes, fails or cancels it, so a test picks the moment a result arrives relative to
// a cancel or a new run. Worker results reach the model only while the loop runs, which is why the
// checks wait on a condition or run the loop first. The audio file tests use real files made with
// ffmpeg and compare the take's folder, selection and undo history afterwards.
Transcript transcriptOf(std::vector<std::string> texts) {
    Transcript t;
    double at = 0;
    for (auto& text : texts) {
        // Words last 0.4 s and start 0.5 s apart, so "hello" covers 0 to 0.4 and "there" 0.5 to
        // 0.9. That 0.1 s gap is short enough for the two to end up in a single caption.
        t.words.push_back(Word{at, 0.4, text});
        at += 0.5;
    }
    return t;
}

std::vector<std::string> captionTexts(const Edit& edit) {
    std::vector<std::string> texts;
    for (const Caption& c : edit.captions)
        texts.push_back(c.text);
    return texts;
}

class EditorMediaTest : public EditorTest {
protected:
    EditorServices mediaServices() {
        EditorServices s = services();
        // The closure keeps its own reference to the gate, so a worker still inside it doesn't
        // depend on the fixture's member. The folder, recording and language are ignored; only the
        // progress callback and the cancel flag reach the gate.
        s.transcribe = [g = transcriber](const FolderHandle&, const Recording&, const std::string&,
                                         const EditorServices::Progress& p,
                                         const Flag& c) { return (*g)(p, c); };
        s.cleanVoice = [g = cleaner](const FolderHandle&, const Recording&,
                                     const EditorServices::Progress& p,
                                     const Flag& c) { return (*g)(p, c); };
        return s;
    }
    std::shared_ptr<EditorModel> openTake(double duration = 60, Edit edit = {}) {
        // A non-fatal expectation is used here because ASSERT_TRUE can't be used in a function
        // that returns a value. After a failed opening the caller gets a null model.
        auto [model, error] =
            openModel(loop, makeProject(dir / "take", testRecording(duration), std::move(edit)),
                      mediaServices(), std::make_unique<FakePreviewPlayback>(loop, clock));
        EXPECT_TRUE(model) << error;
        run();
        return model;
    }
    // Runs a task to its end: its failure's text, or nothing.
    std::optional<std::string> finish(Task<void> task) {
        bool done = false;
        std::optional<std::string> failure;
        // The exception is rethrown only to read its text, so an empty result means the task
        // succeeded. Tests therefore write EXPECT_FALSE(finish(...)) for success and compare the
        // text for a refusal.
        spawn(std::move(task), [&](std::exception_ptr e) {
            done = true;
            try {
                if (e) std::rethrow_exception(e);
            } catch (const std::exception& x) {
                failure = x.what();
            }
        });
        loop.runUntil([&] { return done; }, 60);
        EXPECT_TRUE(done);
        run(1);
        return failure;
    }
    // Runs the loop (workers' results come back through it) until `done`.
    void until(const std::function<bool()>& done) { EXPECT_TRUE(loop.runUntil(done, 60)); }
    // Waits until the gate has been entered at least n times, counting from 1, then returns the
    // nth call. The returned call keeps its progress callback and cancel flag usable after that
    // run is over, which the tests on late reports need.
    template <class G> typename G::Call called(G& gate, std::size_t n) {
        until([&] { return gate.calls() >= n; });
        return gate.call(n);
    }

    std::shared_ptr<Gate<Transcript>> transcriber = std::make_shared<Gate<Transcript>>();
    std::shared_ptr<Gate<VoiceCleanup::Report>> cleaner =
        std::make_shared<Gate<VoiceCleanup::Report>>();
};

TEST_F(EditorMediaTest, TranscriptionReplacesEveryCaptionAsOneUndoStep) {
    Edit edit;
    edit.captions.push_back(Caption{Uuid::random(), 0, 1, "typed by hand", std::nullopt});
    auto model = openTake(60, edit);
    model->transcribe("en_US");
    model->transcribe("en_US"); // already running: nothing more
    // Zero means running with no report yet, while an idle model holds no value at all. The waits
    // on !transcribing() below rely on that difference, since a plain zero would end them at once.
    EXPECT_EQ(model->transcribing(), 0.0);
    auto call = called(*transcriber, 1);
    call.progress(0.5);
    until([&] { return model->transcribing() == 0.5; });
    transcriber->finish(transcriptOf({"hello", "there"}));
    until([&] { return !model->transcribing(); });
    // One call shows that the second request was dropped, not queued behind the first.
    EXPECT_EQ(transcriber->calls(), 1u);
    EXPECT_EQ(model->words().size(), 2u);
    EXPECT_EQ(captionTexts(model->edit()), std::vector<std::string>{"hello there"});
    // Removing the typed caption and adding the new one share a single history entry, so one undo
    // brings the typed caption back.
    EXPECT_EQ(model->historyIndex(), 1u);

    // A report arriving after the end changes nothing.
    call.progress(0.9);
    run();
    EXPECT_FALSE(model->transcribing());

    model->undo();
    EXPECT_EQ(captionTexts(model->edit()), std::vector<std::string>{"typed by hand"});
    // The words live outside the edit history: undo restores the captions but leaves the
    // transcript in place.
    EXPECT_EQ(model->words().size(), 2u);
}

TEST_F(EditorMediaTest, FailedOrCancelledTranscriptionLeavesCaptionsAlone) {
    auto model = openTake();
    model->transcribe("en_US");
    called(*transcriber, 1);
    transcriber->fail("No speech was found in this take's audio.");
    until([&] { return !model->transcribing(); });
    EXPECT_EQ(model->transcriptionError(), "No speech was found in this take's audio.");

    model->transcribe("en_US"); // a new run clears the old message
    EXPECT_FALSE(model->transcriptionError());
    auto call = called(*transcriber, 2);
    model->cancelTranscription();
    // The model stops showing progress at once, although the worker is still held in the gate.
    // Cancelling only raises the flag the worker was given.
    EXPECT_FALSE(model->transcribing());
    EXPECT_TRUE(call.cancelled->on());
    // Releases the held worker. Until it has returned, the run requested next can't enter the gate
    // as call 3.
    transcriber->cancel();
    model->transcribe("en_US"); // starts once the cancelled run has ended
    called(*transcriber, 3);
    // A cancelled run isn't a failure, so it leaves no message behind.
    EXPECT_FALSE(model->transcriptionError());
    EXPECT_TRUE(model->edit().captions.empty());
    EXPECT_TRUE(model->words().empty());
    EXPECT_EQ(model->historyIndex(), 0u);
    transcriber->cancel();
    model->cancelTranscription();
    run(1); // lets the cancelled run come back before the loop goes
}

TEST_F(EditorMediaTest, AStoppedTranscriptionNeverTouchesTheRunAfterIt) {
    auto model = openTake();
    model->transcribe("en_US");
    auto old = called(*transcriber, 1);
    model->cancelTranscription();
    model->transcribe("en_US");
    // The new request is accepted straight away and shows as running, even though its worker
    // hasn't started.
    EXPECT_EQ(model->transcribing(), 0.0);
    run();
    // The new run waits until the stopped one has let go of transcript.json.
    EXPECT_EQ(transcriber->calls(), 1u);

    // The old run ignores its cancel and finishes with words; they go nowhere.
    old.progress(0.7);
    // The gate still has only the first call in it, so this result belongs to the stopped run.
    transcriber->finish(transcriptOf({"stale"}));
    // The second call can begin only after the first has ended, so reaching it proves the stale
    // result was already handled before the checks below.
    auto fresh = called(*transcriber, 2);
    EXPECT_EQ(model->transcribing(), 0.0);
    EXPECT_TRUE(model->words().empty());
    EXPECT_TRUE(model->edit().captions.empty());

    fresh.progress(0.25);
    until([&] { return model->transcribing() == 0.25; });
    transcriber->finish(transcriptOf({"fresh"}));
    until([&] { return !model->transcribing(); });
    EXPECT_EQ(captionTexts(model->edit()), std::vector<std::string>{"fresh"});
}

TEST_F(EditorMediaTest, ARunCancelledAfterItsWorkerFinishedChangesNothing) {
    auto model = openTake();
    model->cleanVoice();
    called(*cleaner, 1);
    // The loop isn't run between this line and the cancel, so the finished result can't be
    // delivered first. This fixes the order whatever the thread timing.
    cleaner->finish({10, 1, 3});
    // The result is on its way to the main thread; the cancel comes first.
    model->cancelCleanup();
    model->cleanVoice();
    called(*cleaner, 2); // so the first run has ended
    // The new run is still at zero and has no note, so the first run's result neither ended it nor
    // reported anything. The voice setting and history are untouched as well.
    EXPECT_EQ(model->cleaning(), 0.0);
    EXPECT_FALSE(model->cleanupNote());
    EXPECT_FALSE(model->edit().voice.on);
    EXPECT_EQ(model->historyIndex(), 0u);
    cleaner->cancel();
    model->cancelCleanup();
    run(1); // lets the cancelled run come back before the loop goes
}

TEST_F(EditorMediaTest, CleanupReloadsThePreviewTurnsTheVoiceOnAndSaysWhatItDid) {
    auto model = openTake();
    // Taken after the opening, so only a rebuild caused by the cleanup can raise the count.
    const int builds = builder->builds;
    model->cleanVoice();
    model->cleanVoice(); // already running
    EXPECT_EQ(model->cleaning(), 0.0);
    called(*cleaner, 1).progress(0.4);
    until([&] { return model->cleaning() == 0.4; });
    // The values are seconds of audio, seconds of work and gain in dB. 123.4 s is shown as 2:03
    // with the fraction dropped, 12.34 as 12.3 s and 4.46 as +4.5 dB.
    cleaner->finish({123.4, 12.34, 4.46});
    until([&] { return !model->cleaning(); });
    EXPECT_EQ(cleaner->calls(), 1u);
    EXPECT_GT(builder->builds, builds);
    EXPECT_TRUE(model->edit().voice.on);
    EXPECT_EQ(model->historyIndex(), 1u);
    EXPECT_FALSE(model->cleanupFailed());
    EXPECT_EQ(model->cleanupNote(), "Background noise removed and speech levelled (+4.5 dB). 2:03 "
                                    "of audio processed in 12.3 s on this computer.");
}

// Zero gain still gets a plus sign, and 9.96 rounds up to +10.0, so the text widens by a digit. In
// the same notes 0.04 s of work rounds to 0.0 s and 5 s of audio is padded to 0:05.
TEST_F(EditorMediaTest, CleanupNoteAlwaysSignsTheGain) {
    struct Case {
        double gain;
        const char* shown;
    };
    for (Case c : {Case{-2, "(-2.0 dB)"}, Case{0, "(+0.0 dB)"}, Case{9.96, "(+10.0 dB)"}}) {
        const std::string note = EditorModel::cleanupReport({5, 0.04, c.gain});
        EXPECT_NE(note.find(c.shown), std::string::npos) << note;
        EXPECT_NE(note.find("0:05 of audio processed in 0.0 s"), std::string::npos) << note;
    }
}

// Covers two places a cleanup can fail: in the worker, and later when the preview is rebuilt with
// a good result. Both give the same kind of note, and the voice is turned on only once the rebuild
// has succeeded.
TEST_F(EditorMediaTest, FailedCleanupOrReloadKeepsTheVoiceSetting) {
    auto model = openTake();
    model->cleanVoice();
    called(*cleaner, 1);
    cleaner->fail("This take has no audio.");
    until([&] { return !model->cleaning(); });
    EXPECT_TRUE(model->cleanupFailed());
    EXPECT_EQ(model->cleanupNote(), "Voice cleanup didn't finish: This take has no audio.");
    EXPECT_FALSE(model->edit().voice.on);

    // Set after the opening, which needs a working builder; from here on rebuilding the preview
    // fails.
    builder->failWith = "The recording can't be read.";
    model->cleanVoice();
    EXPECT_FALSE(model->cleanupNote()); // cleared when the next run starts
    called(*cleaner, 2);
    cleaner->finish({10, 1, 3});
    until([&] { return !model->cleaning(); });
    EXPECT_TRUE(model->cleanupFailed());
    EXPECT_EQ(model->cleanupNote(), "Voice cleanup didn't finish: The recording can't be read.");
    EXPECT_FALSE(model->edit().voice.on);
}

TEST_F(EditorMediaTest, AStoppedCleanupNeverTouchesTheRunAfterIt) {
    auto model = openTake();
    model->cleanVoice();
    called(*cleaner, 1);
    model->cancelCleanup();
    EXPECT_FALSE(model->cleaning());
    model->cleanVoice();
    run();
    EXPECT_EQ(cleaner->calls(), 1u); // waits for the stopped run to let go of voice-clean.m4a
    // The stopped run ends with an error this time. It must not appear as the new run's note or
    // end that run's progress.
    cleaner->fail("A stale failure.");
    called(*cleaner, 2);
    EXPECT_EQ(model->cleaning(), 0.0);
    EXPECT_FALSE(model->cleanupNote());
    cleaner->finish({10, 1, 3});
    until([&] { return !model->cleaning(); });
    EXPECT_TRUE(model->edit().voice.on);
    EXPECT_FALSE(model->cleanupFailed());
}

// --- Sounds and music from real files

class EditorAudioFileTest : public EditorMediaTest {
protected:
    // Skipping in SetUp keeps the test body from running, so the tests below can assume ffmpeg is
    // there.
    void SetUp() override {
        if (!haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    }
    // A sine tone of `seconds` written by the ffmpeg command.
    fs::path tone(const std::string& name, double seconds) {
        // The file lies outside the take's folder, so anything new in takeFiles() was put there by
        // the model.
        fs::path path = dir / "chosen" / name;
        EXPECT_TRUE(writeToneFile(path, seconds));
        return path;
    }
    std::vector<std::string> takeFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / "take"))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order; sorting lets two listings be compared directly.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(EditorAudioFileTest, SoundClipsStartAtThePlayheadAndStopAtTheNextClipOrTheEnd) {
    const fs::path theme = tone("Theme.mp3", 5);
    struct Case {
        double playhead;
        std::optional<double> laterClip;
        double start, end;
    };
    // The tone lasts 5 s. From 10 it would reach 15 but is cut at the clip starting at 12; with no
    // later clip it keeps its full length; from 58 it would reach 63 and is cut at the take's end,
    // 60.
    for (Case c :
         {Case{10, 12, 10, 12}, Case{10, std::nullopt, 10, 15}, Case{58, std::nullopt, 58, 60}}) {
        // The cases share one folder, so files copied by the previous case are cleared first.
        fs::remove_all(dir / "take");
        Edit edit;
        if (c.laterClip)
            edit.sounds.push_back(
                SoundClip{Uuid::random(), "x.m4a", "x", *c.laterClip, *c.laterClip + 1, 1});
        auto model = openTake(60, edit);
        model->seek(c.playhead);
        run();
        EXPECT_FALSE(finish(model->addSound(theme)));
        const auto& sounds = model->edit().sounds;
        ASSERT_EQ(sounds.size(), c.laterClip ? 2u : 1u);
        // The new clip comes first although it was added last, because it starts before the
        // existing one.
        const SoundClip& added = sounds.front();
        EXPECT_NEAR(added.start, c.start, 1e-9);
        // An mp3 carries its encoder's padding: a few hundredths more than asked for.
        EXPECT_NEAR(added.end, c.end, 0.1) << "playhead " << c.playhead;
        EXPECT_EQ(added.title, "Theme");
        EXPECT_EQ(added.volume, 1);
        // The copy gets a fresh name with eight hex digits and keeps the extension, while the
        // title comes from the chosen file's name.
        EXPECT_TRUE(std::regex_match(added.file, std::regex("audio-[0-9A-F]{8}\\.mp3")))
            << added.file;
        EXPECT_TRUE(fs::is_regular_file(dir / "take" / added.file));
        ASSERT_TRUE(model->selection());
        EXPECT_EQ(model->selection()->lane, TimelineLane::sound);
        EXPECT_EQ(model->selection()->id, added.id);
        EXPECT_EQ(model->historyIndex(), 1u);
    }
}

// A clip from 5 to 8 occupies its start but not its end: a playhead at 5 is refused, and one at 8
// can take a new clip that touches the old one.
TEST_F(EditorAudioFileTest, APlayheadInsideAClipIsRefusedButItsEndIsFree) {
    const fs::path theme = tone("Theme.m4a", 2);
    Edit edit;
    edit.sounds.push_back(SoundClip{Uuid::random(), "x.m4a", "x", 5, 8, 1});
    auto model = openTake(60, edit);
    const auto before = takeFiles();
    model->seek(5);
    run();
    EXPECT_EQ(finish(model->addSound(theme)), "There's already a sound at the playhead.");
    EXPECT_EQ(takeFiles(), before); // nothing copied
    model->seek(8);
    run();
    EXPECT_FALSE(finish(model->addSound(theme)));
    ASSERT_EQ(model->edit().sounds.size(), 2u);
    EXPECT_EQ(model->edit().sounds[1].start, 8);
}

TEST_F(EditorAudioFileTest, FilesWithoutPlayableSoundAreRefusedAndNothingIsCopied) {
    fs::create_directories(dir / "chosen");
    const fs::path picture = dir / "chosen" / "picture.png";
    writePng(picture, patternFrame(32, 32, 1).view());
    const fs::path silent = dir / "chosen" / "silent.m4a"; // an audio track without samples
    ASSERT_EQ(runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "anullsrc=r=48000:cl=mono", "-t", "0", silent.string()}),
              0);
    auto model = openTake();
    const auto before = takeFiles();
    // The four inputs fail for different reasons: a picture has no audio, the silent file has a
    // track with no samples, then a folder and a missing path. Sound and music refuse them with
    // the same text.
    for (const fs::path& file : {picture, silent, dir / "chosen", dir / "chosen" / "missing.mp3"}) {
        EXPECT_EQ(finish(model->addSound(file)), "Choose a readable audio file.") << file;
        EXPECT_EQ(finish(model->addMusic(file)), "Choose a readable audio file.") << file;
    }
    EXPECT_EQ(takeFiles(), before);
    EXPECT_TRUE(model->edit().sounds.empty());
    EXPECT_FALSE(model->edit().music);
    EXPECT_EQ(model->historyIndex(), 0u);
}

TEST_F(EditorAudioFileTest, MusicReplacesTheOldMusicAndKeepsBothCopies) {
    const fs::path first = tone("First Song.m4a", 1);
    const fs::path second = tone("Second.mp3", 1);
    auto model = openTake();
    EXPECT_FALSE(finish(model->addMusic(first)));
    EXPECT_FALSE(finish(model->addMusic(second)));
    ASSERT_TRUE(model->edit().music);
    const Music& music = *model->edit().music;
    EXPECT_EQ(music.title, "Second");
    // New music starts at a quarter of full volume with a fade, unlike a sound clip, which starts
    // at volume 1.
    EXPECT_EQ(music.volume, 0.25);
    EXPECT_EQ(music.fade, 1.5);
    int copies = 0;
    for (const auto& name : takeFiles())
        if (name.rfind("audio-", 0) == 0) ++copies;
    // Replacing the music doesn't delete the earlier copy. Both additions are undo steps, so the
    // first song can still be returned to.
    EXPECT_EQ(copies, 2);
    for (const auto& name : takeFiles())
        EXPECT_NE(name.rfind(".velmo-", 0), 0u) << "temporary file left behind: " << name;
    EXPECT_EQ(model->historyIndex(), 2u);
}

TEST_F(EditorMediaTest, AudioKindsNameTheTakesOwnSoundInTrackOrder) {
    EditorServices s = mediaServices();
    // The build result is replaced to hold the take's own tracks as well as music and sounds.
    // audioKinds() must leave out those last three and keep the others in track order.
    s.build = [](const EditorServices::BuildRequest& r) {
        CompositionBuilder::Built built = FakeBuilder()(r);
        built.audio = {{2, "system"}, {3, "mic"},   {4, "voice-clean"},
                       {5, "music"},  {6, "sound"}, {7, "sound"}};
        return built;
    };
    auto [model, error] = openModel(loop, makeProject(dir / "take"), s,
                                    std::make_unique<FakePreviewPlayback>(loop, clock));
    ASSERT_TRUE(model) << error;
    EXPECT_EQ(model->audioKinds(), (std::vector<std::string>{"system", "mic", "voice-clean"}));
}

} // namespace
} // namespace velmo::test
