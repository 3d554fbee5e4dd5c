// Every operation that writes into a take it did not make, with the take folder (or a sub-folder
// the take holds) moved away by another user who can write the library and a link to one of the
// user's own folders put in its place while the operation works. The user's folder must stay as it
// was, nothing of it may be copied into the library, and the operation either fails with a
// sentence or does its work in the take it opened.

#include "app/automations.h"
#include "model/open_beneath.h"
#include "model/project.h"
#include "model/velmo_error.h"
#include "platform/fake/fake_speech.h"
#include "render/composition/sequence.h"
#include "support/media_fixture.h"
#include "support/planted_entry.h"
#include "support/speech_fixture.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "tools/transcriber.h"
#include "tools/voice_cleanup.h"

#include <QGuiApplication>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Written into every file of the user's own folder, to find any copy of them.
constexpr const char* kSecret = "victim-secret";

enum class Outcome { fails, goesOn };

class SwappedTake;

struct Row {
    const char* what;
    // The name swapped: the take folder itself (""), or a sub-folder inside it.
    const char* swapped;
    Outcome outcome;
    // A file the operation writes in the take it opened, when it goes on.
    const char* writes;
    // Runs the operation on the take, throwing its failure; `swap` puts the link in place, at
    // the moment the row chooses.
    std::function<void(SwappedTake&, const std::function<void()>& swap)> run;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.what;
}

std::string caseName(const ::testing::TestParamInfo<Row>& row) {
    std::string name = row.param.what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class SwappedTake : public ::testing::TestWithParam<Row> {
public:
    void SetUp() override {
        // The user's own folder: a take of theirs, every file marked.
        test::makeTake(dir / "home", {"work", std::string(kSecret)});
        for (const char* name : {"screen.mov", "voice-clean.m4a", "transcript.json", "sub/notes"})
            test::writeText(victim() / name, kSecret);
        // The take, with a voice and a sub-folder.
        test::makeVoiceTake(take(), {.tracks = {{}}, .labels = {{"mic"}}, .duration = 2});
        test::writeText(take() / "sub" / "clip.txt", "take's own");
    }

    fs::path library() const { return dir / "library"; }
    fs::path take() const { return library() / "Demo"; }
    fs::path victim() const { return dir / "home" / "work"; }
    // Where the other user moved the take (or its sub-folder) to.
    fs::path moved() const {
        const std::string swapped = GetParam().swapped;
        return swapped.empty() ? library() / ".moved-Demo" : take() / ("." + swapped + ".moved");
    }
    // Where the take's files are now: the take folder, or the one it was moved to.
    fs::path opened() const { return std::string(GetParam().swapped).empty() ? moved() : take(); }

    bool swapped() {
        const std::lock_guard lock(swapping_);
        return swapped_;
    }
    // Once; any thread (a hook may run on a reader's).
    void swap() {
        const std::lock_guard lock(swapping_);
        if (swapped_) return;
        swapped_ = true;
        const std::string name = GetParam().swapped;
        const fs::path at = name.empty() ? take() : take() / name;
        fs::rename(at, moved());
        fs::create_directory_symlink(victim(), at);
    }

    // Regular files below `folder`, links not followed, that hold the marker.
    static std::vector<fs::path> copiesOfTheSecret(const fs::path& folder) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file() || entry.is_symlink()) continue;
            if (test::readText(entry.path()).find(kSecret) != std::string::npos)
                found.push_back(entry.path());
        }
        return found;
    }

    // Text is drawn through a GUI application, on the offscreen platform here.
    static void ensureGui() {
        if (!QGuiApplication::instance()) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "swapped_take_writes_test";
            static char* argv[] = {name, nullptr};
            static QGuiApplication app(argc, argv);
        }
    }

    test::TempDir dir;

private:
    std::mutex swapping_;
    bool swapped_ = false;
};

// Has `swap` run right before the first open below a folder of a name starting with `name`, for
// as long as it lives.
class SwapAtOpen {
public:
    SwapAtOpen(std::string name, std::function<void()> swap) {
        beneath_testing::setHook(
            [name = std::move(name), swap = std::move(swap)](int, const std::string& relative) {
                if (relative.starts_with(name)) swap();
            });
    }
    ~SwapAtOpen() { beneath_testing::setHook({}); }
    SwapAtOpen(const SwapAtOpen&) = delete;
    SwapAtOpen& operator=(const SwapAtOpen&) = delete;
};

// Builds a sequence of the take's first half second in the library.
void buildSequence(SwappedTake& t) {
    SwappedTake::ensureGui();
    const SequenceClip clip{Uuid::random(), t.take().string(), "Demo", 0, 0.5};
    Sequence::build({clip}, nullptr, t.library());
}

// Recovers the take as a crash leaves it (no document), swapping it at the first open below it of
// a name starting with `name`.
void recoverSwappingAt(SwappedTake& t, const char* name, const std::function<void()>& swap) {
    fs::remove(t.take() / "project.json");
    const SwapAtOpen at(name, swap);
    const auto result = Project::recoverInterrupted(
        t.library(), Style{},
        [](const FolderHandle&, const std::string&) {
            return Project::MovieFacts{Size{320, 180}, 2};
        },
        [](const Recording&, const Style&) { return Edit{}; });
    if (result.recovered != 1) throw VelmoError("The take wasn't recovered.");
}

const Row kRows[] = {
    {"duplicate", "", Outcome::fails, nullptr,
     [](SwappedTake& t, const auto& swap) {
         const Project::Ptr take = Project::load(t.take());
         swap(); // the library still shows the take it read
         take->duplicate();
     }},
    {"duplicate with a sub-folder", "sub", Outcome::goesOn, nullptr,
     [](SwappedTake& t, const auto& swap) {
         const Project::Ptr take = Project::load(t.take());
         swap();
         take->duplicate();
     }},
    {"rename", "", Outcome::fails, nullptr,
     [](SwappedTake& t, const auto& swap) {
         const Project::Ptr take = Project::load(t.take());
         swap();
         take->title = "Renamed";
         take->save();
     }},
    {"voice cleanup", "", Outcome::goesOn, "voice-clean.m4a",
     [](SwappedTake& t, const auto& swap) {
         const Project::Ptr take = Project::load(t.take());
         // Once the voice is read.
         VoiceCleanup::process(*take, [&](double) { swap(); });
     }},
    {"captions", "", Outcome::goesOn, "transcript.json",
     [](SwappedTake& t, const auto& swap) {
         const Project::Ptr take = Project::load(t.take());
         FakeSpeechEngine engine;
         engine.script = {{0.2, 0.6, "hello"}};
         engine.onFeed = [&](double) { swap(); };
         Transcriber::transcribe(*take, "en_US", {}, nullptr, engine);
     }},
    {"sequence build", "", Outcome::fails, nullptr,
     [](SwappedTake& t, const auto& swap) {
         swap();
         buildSequence(t);
     }},
    {"sequence build as the take is opened", "", Outcome::fails, nullptr,
     [](SwappedTake& t, const auto& swap) {
         const SwapAtOpen at("Demo", swap);
         buildSequence(t);
     }},
    {"sequence build while the take is copied", "", Outcome::goesOn, nullptr,
     [](SwappedTake& t, const auto& swap) {
         const SwapAtOpen at("screen.mov", swap);
         buildSequence(t);
     }},
    {"sequence build with a sub-folder", "sub", Outcome::goesOn, nullptr,
     [](SwappedTake& t, const auto& swap) {
         const SwapAtOpen at("project.json", swap);
         buildSequence(t);
     }},
    {"automate", "", Outcome::goesOn, "transcript.json",
     [](SwappedTake& t, const auto& swap) {
         // As the command line does: the take it names is opened once, then worked on.
         const Project::Ptr take = Project::load(t.take());
         (void)take->folderHandle();
         FakeSpeechEngine engine;
         engine.script = {{0.2, 0.6, "hello"}};
         AutomationTools tools;
         tools.cleanVoice = [](const Project& p) { VoiceCleanup::process(p, {}); };
         tools.transcribe = [&](const Project& p) {
             return Transcriber::transcribe(p, "en_US", {}, nullptr, engine).words;
         };
         Automation automation;
         automation.cleanVoice = automation.captions = true;
         const SwapAtOpen at(".velmo-", swap); // once the voice is read
         const auto problems = Automations::edit(
             *take, automation, [](const std::string&) {}, tools);
         if (!problems.empty()) throw VelmoError(problems.front());
         if (test::readText(t.opened() / "project.json").find("hello") == std::string::npos)
             throw VelmoError("The captions weren't saved in the take.");
     }},
    {"recovery", "", Outcome::goesOn, "project.json",
     [](SwappedTake& t, const auto& swap) { recoverSwappingAt(t, ".project.json", swap); }},
    {"recovery as its checkpoint is read", "", Outcome::goesOn, "project.json",
     [](SwappedTake& t, const auto& swap) {
         test::writeText(t.take() / "progress.json",
                         R"({"duration":2,"pixelSize":[320,180],"cursor":[],"clicks":[],)"
                         R"("activity":[],"hasCamera":false,"cameraOffset":0,)"
                         R"("keystrokes":[{"t":1,"label":"take-own-key"}]})");
         recoverSwappingAt(t, "progress.json", swap);
         if (test::readText(t.opened() / "project.json").find("take-own-key") == std::string::npos)
             throw VelmoError("The take's checkpoint wasn't read.");
     }},
    {"duplicate while the take is copied", "", Outcome::goesOn, nullptr,
     [](SwappedTake& t, const auto& swap) {
         const Project::Ptr take = Project::load(t.take());
         const SwapAtOpen at("screen.mov", swap);
         take->duplicate();
     }},
};

TEST_P(SwappedTake, WritesOnlyIntoTheTakeItOpened) {
    const Row& row = GetParam();
    const std::size_t before = test::checksumOf(victim());
    std::optional<std::string> failure;
    try {
        row.run(*this, [this] { swap(); });
    } catch (const std::exception& e) {
        failure = e.what();
    }
    EXPECT_TRUE(swapped()) << "the other user had no chance to swap";
    EXPECT_EQ(test::checksumOf(victim()), before) << "the user's own folder was written";
    EXPECT_EQ(copiesOfTheSecret(library()), std::vector<fs::path>{})
        << "the user's files were copied into the library";
    if (row.outcome == Outcome::fails) {
        ASSERT_TRUE(failure) << "the " << row.what << " went on in the link";
        EXPECT_FALSE(failure->empty());
        // Nothing half made is left beside the take.
        for (const auto& entry : fs::directory_iterator(library()))
            EXPECT_TRUE(entry.path() == take() || entry.path() == moved()) << entry.path();
        return;
    }
    ASSERT_FALSE(failure) << *failure;
    if (row.writes) {
        struct stat st {};
        EXPECT_EQ(::lstat((opened() / row.writes).c_str(), &st), 0) << "nothing was written";
        EXPECT_TRUE(S_ISREG(st.st_mode));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, SwappedTake, ::testing::ValuesIn(kRows), caseName);

} // namespace
} // namespace velmo
