// Commit, undo history and saving of the open take.

#include "editor_fixture.h"
#include "model/json.h"
#include "support/small_disk.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ProjectFile stored(const fs::path& folder) {
    return ProjectFile::decode(readText(folder / "project.json"));
}

Zoom zoomAt(double start) {
    Zoom z;
    z.start = start;
    z.end = start + 1;
    z.scale = 2;
    return z;
}

class EditorSave : public EditorTest {};

TEST_F(EditorSave, HistoryKeepsTheCurrentStateAndAHundredEarlierOnes) {
    auto model = open(makeProject(dir / "take"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->history().size(), 1u);
    EXPECT_EQ(model->history()[0], model->edit());
    EXPECT_FALSE(model->canUndo());
    EXPECT_FALSE(model->canRedo());

    for (int i = 0; i < 150; ++i)
        model->commit([&](Edit& e) { e.style.padding = 0.001 * i + 0.01; });
    EXPECT_EQ(model->history().size(), 101u);
    EXPECT_EQ(model->historyIndex(), 100u);
    EXPECT_DOUBLE_EQ(model->history().back().style.padding, 0.001 * 149 + 0.01);
    int undos = 0;
    while (model->canUndo()) {
        model->undo();
        ++undos;
    }
    EXPECT_EQ(undos, 100);
    EXPECT_DOUBLE_EQ(model->edit().style.padding, 0.001 * 49 + 0.01);

    // Undo twice, then a change: the redo states are gone and the new state is last.
    for (int i = 0; i < 100; ++i)
        model->redo();
    model->undo();
    model->undo();
    model->commit([](Edit& e) { e.style.radius = 3; });
    EXPECT_EQ(model->historyIndex(), model->history().size() - 1);
    EXPECT_FALSE(model->canRedo());
    EXPECT_EQ(model->history().back().style.radius, 3);
    EXPECT_DOUBLE_EQ(model->history().back().style.padding, 0.001 * 147 + 0.01);
}

TEST_F(EditorSave, UndoClearsASelectionWhoseItemIsGoneAndKeepsAMovedOne) {
    auto model = open(makeProject(dir / "take"));
    ASSERT_TRUE(model);
    Zoom zoom = zoomAt(2);
    model->commit([&](Edit& e) { e.zooms.push_back(zoom); });
    model->setSelection(EditorSelection{TimelineLane::zoom, zoom.id});
    model->commit([&](Edit& e) { e.zooms[0].start = 3; });

    model->undo(); // moves the zoom back: it still exists
    EXPECT_EQ(model->edit().zooms.at(0).start, 2);
    ASSERT_TRUE(model->selection());

    model->undo(); // removes it
    EXPECT_TRUE(model->edit().zooms.empty());
    EXPECT_FALSE(model->selection());

    // At either end nothing moves and nothing is scheduled.
    run(1);
    ASSERT_FALSE(model->editsPending());
    model->undo();
    EXPECT_FALSE(model->editsPending());
    while (model->canRedo())
        model->redo();
    run(1);
    model->redo();
    EXPECT_FALSE(model->editsPending());
    EXPECT_EQ(model->edit().zooms.at(0).start, 3);
}

TEST_F(EditorSave, CommitsInABurstAreWrittenOnce0_4sAfterTheLast) {
    auto project = makeProject(dir / "take");
    auto model = open(project);
    ASSERT_TRUE(model);
    std::string before = readText(dir / "take/project.json");
    for (int i = 0; i < 3; ++i) {
        model->commit([&](Edit& e) { e.zooms.push_back(zoomAt(i * 4)); });
        run(0.1);
    }
    // 0.39 s after the third commit: the first commit's save would have been 0.2 s ago.
    run(0.29);
    EXPECT_EQ(readText(dir / "take/project.json"), before);
    EXPECT_TRUE(model->editsPending());
    run(0.02);
    EXPECT_EQ(stored(dir / "take").edit.zooms.size(), 3u);
    EXPECT_FALSE(model->editsPending());
    EXPECT_TRUE(host.styles.empty()); // zooms leave the look for new recordings alone
}

// Edits a quarter of a second apart keep restarting the short delay; the first unsaved edit is
// still written within 0.6 s, so a crash never loses more than about a second of work.
TEST_F(EditorSave, SteadyEditingIsWrittenWithinABoundedDelay) {
    auto model = open(makeProject(dir / "take"));
    ASSERT_TRUE(model);
    const double step = 0.05;
    std::vector<double> commits; // seconds since the first commit
    double now = 0;
    int writes = 0;
    std::size_t seen = 0;
    for (int i = 0; i < 100; ++i, now += step) {
        if (i % 5 == 0) {
            model->commit([&](Edit& e) { e.zooms.push_back(zoomAt(double(commits.size()))); });
            commits.push_back(now);
        }
        run(step);
        std::size_t onDisk = stored(dir / "take").edit.zooms.size();
        if (onDisk != seen) ++writes;
        seen = onDisk;
        // The oldest edit not on disk is younger than the bound.
        if (onDisk < commits.size()) {
            EXPECT_LE(now + step - commits[onDisk], 0.6 + step + 1e-9) << "at " << now;
        }
    }
    EXPECT_GE(writes, 5);
}

TEST_F(EditorSave, ACommitThatChangesNothingRecordsNothingButStillWrites) {
    auto model = open(makeProject(dir / "take"));
    ASSERT_TRUE(model);
    fs::remove(dir / "take/project.json");
    model->commit();
    EXPECT_EQ(model->history().size(), 1u);
    run(0.5);
    EXPECT_TRUE(fs::exists(dir / "take/project.json"));
}

TEST_F(EditorSave, FlushStoresThePlayheadInThirtiethsWithinTheRecording) {
    struct Case {
        double time;
        std::optional<double> expected; // nothing: nothing is written
    };
    const Case cases[] = {
        {0, std::nullopt},                // nothing pending, playhead on the stored 0
        {12.3456, 370.0 / 30},            // down to a thirtieth
        {45, std::floor(30 * 30.0) / 30}, // beyond the end: the duration
        {-3, 0},
        {NAN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        test::TempDir folder;
        auto project = makeProject(folder / "take");
        if (c.time < 0 || std::isnan(c.time)) project->playhead = 5; // so that 0 is a change
        auto model = open(project);
        ASSERT_TRUE(model);
        fs::remove(folder / "take/project.json");
        model->clock().setTime(c.time);
        EXPECT_TRUE(model->flushEdits());
        if (!c.expected) {
            EXPECT_FALSE(fs::exists(folder / "take/project.json"));
            continue;
        }
        ASSERT_TRUE(fs::exists(folder / "take/project.json"));
        EXPECT_DOUBLE_EQ(stored(folder / "take").playhead.value_or(-1), *c.expected);
        EXPECT_DOUBLE_EQ(project->playhead.value_or(-1), *c.expected);
    }
}

TEST_F(EditorSave, AFailedWriteKeepsTheOldFileAndThePlayheadUntilAFlushSucceeds) {
    auto project = makeProject(dir / "take");
    project->playhead = 1;
    project->save();
    auto model = open(project);
    ASSERT_TRUE(model);
    // A directory in place of project.json: the rename over it fails (root ignores permissions).
    fs::remove(dir / "take/project.json");
    fs::create_directory(dir / "take/project.json");
    model->seek(7);
    model->commit([](Edit& e) { e.style.radius = 9; });
    EXPECT_FALSE(model->flushEdits());
    ASSERT_TRUE(model->saveError());
    EXPECT_NE(model->saveError()->find("project.json"), std::string::npos) << *model->saveError();
    EXPECT_TRUE(model->editsPending());
    EXPECT_EQ(project->playhead, 1);
    EXPECT_TRUE(fs::is_directory(dir / "take/project.json"));
    EXPECT_TRUE(host.styles.empty());
    EXPECT_TRUE(namesIn(dir / "take") == std::vector<std::string>{"project.json"});

    // The delayed save fails the same way, without waiting on the main thread.
    model->commit([](Edit& e) { e.style.radius = 10; });
    run(0.5);
    EXPECT_TRUE(model->saveError());

    fs::remove(dir / "take/project.json");
    EXPECT_TRUE(model->flushEdits());
    EXPECT_FALSE(model->saveError());
    EXPECT_FALSE(model->editsPending());
    ProjectFile file = stored(dir / "take");
    EXPECT_EQ(file.edit.style.radius, 10);
    EXPECT_EQ(file.playhead, 7);
    EXPECT_EQ(host.styles.size(), 1u);
}

// On a full disk the document on disk stays whole, nothing is left beside it, and the user is
// told why; once there is room the edit is written.
TEST_F(EditorSave, AFullDiskKeepsTheOldDocumentWholeAndSaysWhy) {
    fs::create_directory(dir / "disk");
    SmallDisk disk(dir / "disk", 1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a tmpfs here (needs root): " << disk.why();
    auto model = open(makeProject(dir / "disk/take"));
    ASSERT_TRUE(model);
    const auto before = readText(dir / "disk/take/project.json");
    ASSERT_TRUE(disk.fillUntil(0, "take/filler"));

    model->commit([](Edit& e) { e.style.radius = 9; });
    EXPECT_FALSE(model->flushEdits());
    ASSERT_TRUE(model->saveError());
    EXPECT_NE(model->saveError()->find("No space left"), std::string::npos) << *model->saveError();
    EXPECT_TRUE(model->editsPending());
    EXPECT_EQ(readText(dir / "disk/take/project.json"), before);
    EXPECT_EQ(namesIn(dir / "disk/take"), (std::vector<std::string>{"filler", "project.json"}));

    fs::remove(dir / "disk/take/filler");
    EXPECT_TRUE(model->flushEdits());
    EXPECT_FALSE(model->saveError());
    EXPECT_EQ(stored(dir / "disk/take").edit.style.radius, 9);
}

TEST_F(EditorSave, TheLookForNewRecordingsIsHandedOverOnlyWhenItChanged) {
    auto model = open(makeProject(dir / "take"));
    ASSERT_TRUE(model);
    model->commit([](Edit& e) { e.zooms.push_back(zoomAt(1)); });
    ASSERT_TRUE(model->flushEdits());
    model->commit([](Edit& e) { e.zooms.push_back(zoomAt(5)); });
    ASSERT_TRUE(model->flushEdits());
    EXPECT_TRUE(host.styles.empty());
    model->commit([](Edit& e) { e.style.radius = 2; });
    ASSERT_TRUE(model->flushEdits());
    ASSERT_EQ(host.styles.size(), 1u);
    EXPECT_EQ(host.styles.back().radius, 2);
}

// An imported movie's take starts without camera bubble or frame; editing it hands over only
// what the user changed there, so new recordings keep the look chosen for recordings.
TEST_F(EditorSave, OnlyTheFieldsChangedInTheEditorCarryOverToNewRecordings) {
    host.last.cam.show = true;
    host.last.padding = 40;
    host.last.radius = 12;
    host.last.cam.size = 0.3;
    Edit imported;
    imported.style.cam.show = false;
    imported.style.padding = 0;
    imported.style.radius = 0;
    imported.style.shadow = 0;
    auto model = open(makeProject(dir / "take", testRecording(), imported));
    ASSERT_TRUE(model);
    model->commit([](Edit& e) { e.zooms.push_back(zoomAt(1)); });
    ASSERT_TRUE(model->flushEdits());
    EXPECT_TRUE(host.styles.empty());
    model->commit([](Edit& e) {
        e.style.shadow = 5;
        e.style.cam.size = 0.4;
    });
    ASSERT_TRUE(model->flushEdits());
    ASSERT_EQ(host.styles.size(), 1u);
    Style expected = host.last;
    expected.shadow = 5;
    expected.cam.size = 0.4;
    EXPECT_EQ(host.styles.back().toJson(), expected.toJson());
    // Back to what it was is a choice too.
    model->commit([](Edit& e) { e.style.shadow = 0; });
    ASSERT_TRUE(model->flushEdits());
    ASSERT_EQ(host.styles.size(), 2u);
    EXPECT_EQ(host.styles.back().shadow, 0);
    EXPECT_TRUE(host.styles.back().cam.show);
    EXPECT_EQ(host.styles.back().padding, 40);
}

TEST_F(EditorSave, NonFiniteNumbersNeverEnterTheEdit) {
    auto model = open(makeProject(dir / "take"));
    ASSERT_TRUE(model);
    model->commit([](Edit& e) { e.style.padding = 0.1; });
    model->commit([](Edit& e) { e.zooms.push_back(zoomAt(NAN)); });
    Edit live = model->edit();
    live.style.cutLength = INFINITY;
    model->setEdit(live);
    EXPECT_TRUE(model->edit().zooms.empty());
    EXPECT_EQ(model->edit().style.cutLength, Style{}.cutLength);
    EXPECT_EQ(model->history().size(), 2u);
    EXPECT_TRUE(model->flushEdits());
    EXPECT_EQ(stored(dir / "take").edit.style.padding, 0.1);
}

TEST_F(EditorSave, ClosingTheEditorWritesPendingEditsAndOpeningClearsStaleTemporaries) {
    auto project = makeProject(dir / "take");
    writeFileAtomically(dir / "take/.project.json.Ab12Cd", "half");
    writeFileAtomically(dir / "take/.project.json.keep", "not ours");
    auto model = open(project);
    ASSERT_TRUE(model);
    EXPECT_FALSE(fs::exists(dir / "take/.project.json.Ab12Cd"));
    EXPECT_TRUE(fs::exists(dir / "take/.project.json.keep"));
    model->commit([](Edit& e) { e.style.radius = 4; });
    model.reset();
    EXPECT_EQ(stored(dir / "take").edit.style.radius, 4);
    run(1); // nothing left to run into a gone model
}

TEST_F(EditorSave, ClosingRecordsAndWritesALiveChangeThatNoGestureEndRecorded) {
    auto model = open(makeProject(dir / "take"));
    ASSERT_TRUE(model);
    Edit typed = model->edit();
    typed.style.frameTitle = "typed without Return";
    model->setEdit(typed);
    model->apply();
    EXPECT_FALSE(model->canUndo());
    model.reset();
    EXPECT_EQ(stored(dir / "take").edit.style.frameTitle, "typed without Return");

    auto again = open(makeProject(dir / "other"));
    ASSERT_TRUE(again);
    Edit held = again->edit();
    held.style.padding = 0.12;
    again->setEdit(held);
    EXPECT_TRUE(again->flushEdits());
    EXPECT_EQ(again->history().size(), 2u) << "the flush records it as one step";
    EXPECT_DOUBLE_EQ(stored(dir / "other").edit.style.padding, 0.12);
    EXPECT_TRUE(again->flushEdits());
    EXPECT_EQ(again->history().size(), 2u) << "nothing new: nothing recorded";
}

// Another program (the command line, a second window) saves the take while it is open here.
void saveElsewhere(const fs::path& folder, const std::function<void(Project&)>& change) {
    auto other = Project::load(folder);
    change(*other);
    other->save();
}

TEST_F(EditorSave, AnotherProgramsSaveIsMergedInNotWrittenOver) {
    auto project = makeProject(dir / "take");
    auto model = open(project);
    ASSERT_TRUE(model);
    model->commit([](Edit& e) { e.zooms.push_back(zoomAt(1)); });
    ASSERT_TRUE(model->flushEdits());

    // Parts only one side changed come from that side, on the flush and on the delayed save.
    saveElsewhere(dir / "take", [](Project& p) {
        Edit e = p.edit();
        e.style.radius = 5;
        e.voice.on = true;
        p.setEdit(e);
        p.title = "Renamed";
    });
    model->commit([](Edit& e) { e.zooms.push_back(zoomAt(6)); });
    EXPECT_TRUE(model->flushEdits());
    saveElsewhere(dir / "take", [](Project& p) {
        Edit e = p.edit();
        e.gains.mic = 0.5;
        p.setEdit(e);
    });
    model->commit([](Edit& e) { e.zooms.push_back(zoomAt(10)); });
    run(1);
    EXPECT_FALSE(model->saveError());
    EXPECT_FALSE(model->editsPending());
    for (const Edit& e : {stored(dir / "take").edit, model->edit()}) {
        EXPECT_EQ(e.zooms.size(), 3u);
        EXPECT_EQ(e.style.radius, 5);
        EXPECT_TRUE(e.voice.on);
        EXPECT_EQ(e.gains.mic, 0.5);
    }
    EXPECT_EQ(stored(dir / "take").title, "Renamed");

    // Both changed the look: theirs stays on disk and shows, the user is told, and Undo brings
    // back ours, which a save then writes: the user chose it.
    saveElsewhere(dir / "take", [](Project& p) {
        Edit e = p.edit();
        e.style.radius = 7;
        p.setEdit(e);
    });
    model->commit([](Edit& e) { e.style.radius = 9; });
    EXPECT_FALSE(model->flushEdits());
    ASSERT_TRUE(model->saveError());
    EXPECT_NE(model->saveError()->find("Another program saved this take"), std::string::npos);
    EXPECT_EQ(stored(dir / "take").edit.style.radius, 7);
    EXPECT_EQ(model->edit().style.radius, 7);
    model->undo();
    EXPECT_EQ(model->edit().style.radius, 9);
    EXPECT_TRUE(model->flushEdits());
    EXPECT_FALSE(model->saveError());
    EXPECT_EQ(stored(dir / "take").edit.style.radius, 9);
    EXPECT_EQ(stored(dir / "take").edit.zooms.size(), 3u);
}

} // namespace
} // namespace velmo::test
