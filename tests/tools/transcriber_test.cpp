/*
 * Checks how a take's audio becomes a sorted transcript saved in the take's folder, mostly with a
 * scripted engine whose words are known beforehand. The fixture builds a take on disk, tests pass
 * it with the fake engine to the transcriber, then compare the returned words, transcript.json and
 * the number of samples fed. Failures and cancellation are judged by the file: an earlier
 * transcript.json must keep its text. The last test uses the default engine on recorded speech and
 * skips itself when the samples or a model are absent.
 */
#include "model/cancelled.h"
#include "model/json.h"
#include "model/project.h"
#include "model/velmo_error.h"
#include "platform/fake/fake_speech.h"
#include "support/scoped_env.h"
#include "support/speech_fixture.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "tools/audio_tools.h"
#include "tools/transcriber.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string readText(const fs::path& p) {
    return readFile(p);
}

// Gives each test a fresh take and its own engine, so a test may change the script or set a
// failure without touching the others.
class TranscriberTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeVoiceTake(folder, {.tracks = {{}, {}}, .duration = 3, .withVideo = false});
        take = Project::load(folder);
        // Start, end and text of each word. The starts are out of order and two are equal, so both
        // the sorting and the order of ties can be checked.
        engine.script = {{1.0, 1.4, "world"}, {0.2, 0.6, "hello"}, {1.0, 1.2, "again"}};
    }

    // Must stay above folder: members are initialised in the order they are declared, and folder
    // is built from dir.
    TempDir dir;
    fs::path folder = dir / "take";
    Project::Ptr take;
    FakeSpeechEngine engine;
};

TEST_F(TranscriberTest, WritesSortedWordsWithTheRequestedLocale) {
    std::vector<double> progress;
    const Transcript t = Transcriber::transcribe(
        *take, "en-GB", [&](double f) { progress.push_back(f); }, nullptr, engine);
    // The engine gives start and end, a Word holds start and duration. The expected duration is
    // written as 0.6 - 0.2 because the comparison is exact and that difference is not quite 0.4 in
    // floating point.
    ASSERT_EQ(t.words.size(), 3u);
    // Sorted by start; equal starts keep the order they were heard in.
    EXPECT_EQ(t.words[0], (Word{0.2, 0.6 - 0.2, "hello"}));
    EXPECT_EQ(t.words[1].text, "world");
    EXPECT_EQ(t.words[2].text, "again");
    EXPECT_EQ(t.locale, "en-GB");
    // The file must decode to the very transcript that was returned, locale included.
    EXPECT_EQ(json::decode<Transcript>(readText(folder / "transcript.json")), t);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 1.0);
    EXPECT_GT(engine.samplesFed.load(), 16000 * 2); // 3 s of 16 kHz audio, give or take a chunk
}

// Goes through the failures one after another on the same take and engine, so each step depends on
// the engine state left by the step before.
TEST_F(TranscriberTest, FailuresLeaveTheEarlierTranscriptAlone) {
    test::writeText(folder / "transcript.json", "earlier");
    // Runs one failing transcription and checks both the message and the file. ADD_FAILURE doesn't
    // leave the function, so the file is compared even when nothing was thrown.
    auto expectMessage = [&](const std::string& locale, const std::string& message) {
        try {
            Transcriber::transcribe(*take, locale, {}, nullptr, engine);
            ADD_FAILURE() << "no failure for " << locale;
        } catch (const VelmoError& e) {
            EXPECT_EQ(e.what(), message);
        }
        EXPECT_EQ(readText(folder / "transcript.json"), "earlier");
    };
    expectMessage("de-DE", "Transcription isn't available for Deutsch (Deutschland) on this "
                           "computer.");
    // A code with no language name to show appears in the message as it was given.
    expectMessage("xx", "Transcription isn't available for xx on this computer.");
    // From here the locale is a supported one, so the failure comes from the empty script and not
    // from the language check.
    engine.script.clear();
    expectMessage("en_US", "No speech was found in this take's audio.");
    engine.failToOpen = true;
    expectMessage("en_US", "The speech model isn't installed.");
    // Opening must work again, or the next failure would come from the engine instead of the
    // missing track.
    engine.failToOpen = false;

    // A voice whose reading can't start is said in our words, not the media layer's.
    VoiceTrack voice = AudioTools::voiceTrack(*take);
    voice.trackIds = {99};
    try {
        // Calls words() directly, since transcribe() takes a project and would leave no way to
        // pass the altered track list.
        Transcriber::words(voice, "en_US", {}, nullptr, engine);
        ADD_FAILURE() << "no failure for a missing track";
    } catch (const VelmoError& e) {
        EXPECT_STREQ(e.what(), "Couldn't read the audio.");
    }
}

TEST_F(TranscriberTest, CancelStopsBeforeAnythingIsWritten) {
    test::writeText(folder / "transcript.json", "earlier");
    Flag cancel;
    // Sets the flag from inside the feeding, once past the first second. The take lasts 3 s, or
    // 48000 samples, so stopping below 32000 shows that the rest was not fed.
    engine.onFeed = [&](double seconds) {
        if (seconds > 1) cancel.set();
    };
    EXPECT_THROW(Transcriber::transcribe(*take, "en_US", {}, &cancel, engine), Cancelled);
    EXPECT_LT(engine.samplesFed.load(), 16000 * 2); // stopped between chunks, not at the end
    EXPECT_EQ(readText(folder / "transcript.json"), "earlier");
}

TEST(Transcriber, NoAudioAndNoMovie) {
    TempDir dir;
    FakeSpeechEngine engine;
    // This take has a movie without a sound track, while the one made further down as "empty"
    // stands for a take with no movie. Both must fail with a VelmoError.
    test::makeVoiceTake(dir / "silent", {.tracks = {}, .duration = 1});
    try {
        Transcriber::transcribe(*Project::load(dir / "silent"), "en", {}, nullptr, engine);
        FAIL();
    } catch (const VelmoError& e) {
        EXPECT_STREQ(e.what(), "This take has no audio.");
    }
    EXPECT_FALSE(fs::exists(dir / "silent" / "transcript.json"));
    test::makeTake(dir.path(), {.folder = "empty"});
    EXPECT_THROW(Transcriber::transcribe(*Project::load(dir / "empty"), "en", {}, nullptr, engine),
                 VelmoError);
}

TEST(Transcriber, LocalesComeSorted) {
    FakeSpeechEngine engine;
    engine.languages = {"fr", "de", "en"};
    EXPECT_EQ(Transcriber::locales(engine), (std::vector<std::string>{"de_XX", "en_US", "fr_XX"}));
}

// The real recogniser on recorded speech: the mic track says "go forward ten meters" one second
// in, the system track counts numbers that must not be heard.
TEST(TranscriberSphinx, HearsTheMicTrackOnly) {
    // Each sample is optional; without both of them and at least one installed locale the test has
    // nothing to run on.
    const auto go = test::speechSample("goforward.raw");
    const auto numbers = test::speechSample("numbers.raw");
    if (!go || !numbers || Transcriber::locales().empty())
        GTEST_SKIP() << "pocketsphinx-testdata or pocketsphinx-en-us is not installed";
    TempDir dir;
    // The mic is the second track both times. With labels it can be found by name; without them
    // the choice must still fall on the second track.
    for (bool labelled : {true, false}) {
        SCOPED_TRACE(labelled ? "labelled" : "unlabelled");
        const fs::path folder = dir / (labelled ? "labelled" : "unlabelled");
        test::VoiceTakeSpec spec{.tracks = {{.speech = numbers}, {.speech = go, .delay = 1}},
                                 .duration = 5};
        if (labelled) spec.labels = std::vector<std::string>{"system", "mic"};
        test::makeVoiceTake(folder, spec);
        const Transcript t = Transcriber::transcribe(*Project::load(folder), "en_US", {});
        std::string heard;
        for (const Word& w : t.words)
            heard += w.text + " ";
        // Returns the first word with exactly this text, or null. The pointer leads into t.words,
        // so it is good as long as t is unchanged.
        auto find = [&](const std::string& text) -> const Word* {
            for (const Word& w : t.words)
                if (w.text == text) return &w;
            return nullptr;
        };
        const Word* forward = find("forward");
        const Word* meters = find("meters");
        // Has to be fatal, because the lines below dereference both pointers.
        ASSERT_TRUE(forward && meters) << heard;
        // Spoken at 0.64–1.17 s and 1.53–2.12 s of the sample, which starts 1 s in.
        EXPECT_NEAR(forward->t, 1.64, 0.15) << heard;
        EXPECT_NEAR(forward->t + forward->d, 2.17, 0.15) << heard;
        EXPECT_NEAR(meters->t, 2.53, 0.15) << heard;
        for (const char* n : {"thirty", "three", "six", "ninety", "two"})
            EXPECT_FALSE(find(n)) << heard;
        // Pocketsphinx marks silence and noise as entries such as <sil> or [NOISE], and second
        // pronunciations as word(2). None of these marks may reach the transcript.
        for (const Word& w : t.words)
            EXPECT_TRUE(w.text.find_first_of("()<>[]+") == std::string::npos) << w.text;
    }
}

} // namespace
} // namespace velmo
