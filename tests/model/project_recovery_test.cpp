/*
 * Runs Project::recoverInterrupted over temporary libraries in which short texts stand in for
 * movies. fakeProbe turns such a text into movie facts, the checkpoint in progress.json adds the
 * recorded tracks, and oneZoom supplies the edit; a recovered take gets its project.json from
 * these. The tests then compare the counts and failures with what is on disk. A take without a
 * usable video is marked and passed over in later runs, while one that could not be saved stays
 * unmarked and is tried again.
 */
#include "model/interrupted_takes.h"
#include "model/project.h"
#include "model/take_lock.h"
#include "model/whole_file.h"
#include "support/small_disk.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

using test::writeText;

// The fake movies name their facts: "video <w> <h> <seconds>", "sound <seconds>", or anything
// else for a file that can't be read.
std::optional<Project::MovieFacts> fakeProbe(const FolderHandle& folder, const std::string& movie) {
    std::istringstream in;
    // Whatever readFile throws becomes "no facts", so the recovery meets an unreadable movie and
    // not an exception from the probe.
    try {
        in.str(readFile(folder.fd(), movie, 1024));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::string kind;
    // An empty movie has no first word and so gives no facts, as for the take "empty" in the full
    // disk test.
    if (!(in >> kind)) return std::nullopt;
    Project::MovieFacts facts;
    if (kind == "video") {
        Size size;
        in >> size.width >> size.height >> facts.duration;
        // Set for a video alone. A sound file leaves videoSize unset, which is how the
        // "sound-only" take ends up as noVideo despite its 10 seconds.
        facts.videoSize = size;
    } else if (kind == "sound") {
        in >> facts.duration;
    } else {
        return std::nullopt;
    }
    return facts;
}

// Stands in for the edit made for a recovered take. It carries the given style and one zoom over
// the whole duration, so a loaded take shows both that this function was called and that the style
// reached it.
Edit oneZoom(const Recording& r, const Style& style) {
    Edit edit;
    edit.style = style;
    edit.zooms.push_back(Zoom{.start = 0, .end = r.duration, .scale = 2});
    return edit;
}

// The duration of 12, the size of 100 by 100 and the camera flag disagree with the fake movies
// beside it, so a restored take shows where each value came from. In "cut-short" the length and
// size are the movie's 10.4 and 2880 by 1800, while the offset of 0.25, the click and the
// keystroke come from here.
const std::string kCheckpoint =
    R"({"duration":12,"pixelSize":[100,100],"cursor":[{"t":0,"x":0.5,"y":0.5}],)"
    R"("clicks":[{"t":1,"x":0.5,"y":0.5}],"activity":[],"hasCamera":true,"cameraOffset":0.25,)"
    R"("keystrokes":[{"t":2,"label":"⌘C"}]})";

TEST(Recovery, RestoresMarksAndPassesOver) {
    test::TempDir lib;
    auto folder = [&](const char* name) { return lib / name; };
    // Left alone.
    writeText(folder("saved") / "screen.mov", "video 640 480 10");
    // The presence of a project.json settles the matter: it isn't decoded here, so a damaged one
    // is neither replaced nor counted as a failure.
    writeText(folder("saved") / "project.json", "not even JSON");
    writeText(folder("marked") / "screen.mov", "video 640 480 10");
    // The movie is readable, yet the marker keeps the folder out of the run.
    writeText(folder("marked") / ".unrecoverable", "");
    // Without a screen.mov there is nothing to restore, so the folder counts neither as recovered
    // nor as failed.
    writeText(folder("checkpoint-only") / "progress.json", kCheckpoint);
    writeText(folder("recording-now") / "screen.mov", "video 640 480 10");
    // Held in an optional so that the lock can be released in the middle of the test, where the
    // same folder then becomes recoverable.
    std::optional<TakeLock> running(folder("recording-now"));
    // Marked.
    writeText(folder("half-second") / "screen.mov", "video 640 480 0.5");
    // Long enough, but without a picture size.
    writeText(folder("sound-only") / "screen.mov", "sound 10");
    writeText(folder("unreadable") / "screen.mov", "garbage");
    writeText(folder("nan") / "screen.mov", "video 640 480 nan");
    // Restored.
    writeText(folder("short") / "screen.mov", "video 640 480 0.6");
    writeText(folder("cut-short") / "screen.mov", "video 2880 1800 10.4");
    writeText(folder("cut-short") / "progress.json", kCheckpoint);
    writeText(folder("cut-short") / ".recording.lock", ""); // of a recording that ended
    writeText(folder("with-camera") / "screen.mov", "video 640 480 5");
    writeText(folder("with-camera") / "camera.mov", "video 320 240 4");
    writeText(folder("with-camera") / "progress.json", kCheckpoint);
    writeText(folder("bad-checkpoint") / "screen.mov", "video 640 480 3");
    // JSON that breaks off after a key. A damaged checkpoint costs the tracks, not the take.
    writeText(folder("bad-checkpoint") / "progress.json", R"({"duration":)");

    Style style;
    style.background = "mist";
    auto counts = Project::recoverInterrupted(lib.path(), style, fakeProbe, oneZoom);
    // These are "short", "cut-short", "with-camera" and "bad-checkpoint". As 0.6 seconds is
    // restored and 0.5 refused, the shortest length accepted lies above 0.5 and at most at 0.6.
    EXPECT_EQ(counts.recovered, 4);
    using Failure = Project::RecoveryFailure;
    const auto noVideo = Failure::Reason::noVideo;
    // The failures come in order of folder name, not in the order the folders were made above.
    EXPECT_EQ(counts.failures, (std::vector<Failure>{{"half-second", noVideo},
                                                     {"nan", noVideo},
                                                     {"sound-only", noVideo},
                                                     {"unreadable", noVideo}}));

    // Marking adds a file and takes nothing away: the movie stays where it was.
    for (const char* name : {"half-second", "sound-only", "unreadable", "nan"}) {
        EXPECT_TRUE(fs::exists(folder(name) / ".unrecoverable")) << name;
        EXPECT_TRUE(fs::exists(folder(name) / "screen.mov")) << name;
    }
    for (const char* name : {"saved", "checkpoint-only", "recording-now"})
        EXPECT_FALSE(fs::exists(folder(name) / ".unrecoverable")) << name;
    EXPECT_FALSE(fs::exists(folder("recording-now") / "project.json"));
    EXPECT_FALSE(fs::exists(folder("checkpoint-only") / "project.json"));

    auto cut = Project::load(folder("cut-short"));
    EXPECT_DOUBLE_EQ(cut->recording.duration, 10.4);
    EXPECT_EQ(cut->recording.pixelSize, (Size{2880, 1800}));
    EXPECT_FALSE(cut->recording.hasCamera); // no camera.mov
    EXPECT_DOUBLE_EQ(cut->recording.cameraOffset, 0.25);
    EXPECT_EQ(cut->recording.clicks.size(), 1u);
    EXPECT_EQ(cut->recording.keystrokes->at(0).label, "⌘C");
    EXPECT_EQ(cut->edit().style.background, "mist");
    EXPECT_EQ(cut->edit().zooms.size(), 1u);
    // Nothing is invented for the fields that neither the movie nor the checkpoint can supply;
    // they stay unset.
    EXPECT_FALSE(cut->title);
    EXPECT_FALSE(cut->metadata);
    EXPECT_FALSE(cut->playhead);
    // The checkpoint stays beside the take; the lock file, ours alone, is gone.
    EXPECT_TRUE(fs::exists(folder("cut-short") / "progress.json"));
    EXPECT_FALSE(fs::exists(folder("cut-short") / ".recording.lock"));

    // The same checkpoint as in "cut-short", but with a camera.mov beside it.
    EXPECT_TRUE(Project::load(folder("with-camera"))->recording.hasCamera);

    // With no usable checkpoint the length still comes from the movie. The pointer track is empty,
    // while the keystrokes are unset, which differs from an empty list.
    auto plain = Project::load(folder("bad-checkpoint"))->recording;
    EXPECT_DOUBLE_EQ(plain.duration, 3);
    EXPECT_TRUE(plain.cursor.empty());
    EXPECT_FALSE(plain.hasCamera);
    EXPECT_FALSE(plain.keystrokes);

    // Everything is settled: a second run finds nothing to do. Once the recording ends and its
    // lock goes, that folder is an interrupted take like any other.
    running.reset();
    auto again = Project::recoverInterrupted(lib.path(), style, fakeProbe, oneZoom);
    // The one recovered is "recording-now". The four failures of the first run have their markers
    // by now and are not counted again.
    EXPECT_EQ(again.recovered, 1);
    EXPECT_EQ(again.failed(), 0);
}

// A take whose movie is fine but whose document can't be written must stay eligible, so the
// failure is reported on each run and no marker is left.
TEST(Recovery, FailedSaveIsCountedAndTriedAgain) {
    test::TempDir lib;
    writeText(lib / "take" / "screen.mov", "video 640 480 5");
    auto unsaveable = [](const Recording&, const Style&) {
        Edit edit;
        // NaN passes through the edit unnoticed and is refused when the document is encoded, so
        // the failure comes at the save, after the movie was read.
        edit.gains.mic = std::nan("");
        return edit;
    };
    // The second run must report the same: had the first left a marker or a document, the take
    // would be passed over and the failures would be empty.
    for (int run = 0; run < 2; ++run) {
        auto counts = Project::recoverInterrupted(lib.path(), Style{}, fakeProbe, unsaveable);
        EXPECT_EQ(counts.recovered, 0);
        EXPECT_EQ(counts.failures, (std::vector<Project::RecoveryFailure>{
                                       {"take", Project::RecoveryFailure::Reason::notSaved,
                                        "A number that is not finite can't be saved."}}));
        EXPECT_FALSE(fs::exists(lib / "take" / ".unrecoverable"));
        EXPECT_FALSE(fs::exists(lib / "take" / "project.json"));
    }
    // A library folder that doesn't exist counts as an empty one and doesn't throw.
    auto counts = Project::recoverInterrupted(lib / "missing", Style{}, fakeProbe, oneZoom);
    EXPECT_EQ(counts.recovered + counts.failed(), 0);
}

// Whatever stands where a take's save lock or document belongs stops only that take, with a
// sentence naming the file and what is wrong with it; the others are recovered.
TEST(Recovery, SomethingInTheWayOfOneTakeNamesItAndTheRestRecover) {
    struct Case {
        const char* take;
        std::function<void(const fs::path& folder)> plant;
        std::string why; // empty: recovered
    };
    // The leading letters of the take names matter: the expected failures are collected in table
    // order and compared as a whole with a result ordered by folder name.
    const std::vector<Case> cases = {
        {"a-lock-folder",
         [](const fs::path& f) { fs::create_directories(f / ".project.lock" / "inside"); },
         "Couldn't save “a-lock-folder”: its “.project.lock” is a folder, where only a lock file "
         "belongs."},
        {"b-foreign-lock",
         [](const fs::path& f) {
             writeText(f / ".project.lock", "");
             // Another user's file where only root can make one; a link stands in for it
             // otherwise: neither is ever used.
             if (::geteuid() == 0) {
                 // A failed ASSERT returns from this lambda alone; the test itself goes on.
                 ASSERT_EQ(::chown((f / ".project.lock").c_str(), 65534, 65534), 0);
             } else {
                 // The link's target is relative to the folder and is an existing file of ours, so
                 // the lock is refused for being a link and not for leading nowhere.
                 fs::rename(f / ".project.lock", f / "elsewhere");
                 fs::create_symlink("elsewhere", f / ".project.lock");
             }
         },
         "Couldn't save “b-foreign-lock”: its “.project.lock” isn't a file of yours."},
        {"c-open-lock-of-ours",
         [](const fs::path& f) {
             // A lock file that others may read is still ours, so it doesn't stop the save.
             writeText(f / ".project.lock", "");
             ::chmod((f / ".project.lock").c_str(), 0644);
         },
         ""},
        {"d-plain", [](const fs::path&) {}, ""},
    };
    test::TempDir lib;
    for (const Case& c : cases) {
        writeText(lib / c.take / "screen.mov", "video 640 480 5");
        c.plant(lib / c.take);
    }
    std::vector<Project::RecoveryFailure> expected;
    for (const Case& c : cases)
        if (!c.why.empty())
            expected.push_back({c.take, Project::RecoveryFailure::Reason::notSaved, c.why});
    // Kept and tried again, failing the same way; the recovered ones are done.
    for (int run = 0; run < 2; ++run) {
        const auto result = Project::recoverInterrupted(lib.path(), Style{}, fakeProbe, oneZoom);
        EXPECT_EQ(result.failures, expected) << "run " << run;
        // The first run recovers "c-open-lock-of-ours" and "d-plain". In the second they have a
        // project.json and are no longer interrupted takes.
        EXPECT_EQ(result.recovered, run == 0 ? 2 : 0) << "run " << run;
    }
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(lib / c.take / "project.json"), c.why.empty()) << c.take;
        EXPECT_FALSE(fs::exists(lib / c.take / ".unrecoverable")) << c.take;
    }
    // What stood in the way is left as it was, contents included.
    EXPECT_TRUE(fs::is_directory(lib / "a-lock-folder" / ".project.lock" / "inside"));
    // symlink_status looks at the name itself, so this holds for a link without asking about its
    // target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(lib / "b-foreign-lock" / ".project.lock")));
}

// A folder where the document belongs is named as such, not as the system's "Is a directory".
TEST(TakeSaveSentences, AFolderInTheDocumentsPlaceIsNamed) {
    test::TempDir dir;
    const fs::path folder = dir / "take";
    // The inner folder makes project.json a folder that isn't empty, and its survival shows at the
    // end that the save cleared nothing away.
    fs::create_directories(folder / "project.json" / "inside");
    Project take(folder, Recording{}, Edit{});
    try {
        take.save();
        // Without this the test would pass when save() throws nothing at all.
        ADD_FAILURE() << "saved over a folder";
    } catch (const VelmoError& e) {
        EXPECT_STREQ(e.what(), "Couldn't save “project.json”: a folder of that name is in its "
                               "place. Move that folder away and try again.");
    }
    EXPECT_TRUE(fs::is_directory(folder / "project.json" / "inside"));
}

TEST(Recovery, TheMarkerIsNeverMadeThroughAPlantedLink) {
    test::TempDir lib;
    writeText(lib / "take" / "screen.mov", "garbage");
    // Never created, so the link made below dangles. Creating the marker by following the link
    // would bring this file into being, which is what the check at the end looks for.
    const fs::path victim = lib / "victim.txt";
    // Another user plants the marker as a link while the movie is read.
    auto planting = [&](const FolderHandle& folder, const std::string& movie) {
        // The probe serves as a hook here: it runs after the take was found to be interrupted and
        // before its marker is made, so the link appears between those two steps.
        fs::create_symlink(victim, folder.path() / ".unrecoverable");
        return fakeProbe(folder, movie);
    };
    auto counts = Project::recoverInterrupted(lib.path(), Style{}, planting, oneZoom);
    EXPECT_EQ(counts.recovered, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
    EXPECT_TRUE(interruptedTakes(lib.path()).empty()); // the link marks it as well
}

// A checkpoint that is a link to another file (another user's doing) is not the take's: nothing
// it names comes into the recovered take, which is restored as a plain recording.
TEST(Recovery, ALinkedCheckpointIsNeverReadIntoTheTake) {
    // Two directories, so the link leads out of the library altogether.
    test::TempDir lib, home;
    writeText(home / "mine.json", kCheckpoint);
    writeText(lib / "take" / "screen.mov", "video 640 480 5");
    fs::create_symlink(home / "mine.json", lib / "take" / "progress.json");
    const auto counts = Project::recoverInterrupted(lib.path(), Style{}, fakeProbe, oneZoom);
    EXPECT_EQ(counts.recovered, 1);
    const Recording restored = Project::load(lib / "take")->recording;
    // The 5 is the movie's. Had the linked checkpoint been read, there would be one click and a
    // set list of keystrokes.
    EXPECT_DOUBLE_EQ(restored.duration, 5);
    EXPECT_TRUE(restored.clicks.empty());
    EXPECT_FALSE(restored.keystrokes);
}

TEST(Recovery, AFullDiskKeepsTheTakeForLaterAndSaysSo) {
    test::TempDir lib;
    // A file system of 4 MiB (4 << 20 bytes) mounted for the library, so that it can be filled
    // without touching the real disk. Where mounting isn't possible the test is skipped.
    test::SmallDisk disk(lib.path(), 4 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk.why();
    writeText(lib / "full" / "screen.mov", "video 640 480 26");
    writeText(lib / "full" / "progress.json", kCheckpoint);
    writeText(lib / "empty" / "screen.mov", "");
    // Comes after the takes are written, because the setup itself needs room.
    ASSERT_TRUE(disk.fillUntil(0));
    auto result = Project::recoverInterrupted(lib.path(), Style{}, fakeProbe, oneZoom);
    using Failure = Project::RecoveryFailure;
    EXPECT_EQ(result.recovered, 0);
    // Lack of room doesn't hide the other reason: "empty" fails for its movie, "full" for the
    // disk.
    EXPECT_EQ(result.failures, (std::vector<Failure>{{"empty", Failure::Reason::noVideo},
                                                     {"full", Failure::Reason::noRoom}}));
    for (const char* kept : {"screen.mov", "progress.json"})
        EXPECT_TRUE(fs::exists(lib / "full" / kept)) << kept;
    // A marker here would shut the take out of the later run that can restore it.
    EXPECT_FALSE(fs::exists(lib / "full" / ".unrecoverable"));

    // Once there is room, the next run restores it.
    fs::remove(lib / "filler");
    result = Project::recoverInterrupted(lib.path(), Style{}, fakeProbe, oneZoom);
    EXPECT_EQ(result.recovered, 1);
    // Zero failures means that "empty" is passed over by now, so its marker was made although the
    // disk was full.
    EXPECT_EQ(result.failed(), 0);
    EXPECT_DOUBLE_EQ(Project::load(lib / "full")->recording.duration, 26);
}

} // namespace
} // namespace velmo
