#include "model/json.h"
#include "model/project.h"
#include "model/project_write.h"
#include "model/summary_document.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

Json summaryOf(const std::string& text, std::size_t maxBytes = 1 << 20, int maxDepth = 64) {
    test::TempDir dir;
    test::writeText(dir / "doc.json", text);
    const int fd = ::open((dir / "doc.json").c_str(), O_RDONLY | O_CLOEXEC);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    return readSummaryDocument(fd, "doc.json", maxBytes, maxDepth);
}

// Only the recording's own tracks are left out (as empty lists); keys of those names anywhere
// else, and everything else, read as the whole parse reads them.
TEST(TakeSummary, LeavesOutOnlyTheRecordingsTracks) {
    const std::string text =
        R"({"cursor":[1],"recording":{"duration":3.5,"cursor":[{"t":0,"x":1,"y":2,"s":0},{}],)"
        R"("pixelSize":[10,20],"clicks":[{"t":1,"x":0,"y":0}],"nested":{"cursor":[7],"a":[[],{}]},)"
        R"("activity":[[[{"deep":[1,2]}]]],"keystrokes":[{"t":1,"label":"⌘C"}],"still":null,)"
        R"("big":18446744073709551615,"neg":-3,"f":1.25e-3,"s":"x\"y\u00e9"},)"
        R"("edit":{"clicks":[1,2],"list":[{"cursor":[3]}]},"title":"T","recording2":{"cursor":[1]}})";
    Json expected = json::parse(text);
    for (const char* key : kSummaryLeftOut)
        expected["recording"][key] = Json::array();
    const Json summary = summaryOf(text);
    EXPECT_EQ(summary, expected);
    EXPECT_EQ(summary.dump(), expected.dump()) << "keys in the same order";
    // Tracks that are no lists (a damaged file) are passed over the same way.
    EXPECT_EQ(summaryOf(R"({"recording":{"cursor":5,"clicks":"x","activity":null}})"),
              json::parse(R"({"recording":{"cursor":[],"clicks":[],"activity":[]}})"));
    EXPECT_EQ(summaryOf("[1,{\"recording\":{\"cursor\":[1]}}]"),
              json::parse("[1,{\"recording\":{\"cursor\":[1]}}]"))
        << "only a root object has a recording";
}

TEST(TakeSummary, RefusesWhatTheWholeParseRefuses) {
    const std::string deep = std::string(65, '[') + std::string(65, ']');
    // Depth counts inside a left-out track as well; the rest of a track's text is read when the
    // take is opened whole.
    for (const std::string& text :
         {std::string(R"({"recording":{"cursor":[{}],}})"), std::string(R"({"a":1} {"b":2})"),
          std::string(), R"({"recording":{"cursor":)" + deep + "}}", deep}) {
        std::string whole;
        try {
            json::parse(text);
        } catch (const DecodeError& e) {
            whole = e.what();
        }
        ASSERT_NE(whole, "") << text;
        try {
            summaryOf(text);
            ADD_FAILURE() << text;
        } catch (const DecodeError& e) {
            EXPECT_EQ(std::string(e.what()), whole) << text;
        }
    }
    try {
        summaryOf(R"({"recording":{"cursor":[1,2,3,4,5,6,7,8,9]}})", 20);
        ADD_FAILURE() << "read past the limit";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), EFBIG);
    }
}

Recording tracked() {
    Recording r;
    r.duration = 4;
    r.pixelSize = {640, 480};
    r.cursor = {{0, 0.1, 0.2, 0}, {1, 0.3, 0.4, std::nullopt}};
    r.clicks = {{0.5, 0.3, 0.4}};
    r.activity = {{1, 0, 0, 1, 1, 0.5}};
    r.keystrokes = std::vector<KeyStroke>{{1, "⌘C"}};
    return r;
}

// A summary lists as the whole take does; saving it, as a rename from the library does, keeps
// the tracks on disk; and whole() reads them.
TEST(TakeSummary, ASavedSummaryKeepsItsTracks) {
    test::TempDir dir;
    const fs::path folder = dir / "Take";
    fs::create_directories(folder);
    Edit edit;
    edit.zooms.push_back(Zoom{.start = 0, .end = 1});
    Project made(folder, tracked(), edit);
    made.title = "Demo";
    made.save();

    const auto summary = Project::loadSummary(folder);
    EXPECT_TRUE(summary->recording.tracksLeftOut);
    EXPECT_TRUE(summary->recording.cursor.empty() && summary->recording.clicks.empty() &&
                summary->recording.activity.empty());
    EXPECT_EQ(summary->recording.keystrokes, tracked().keystrokes);
    EXPECT_EQ(summary->recording.duration, 4);
    EXPECT_EQ(summary->displayName(), "Demo");
    EXPECT_EQ(summary->edit().zooms.size(), 1u);
    EXPECT_EQ(summary->diskStamp, Project::load(folder)->diskStamp);
    EXPECT_EQ(Project::all(dir.path()).at(0)->recording.tracksLeftOut, true);

    // As the library's rename saves: a handle of its own made from the summary's document.
    auto renamed = std::make_shared<Project>(folder, summary->file());
    renamed->diskStamp = summary->diskStamp;
    renamed->title = "Renamed";
    renamed->save();
    const auto reread = Project::load(folder);
    EXPECT_EQ(reread->title, "Renamed");
    EXPECT_EQ(reread->recording, tracked());
    EXPECT_FALSE(reread->recording.tracksLeftOut);

    // Another save meanwhile still wins over a stale summary.
    summary->title = "Stale";
    EXPECT_THROW(summary->save(), TakeChanged);

    const auto whole = Project::whole(Project::loadSummary(folder));
    EXPECT_FALSE(whole->recording.tracksLeftOut);
    EXPECT_EQ(whole->recording, tracked());
    EXPECT_EQ(whole->title, "Renamed");
    EXPECT_EQ(Project::whole(whole), whole) << "a whole take is itself";
}

} // namespace
} // namespace velmo
