/*
 * Runs the sheet that joins takes into a sequence against take folders in a temporary library. A
 * test writes its takes to disk, calls start() to build the app state over that library, then
 * adds, moves, trims or removes clips in a sheet. A build ends through the event loop, so tests
 * pump it until the sheet is no longer busy. A fake opener notes each project the sheet asks to
 * open, which shows whether a build or an edit got that far.
 */
#include "platform/files/settings.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "ui/library/sequence_sheet.h"
#include "ui/library/take_actions.h"
#include "ui/shell/qt_main_loop.h"
#include "ui_test_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using ui::AppState;
using ui::SequenceSheet;
using ui::TakeActions;

class SequenceSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiApp();
        std::filesystem::create_directories(library());
    }
    std::filesystem::path library() const { return dir / "library"; }

    // A take with a real screen recording of `seconds`.
    std::filesystem::path recordedTake(const std::string& name, int cuts = 0) {
        auto folder = makeTake(library(), {name, name, 3.0, {320, 240}, false, 0, cuts});
        writePatternMovie(folder / "screen.mov");
        return folder;
    }

    // Call this after the takes are on disk: take() searches the project list straight afterwards,
    // with no refresh in between.
    void start() {
        app = std::make_unique<AppState>(
            AppState::Services{loop, settings, library(), nullptr, {}, {}, nullptr});
        actions = std::make_unique<TakeActions>(
            *app, TakeActions::Services{[this](Project::Ptr p, TakeActions::Opened done) {
                                            // Opening completes at once with a fake editor, so a
                                            // test can check the list right after the call that
                                            // opens a take.
                                            opened.push_back(p);
                                            done(std::make_shared<FakeEditor>(), nullptr);
                                        },
                                        {},
                                        {},
                                        {}});
    }

    Project::Ptr take(const std::filesystem::path& folder) {
        for (const auto& t : app->projects())
            if (t->folder() == folder) return t;
        ADD_FAILURE() << "no take " << folder;
        return nullptr;
    }

    TempDir dir;
    ui::QtMainLoop loop;
    Settings settings{dir / "settings.json"};
    // The actions hold on to the app state, so they are declared after it and destroyed before it.
    // Both go before the settings, the loop and the temporary folder.
    std::unique_ptr<AppState> app;
    std::unique_ptr<TakeActions> actions;
    std::vector<Project::Ptr> opened;
};

TEST_F(SequenceSheetTest, TwoTakesBuildIntoANewTakeThatOpens) {
    auto a = recordedTake("Velmo A", 1);
    auto b = recordedTake("Velmo B");
    start();
    SequenceSheet sheet(*actions, nullptr, {});
    EXPECT_FALSE(sheet.buildButton()->isEnabled());
    sheet.addTake(*take(a));
    sheet.addTake(*take(b));
    // One cut takes a quarter of a second out of the 3.0 recorded, hence 2.75 for the first clip.
    ASSERT_EQ(sheet.clips().size(), 2u);
    // The take with a cut ends at its finished length, not its recorded one.
    EXPECT_NEAR(sheet.clips()[0].end, 2.75, 1e-9);
    EXPECT_NEAR(sheet.clips()[1].end, 3.0, 1e-9);
    // Moving past either end does nothing.
    const auto before = sheet.clips();
    sheet.move(before.front().id, -1);
    sheet.move(before.back().id, 1);
    EXPECT_EQ(sheet.clips(), before);
    // With two clips, moving the first down by one swaps them, so the former last clip now leads.
    sheet.move(before.front().id, 1);
    EXPECT_EQ(sheet.clips().front().id, before.back().id);
    sheet.show();
    widgetShot(sheet, "sequence-sheet");

    sheet.build();
    EXPECT_TRUE(sheet.busy());
    EXPECT_EQ(sheet.buildButton()->text(), "Building…");
    ASSERT_TRUE(pumpUntil([&] { return !sheet.busy(); }, 300));
    EXPECT_FALSE(sheet.error()) << sheet.error().value_or("");
    // The two sources stay and the built sequence joins them: 2 + 1 = 3.
    EXPECT_EQ(app->projects().size(), 3u);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(SequenceClip::readList(*opened[0]));
    EXPECT_FALSE(app->screen().isHome());
}

TEST_F(SequenceSheetTest, TrimFieldsShowThousandthsAndKeepTheExactTime) {
    auto a = makeTake(library(), {"Long", "Long", 25.77094152, {320, 240}, false, 0, 0});
    start();
    SequenceSheet sheet(*actions, nullptr, {});
    sheet.addTake(*take(a));
    QStringList shown;
    for (const char* name : {"Start seconds", "End seconds"})
        for (auto* field : sheet.findChildren<QLineEdit*>())
            if (field->accessibleName() == name) shown << field->text();
    // The field rounds 25.77094152 to 25.771 for display only; reading the time back from the text
    // would lose the remaining digits.
    EXPECT_EQ(shown, (QStringList{"0", "25.771"}));
    ASSERT_EQ(sheet.clips().size(), 1u);
    EXPECT_DOUBLE_EQ(sheet.clips()[0].end, 25.77094152);
}

TEST_F(SequenceSheetTest, CancelDuringABuildLeavesNoFolder) {
    auto a = recordedTake("Velmo A");
    start();
    SequenceSheet sheet(*actions, nullptr, {});
    sheet.addTake(*take(a));
    // Taken before the build, so a folder left behind by the cancelled build would show up as an
    // extra name.
    const auto folders = namesIn(library());
    sheet.build();
    sheet.reject(); // Escape does nothing while building
    EXPECT_TRUE(sheet.busy());
    // Cancelling only asks the build to end, so the wait below is still needed before looking at
    // the folders.
    sheet.cancel();
    ASSERT_TRUE(pumpUntil([&] { return !sheet.busy(); }, 300));
    EXPECT_FALSE(sheet.error());
    EXPECT_EQ(namesIn(library()), folders);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(sheet.buildButton()->text(), "Build Sequence");
}

TEST_F(SequenceSheetTest, ClipFoldersOutsideTheLibraryAreRefused) {
    auto a = recordedTake("Velmo A");
    auto sequence = makeTake(library(), {"Sequence X", std::string("Seq")});
    std::vector<SequenceClip> clips(3);
    clips[0].folder = "../x";
    clips[1].folder = "/etc";
    // This one starts with a harmless name, but "sources/.." cancels out and leaves
    // "../../outside", so checking only the start of the path would miss it.
    clips[2].folder = "sources/../../../outside";
    for (auto& c : clips) {
        c.id = Uuid::random();
        c.name = "Clip";
        c.end = 1;
    }
    writeText(sequence / "sequence.json", SequenceClip::encodeList(clips));
    start();
    SequenceSheet sheet(*actions, take(sequence), {});
    ASSERT_EQ(sheet.clips().size(), 3u);
    for (const auto& c : clips) {
        sheet.editSource(c.id);
        EXPECT_EQ(sheet.error().value_or(""), "The take of the clip “Clip” is not in the library.")
            << c.folder;
    }
    EXPECT_TRUE(opened.empty());

    sheet.build();
    ASSERT_TRUE(pumpUntil([&] { return !sheet.busy(); }, 60));
    EXPECT_TRUE(sheet.error());
    EXPECT_TRUE(opened.empty());

    // A clip inside the library opens its take.
    auto inside = sheet.clips()[0].id;
    // Removing a clip closes the gap, so index 1 is the old second clip here and the old third on
    // the next line.
    sheet.removeClip(sheet.clips()[1].id);
    sheet.removeClip(sheet.clips()[1].id);
    sheet.removeClip(inside);
    sheet.addTake(*take(a));
    sheet.editSource(sheet.clips()[0].id);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->folder(), a);
}

} // namespace
} // namespace velmo::test
