/*
 * Checks the two halves of an automation, `Automations::edit` and `Automations::publish`, on a
 * take in a temporary folder. The fixture swaps the voice, captions, export and script tools for
 * lambdas that append to `calls`, and the status callback writes to the same list, so one
 * comparison covers which steps ran, in which order and with what arguments. Failing steps come
 * back as a list of sentences, and an empty list means no problem. What was saved is read back
 * from disk through `reloaded()`. The last test puts the standard export and script tools back in
 * place of the fakes.
 */
#include "app/automations.h"
#include "model/looks.h"
#include "support/scoped_env.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Step logic against recorded fakes: what ran, in which order, with what.
class AutomationSteps : public ::testing::Test {
protected:
    // The take gets a microphone track because the voice and caption steps are skipped without
    // recorded sound. Each fake records its call before it looks at its failure flag, so a step
    // that throws still appears in `calls`.
    void SetUp() override {
        Recording recording;
        recording.duration = 10;
        recording.audioTracks = std::vector<std::string>{"mic"};
        take = std::make_unique<Project>(dir / "Take", recording, Edit{});
        take->title = "Demo 2/3";
        fs::create_directories(take->folder());

        tools.cleanVoice = [this](const Project&) {
            calls.push_back("clean");
            if (voiceFails) throw VelmoError("The voice is gone.");
        };
        tools.transcribe = [this](const Project&) {
            calls.push_back("transcribe");
            if (captionsFail) throw VelmoError("No words.");
            return std::vector<Word>{{0.5, 0.4, "Hello"}, {1.0, 0.5, "there."}};
        };
        // Returns the path it was asked to write, which `publish` then hands to the script as the
        // video.
        tools.exportTake = [this](const Project&, const std::string& preset, const fs::path& to) {
            calls.push_back("export " + preset + " " + to.string());
            if (exportFails) throw VelmoError("The disk is full.");
            return to;
        };
        tools.runScript = [this](const std::string& script, const fs::path& folder,
                                 const fs::path& video) {
            calls.push_back("script " + script + " " + folder.string() + " " + video.string());
        };
        tools.videosFolder = [this] { return dir / "Videos"; };
    }

    Automations::Status status() {
        return [this](const std::string& text) { calls.push_back("status " + text); };
    }
    Project::Ptr reloaded() const { return Project::load(take->folder()); }

    test::TempDir dir;
    // Must stay below `dir`, since members are initialised in declaration order and this one uses
    // `dir`. It keeps saved looks inside the temporary folder.
    test::ScopedEnv env{{"XDG_DATA_HOME=" + (dir / "data").string()}};
    std::unique_ptr<Project> take;
    AutomationTools tools;
    std::vector<std::string> calls;
    // The fakes read these through `this` at call time, so a test can flip them between two runs.
    bool voiceFails = false, captionsFail = false, exportFails = false;
};

// With every step off, no tool runs and no status line appears, yet the take is still written to
// disk.
TEST_F(AutomationSteps, EveryStepOffOnlySaves) {
    Automation a;
    a.enabled = true; // runs as asked, whatever this says
    EXPECT_TRUE(Automations::edit(*take, a, status(), tools).empty());
    EXPECT_TRUE(Automations::publish(*take, a, status(), tools).empty());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(fs::exists(take->folder() / "project.json"));
}

// Round one fails the voice step: captions are still made and replace “old”, while `voice.on`
// stays false. Round two fails the captions: the voice is switched on and the earlier captions are
// kept.
TEST_F(AutomationSteps, VoiceBeforeCaptionsAndOnlySuccessChangesTheTake) {
    Automation a;
    a.cleanVoice = true;
    a.captions = true;
    Edit before = take->edit();
    before.captions.push_back(Caption{.start = 5, .end = 6, .text = "old"});
    take->setEdit(before);

    voiceFails = true;
    EXPECT_EQ(Automations::edit(*take, a, status(), tools),
              std::vector<std::string>{"Voice cleanup: The voice is gone."});
    EXPECT_EQ(calls, (std::vector<std::string>{"status Cleaning up voice…", "clean",
                                               "status Making captions…", "transcribe"}));
    auto saved = reloaded();
    EXPECT_FALSE(saved->edit().voice.on);
    ASSERT_EQ(saved->edit().captions.size(), 1u);
    EXPECT_EQ(saved->edit().captions[0].text, "Hello there.");

    // The same take is used again, so this round starts with “Hello there.” as its existing
    // caption.
    voiceFails = false;
    captionsFail = true;
    EXPECT_EQ(Automations::edit(*take, a, status(), tools),
              std::vector<std::string>{"Captions: No words."});
    saved = reloaded();
    EXPECT_TRUE(saved->edit().voice.on);
    EXPECT_EQ(saved->edit().voice.amount, before.voice.amount);
    EXPECT_EQ(saved->edit().captions[0].text, "Hello there."); // the existing captions stay
}

TEST_F(AutomationSteps, NoRecordedSoundSkipsVoiceAndCaptionsSilently) {
    Automation a;
    a.cleanVoice = true;
    a.captions = true;
    // A missing track list and an empty one both count as no sound. Neither gives a problem or a
    // status line.
    for (auto tracks : {std::optional<std::vector<std::string>>{},
                        std::optional<std::vector<std::string>>{std::vector<std::string>{}}}) {
        take->recording.audioTracks = tracks;
        EXPECT_TRUE(Automations::edit(*take, a, status(), tools).empty());
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(fs::exists(take->folder() / "project.json"));
}

TEST_F(AutomationSteps, LooksMatchByExactNameAndASavedLookBeatsAStarter) {
    Edit edit = take->edit();
    edit.style.crop = Insets{0.1, 0.1, 0, 0};
    edit.style.aspect = Aspect::square;
    take->setEdit(edit);
    Look cinema;
    cinema.name = "Cinema";
    // This padding shows that the saved “Cinema” was applied and not the starter of the same name.
    // The tall aspect below must lose to the take's own square one.
    cinema.style.padding = 0.31;
    cinema.style.aspect = Aspect::tall;
    Looks(dir / "data" / "Velmo").save({cinema});

    Automation a;
    a.look = "studio"; // the starter is "Studio"
    EXPECT_EQ(Automations::edit(*take, a, status(), tools),
              std::vector<std::string>{"The look “studio” no longer exists."});
    EXPECT_EQ(reloaded()->edit().style, edit.style); // unchanged, still saved

    a.look = "Cinema";
    EXPECT_TRUE(Automations::edit(*take, a, status(), tools).empty());
    // The look brings its padding, but crop and aspect belong to the take and survive.
    const Style styled = reloaded()->edit().style;
    EXPECT_EQ(styled.padding, 0.31);
    EXPECT_EQ(styled.crop, edit.style.crop);
    EXPECT_EQ(styled.aspect, Aspect::square);
}

TEST_F(AutomationSteps, AFailedSaveIsOneProblem) {
    Automation a;
    a.look = "Nope";
    fs::remove_all(take->folder());
    // A plain file at the folder's path makes the save fail even for root, whom permission bits
    // would not stop.
    test::writeText(take->folder(), "a file where the take folder was");
    const auto problems = Automations::edit(*take, a, status(), tools);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "The look “Nope” no longer exists.");
    // Only the start is compared, because the rest of the sentence depends on the reason for the
    // failure.
    EXPECT_EQ(problems[1].rfind("Couldn't save the take: ", 0), 0u) << problems[1];
}

TEST_F(AutomationSteps, ExportsUnderTheTakesNameAndHandsTheVideoToTheScript) {
    Automation a;
    a.exportMovie = true;
    a.preset = "small";
    a.script = "after.sh";
    const fs::path folder = take->folder();
    fs::create_directories(dir / "Videos");
    fs::create_directories(dir / "out");
    EXPECT_TRUE(Automations::publish(*take, a, status(), tools).empty());
    // The slash in “Demo 2/3” would split the path, so it becomes a dash in the file name.
    const fs::path movie = dir / "Videos" / "Demo 2-3.mp4"; // empty folder: the videos folder
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "status Exporting…", "export small " + movie.string(),
                         "status Running your script…",
                         "script after.sh " + folder.string() + " " + movie.string()}));

    // A failed export still runs the script, on the recording itself.
    calls.clear();
    exportFails = true;
    a.folder = (dir / "out").string();
    EXPECT_EQ(Automations::publish(*take, a, status(), tools),
              std::vector<std::string>{"Export: The disk is full."});
    // With no exported movie to pass on, the script gets `screen.mov` from the take's folder.
    EXPECT_EQ(calls.back(),
              "script after.sh " + folder.string() + " " + (folder / "screen.mov").string());
}

TEST_F(AutomationSteps, ABadPresetWritesNothingAndAFailingScriptIsAProblem) {
    // The real tools are needed here, as the fakes accept any preset name and start no process.
    tools.exportTake = AutomationTools::standard().exportTake;
    tools.runScript = AutomationTools::standard().runScript;
    test::writeText(dir / "fail.sh", "exit 3\n");
    Automation a;
    a.exportMovie = true;
    a.preset = "4K";
    a.folder = (dir / "out").string();
    a.script = (dir / "fail.sh").string();
    fs::create_directories(dir / "out");
    EXPECT_EQ(Automations::publish(*take, a, status(), tools),
              (std::vector<std::string>{"Export: There's no export preset called “4K”.",
                                        "Script: It stopped with code 3."}));
    // The unknown preset is refused before any file is created in the output folder, and the
    // script still runs afterwards.
    EXPECT_TRUE(test::namesIn(dir / "out").empty());
}

} // namespace
} // namespace velmo
