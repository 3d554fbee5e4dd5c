/*
 * Runs the captions, subtitles, clean-voice and export commands against a throwaway library, then
 * checks exit status, printed text and the files left behind. The fixture prepares the folders, a
 * test writes one take with makeTake(), and run() starts the program with an environment pointing
 * into the temporary folder. Command and test share state only through the disk, so take() loads
 * the project to see what a command saved. Order matters within a test: subtitles need the
 * captions made before them, and the export needs the voice already cleaned.
 */
#include "app/cli_run.h"
#include "model/project.h"
#include "model/whole_file.h"
#include "support/media_fixture.h"
#include "support/speech_fixture.h"
#include "support/temp_dir.h"
#include "tools/transcriber.h"

#include <gtest/gtest.h>
#include <regex>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// The speech commands run as the user runs them: the real executable, no display, no sound server.
class SpeechCommands : public ::testing::Test {
protected:
    // A skip here returns before any folder is made and keeps the test body from running, so
    // makeTake() can rely on `go` holding a path.
    void SetUp() override {
        go = test::speechSample("goforward.raw");
        if (!go) GTEST_SKIP() << "pocketsphinx-testdata is not installed";
        fs::create_directories(home);
        fs::create_directories(dir / "tmp");
        // Qt keeps its runtime folder in the temporary folder when it has none of its own.
        fs::create_directories(dir / "runtime");
        // Replaces the mode with 0700. Qt warns on stderr about a runtime folder that others can
        // access.
        fs::permissions(dir / "runtime", fs::perms::owner_all);
    }
    // The speech starts one second in, so the take opens with a stretch of noise alone, which the
    // clean-voice test measures. Without `labelled` the spec's labels stay unset.
    void makeTake(bool labelled) {
        test::VoiceTakeSpec spec{.tracks = {{.speech = go, .delay = 1, .whiteNoise = 0.03}},
                                 .duration = 5};
        if (labelled) spec.labels = std::vector<std::string>{"mic"};
        test::makeVoiceTake(library / "Speech take", spec);
    }
    test::CliResult run(const std::vector<std::string>& args) {
        return test::runCli(args,
                            {"VELMO_LIBRARY=" + library.string(),
                             "VELMO_CONFIG_DIR=" + (dir / "config").string(),
                             "HOME=" + home.string(), "TMPDIR=" + (dir / "tmp").string(),
                             "XDG_RUNTIME_DIR=" + (dir / "runtime").string(), "LANG=C.UTF-8",
                             "DISPLAY=", "PULSE_SERVER=/nonexistent", "QT_QPA_PLATFORM=offscreen"},
                            dir.path());
    }
    // Loads afresh on each call; a Project kept from before a command would not show what that
    // command wrote.
    Project::Ptr take() { return Project::load(library / "Speech take"); }

    std::optional<fs::path> go;
    test::TempDir dir;
    // Declared after `dir`, since members are initialised in declaration order and both paths are
    // built from it.
    fs::path library = dir / "lib";
    fs::path home = dir / "home";
};

TEST_F(SpeechCommands, CaptionsThenSubtitles) {
    if (Transcriber::locales().empty()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    makeTake(true);
    const auto none = run({"subtitles", "latest"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "velmo: This take has no captions. Make them with `velmo captions`.\n");

    const auto made = run({"captions", "latest"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::size_t lines = take()->edit().captions.size();
    ASSERT_GE(lines, 1u);
    EXPECT_EQ(made.out, std::to_string(lines) + " caption lines\n");
    EXPECT_TRUE(fs::exists(library / "Speech take" / "transcript.json"));

    const auto vtt = run({"subtitles", "latest", "--vtt"});
    ASSERT_EQ(vtt.status, 0) << vtt.err;
    // rfind with position 0 matches only at the start, so this is a prefix test. The take lasts 5
    // s, so a cue's time fits 00:00:0x.
    EXPECT_EQ(vtt.out.rfind("WEBVTT\n\n00:00:0", 0), 0u) << vtt.out;
    EXPECT_NE(vtt.out.find(" --> 00:00:0"), std::string::npos) << vtt.out;
    EXPECT_NE(vtt.out.find("forward"), std::string::npos) << vtt.out;

    // No shell expands the tilde here: the program resolves it through HOME, yet prints the path
    // as it was typed.
    const auto srt = run({"subtitles", "latest", "--out", "~/subs.srt"});
    ASSERT_EQ(srt.status, 0) << srt.err;
    EXPECT_EQ(srt.out, "~/subs.srt\n");
    const std::string text = readFile(home / "subs.srt");
    EXPECT_EQ(text.rfind("1\n00:00:0", 0), 0u) << text;
    EXPECT_NE(text.find(","), std::string::npos);

    // Said back as written, with no control character reaching the terminal; no name at all is
    // refused in a sentence of ours.
    const auto escaped = run({"subtitles", "latest", "--out", "~/a\x1b[2Jb.srt"});
    ASSERT_EQ(escaped.status, 0) << escaped.err;
    EXPECT_EQ(escaped.out, "~/a\uFFFD[2Jb.srt\n");
    EXPECT_TRUE(fs::exists(home / "a\x1b[2Jb.srt"));
    const auto unnamed = run({"subtitles", "latest", "--out", ""});
    EXPECT_EQ(unnamed.status, 1);
    EXPECT_EQ(unnamed.err, "velmo: Say a file name for the subtitles, for example “Demo.srt”.\n");
}

TEST_F(SpeechCommands, LanguageWithoutAModelChangesNothing) {
    makeTake(false);
    const std::string before = readFile(library / "Speech take" / "project.json");
    const auto german = run({"captions", "latest", "--language", "de-DE"});
    EXPECT_EQ(german.status, 1);
    EXPECT_EQ(german.err, "velmo: Transcription isn't available for Deutsch (Deutschland) on "
                          "this computer.\n");
    EXPECT_EQ(german.out, "");
    EXPECT_EQ(readFile(library / "Speech take" / "project.json"), before);
    EXPECT_FALSE(fs::exists(library / "Speech take" / "transcript.json"));
    // An option lacking its value exits with 2, while a well-formed command that can't be carried
    // out exits with 1.
    const auto missing = run({"captions", "latest", "--language"});
    EXPECT_EQ(missing.status, 2);
}

TEST_F(SpeechCommands, CleanVoiceThenExportUsesIt) {
    if (!test::haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    makeTake(true);
    const auto cleaned = run({"clean-voice", "latest"});
    ASSERT_EQ(cleaned.status, 0) << cleaned.err;
    // The whole output must match: 0:05 is the take's 5 s, and only the time spent may vary.
    EXPECT_TRUE(
        std::regex_match(cleaned.out, std::regex("0:05 of audio cleaned in \\d+\\.\\d s\n")))
        << cleaned.out;
    EXPECT_TRUE(take()->edit().voice.on);
    EXPECT_TRUE(take()->cleanVoiceURL());
    // TMPDIR points here, so a working file left by the cleanup would show up.
    EXPECT_EQ(test::namesIn(dir / "tmp"), std::vector<std::string>{});

    const auto exported = run({"export", "latest", "--out", (dir / "out.mp4").string()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The noise in the pause before the speech is gone from the export: the cleaned voice
    // plays in the microphone's place.
    const double before = test::loudness(library / "Speech take" / "screen.mov", 0.1, 0.8);
    const double after = test::loudness(dir / "out.mp4", 0.1, 0.8);
    // The window from 0.1 to 0.8 s ends before the speech begins at 1 s, so only noise is
    // compared. A reading of 0.02 before, for instance, must fall below 0.005.
    EXPECT_LT(after, before / 4) << before << " " << after;
}

} // namespace
} // namespace velmo
