// A take's document read as the library reads it (a summary) and as the editor reads it (whole):
// every list entry by entry, the two agreeing on every document.

#include "model/json.h"
#include "model/project.h"
#include "model/project_write.h"
#include "model/regular_file.h"
#include "model/take_document.h"
#include "model_fixtures.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>
#include <string>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using test::replaced;

// A take holding one of everything.
std::string seed() {
    return readFile(std::string(VELMO_SOURCE_DIR) + "/tests/fuzz/seeds/take.json");
}

const std::string kCursor =
    R"("cursor":[{"t":0,"x":0.5,"y":0.5,"s":0},{"t":0.016,"x":0.51,"y":0.5},)"
    R"({"t":0.033,"x":-0.2,"y":0.52,"s":1}])";
const std::string kClick = R"({"t":1.25,"x":0.3,"y":0.4})";

// What reading a take gave: nothing but the reason when it was refused.
struct Outcome {
    std::string refused;
    int unreadableEntries = 0;
    bool operator==(const Outcome&) const = default;
};

template <class Read> Outcome outcomeOf(Read read) {
    try {
        return {"", read()->unreadableEntries};
    } catch (const std::exception& e) {
        return {Project::unreadableReason(e), 0};
    }
}

// Damage in any list, or in its text, refuses the take for the listing as for the editor; a bad
// entry of the edit's lenient lists costs only itself in both.
TEST(TakeDocument, ListingAndOpeningAgreeOnEveryDamagedList) {
    const std::string text = seed();
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    struct Row {
        const char* name;
        std::string json;
        bool refused;
    };
    std::vector<Row> rows = {
        {"as written", text, false},
        {"a click without x", replaced(text, kClick, R"({"t":1.25,"y":0.4})"), true},
        {"the pointer track a number", replaced(text, kCursor, R"("cursor":5)"), true},
        {"a pointer entry a number", replaced(text, kCursor, R"("cursor":[5])"), true},
        {"an activity time that is text", replaced(text, R"({"t":2,"x0")", R"({"t":"x","x0")"),
         true},
        {"a pointer shape of 1.5", replaced(text, R"("s":1})", R"("s":1.5})"), true},
        {"mismatched brackets", replaced(text, kClick + "]", R"({"t":1.25,"x":0.3,"y":0.4]])"),
         true},
        {"a NUL in a text", replaced(text, R"("s":0})", std::string("\"s\":0,\"n\":\"a\0b\"}", 15)),
         true},
        {"a NUL between entries",
         replaced(text, R"(},{"t":0.016)", std::string("},\0{\"t\":0.016", 13)), true},
        {"invalid UTF-8 in a text", replaced(text, R"("s":0})", "\"s\":0,\"n\":\"\xff\"}"), true},
        {"a trailing comma", replaced(text, R"("s":1}])", R"("s":1},])"), true},
        {"a byte order mark before an entry",
         replaced(text, R"("clicks":[)", "\"clicks\":[\xEF\xBB\xBF"), true},
        {"nested too deeply", replaced(text, R"("clicks":[)", R"("clicks":[)" + deep + ","), true},
        {"a keystroke without its label", replaced(text, R"("label":"⌃⌥⇧⌘K")", R"("l":1)"), true},
        {"a cursor picture outside the take", replaced(text, R"(cursors\/1.png)", R"(..\/1.png)"),
         true},
        {"a sound label that is no text", replaced(text, R"(["system","mic"])", "[1]"), true},
        {"an unknown list with bad text",
         replaced(text, R"("title":)", "\"junk\":[\"\xff\"],\"title\":"), true},
        {"an unknown list", replaced(text, R"("title":)", R"("junk":[[],{"a":[1]}],"title":)"),
         false},
        {"an edit list with bad text", replaced(text, R"("cuts":[)", R"("cuts":[{},])"), true},
        {"an edit list that is no list", replaced(text, R"("speeds":[)", R"("speeds":5,"x":[)"),
         false},
    };
    // Of every list of the edit, an entry that can't be read.
    for (const char* list : {"zooms", "cuts", "masks", "captions", "annotations", "speeds",
                             "freezes", "scenes", "sounds", "screens", "sections"})
        rows.push_back({list,
                        replaced(text, "\"" + std::string(list) + "\":[",
                                 "\"" + std::string(list) + "\":[{},"),
                        false});

    test::TempDir dir;
    int n = 0;
    for (const Row& row : rows) {
        const fs::path folder = dir / std::to_string(n++);
        fs::create_directories(folder);
        test::writeText(folder / "project.json", row.json);
        const Outcome listed = outcomeOf([&] { return Project::loadSummary(folder); });
        const Outcome opened = outcomeOf([&] { return Project::load(folder); });
        EXPECT_EQ(listed, opened) << row.name << ": listed " << listed.refused << ", opened "
                                  << opened.refused;
        EXPECT_EQ(!opened.refused.empty(), row.refused) << row.name << ": " << opened.refused;
        if (!row.refused && std::string_view(row.name) != "as written" &&
            std::string_view(row.name) != "an unknown list") {
            EXPECT_EQ(opened.unreadableEntries, 1) << row.name;
        }
    }
    // The reason names the entry.
    EXPECT_EQ(outcomeOf([&] { return Project::load(dir / "1"); }).refused,
              R"(its project.json is damaged ("recording": "clicks": [0]: missing "x"))");
}

// Everything but the recording's tracks reads as the whole take; the tracks are checked, not
// kept; text that isn't JSON is refused where the whole parse refuses it (a bad entry before it
// is refused first).
TEST(TakeDocument, ASummaryIsTheTakeWithoutItsTracks) {
    const std::string text = seed();
    const ProjectFile whole = ProjectFile::decode(text);
    test::TempDir dir;
    fs::create_directories(dir / "Take");
    test::writeText(dir / "Take" / "project.json", text);
    const auto summary = Project::loadSummary(dir / "Take");
    EXPECT_TRUE(summary->recording.tracksLeftOut);
    ProjectFile expected = whole;
    expected.recording.cursor.clear();
    expected.recording.clicks.clear();
    expected.recording.activity.clear();
    expected.title = summary->title;
    EXPECT_EQ(summary->file(), expected);
    EXPECT_EQ(whole.encode(), text) << "the streamed encoding is the stored one";

    for (const std::string& bad :
         {std::string(R"({"recording":{"cursor":[{"t":0,"x":0,"y":0}],}})"),
          std::string(R"({"a":1} {"b":2})"), std::string(),
          std::string(R"({"edit":{"zooms":[1 2]}})"),
          std::string(R"({"recording":{"cursor":[{"t":1,]}})"), std::string("[1,2,]"),
          std::string(R"({"edit":{"zooms":[1,)"), std::string(70, '[') + std::string(70, ']')}) {
        std::string expectedWhy;
        try {
            json::parse(bad);
        } catch (const DecodeError& e) {
            expectedWhy = e.what();
        }
        ASSERT_NE(expectedWhy, "") << bad;
        try {
            ProjectFile::decode(bad);
            ADD_FAILURE() << bad;
        } catch (const DecodeError& e) {
            EXPECT_EQ(std::string(e.what()), expectedWhy) << bad;
        }
    }
}

// A save of a summary, as a rename from the library makes, copies the tracks on disk through;
// whole() reads them.
TEST(TakeDocument, ASavedSummaryKeepsItsTracks) {
    test::TempDir dir;
    const fs::path folder = dir / "Take";
    fs::create_directories(folder);
    test::writeText(folder / "project.json", seed());
    const ProjectFile original = ProjectFile::decode(seed());

    const auto summary = Project::loadSummary(folder);
    EXPECT_EQ(summary->diskStamp, Project::load(folder)->diskStamp);
    EXPECT_EQ(Project::all(dir.path()).at(0)->recording.tracksLeftOut, true);

    auto renamed = std::make_shared<Project>(folder, summary->file());
    renamed->diskStamp = summary->diskStamp;
    renamed->title = "Renamed";
    renamed->save();
    ProjectFile expected = original;
    expected.title = "Renamed";
    EXPECT_EQ(test::readText(folder / "project.json"), expected.encode());

    // Another save meanwhile still wins over a stale summary.
    summary->title = "Stale";
    EXPECT_THROW(summary->save(), TakeChanged);

    const auto whole = Project::whole(Project::loadSummary(folder));
    EXPECT_FALSE(whole->recording.tracksLeftOut);
    EXPECT_EQ(whole->file(), expected);
    EXPECT_EQ(Project::whole(whole), whole) << "a whole take is itself";
}

// A recording checkpoint, progress.json, is read the same way.
TEST(TakeDocument, ACheckpointReadsAsItsRecording) {
    const Recording recording = ProjectFile::decode(seed()).recording;
    const std::string text = json::encode(recording.toJson());
    test::TempDir dir;
    auto read = [&](const std::string& stored) {
        test::writeText(dir / "progress.json", stored);
        const RegularFile file(dir / "progress.json");
        return readRecordingDocument(file.fd(), "progress.json");
    };
    EXPECT_EQ(read(text), recording);
    EXPECT_EQ(read(replaced(text, R"("clicks":)", R"("junk":[[],{}],"clicks":)")), recording);
    try {
        read(replaced(text, kClick, R"({"t":1.25,"y":0.4})"));
        ADD_FAILURE() << "a click without x";
    } catch (const DecodeError& e) {
        EXPECT_EQ(e.message(), R"("clicks": [0]: missing "x")");
    }
}

} // namespace
} // namespace velmo
