/*
 * Decodes a seed take document, damages copies of it in one place at a time and checks which
 * damage makes the document unreadable and which costs just a part of the edit. The damaged copies
 * are made by replacing text, so these cases lean on the seed's exact spelling, key order and
 * escaped slashes. The remaining tests go from a ProjectFile in memory to text: which optional
 * keys are written, and what a number that can't be written does to a file already on disk.
 */
#include "model/json.h"
#include "model/project_file.h"
#include "model_fixtures.h"
#include "support/temp_dir.h"
#include "test_paths.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace velmo {
namespace {

using test::replaced;

// A take holding one of everything; also the fuzzer's seed.
std::string seed() {
    return readFile(std::string(VELMO_SOURCE_DIR) + "/tests/fuzz/seeds/take.json");
}

TEST(ProjectFile, FullTakeRoundTripsByteForByte) {
    const std::string text = seed();
    ProjectFile f = ProjectFile::decode(text);
    // Byte equality holds the seed to the encoder's own form: key order, number spelling, escaped
    // slashes and no extra white space. A seed reformatted by hand fails here even if it means the
    // same.
    EXPECT_EQ(f.encode(), text);
    EXPECT_EQ(f.title, "My take");
    EXPECT_EQ(f.metadata, (RecordingMetadata{"A short demo.", "00:00 Start\n00:05 End"}));
    EXPECT_EQ(f.playhead, 3.25);
    EXPECT_EQ(f.edit.zooms.size(), 2u);
    EXPECT_EQ(f.edit.style.aspect, Aspect::tall);
    // at() throws on an empty list, so a lost section fails the test instead of reading past the
    // end.
    EXPECT_EQ(f.edit.sections.at(0).look.tone, Tone::looks()[4].tone);
    EXPECT_EQ(f.recording.cursorShapes->at(1).file, "cursors/1.png");
}

// The document with its whole edit value replaced.
std::string editReplaced(const std::string& text, const std::string& edit) {
    // The 7 is the length of "edit": with its quotes and colon, so the cut starts at the value
    // itself. With edit "7" the result reads "edit":7,"title":"My take". Both marks must be in the
    // text, and the title must directly follow the edit.
    auto from = text.find(R"("edit":)") + 7;
    auto to = text.rfind(R"(,"title":"My take")");
    return text.substr(0, from) + edit + text.substr(to);
}

// What happens to a take whose document was damaged in one place.
TEST(ProjectFile, DamageOutsideTheEditIsFatalInsideItCostsAField) {
    const std::string text = seed();
    struct Case {
        const char* name;
        std::string json;
        std::function<bool(const ProjectFile&)> holds; // empty: the document is unreadable
    };
    // Picks out one of the seed's two zooms by its end and scale. Dropping the end makes that zoom
    // undecodable while the text stays valid JSON.
    const std::string zoomEnd = R"(,"end":3,"scale":2,"pinned")";
    // An edit that is an object may lack anything and is filled with defaults, but a number, null
    // or a list in its place is fatal, as is a missing edit key.
    const std::vector<Case> cases = {
        {"empty edit", editReplaced(text, "{}"), [](auto& f) { return f.edit == Edit{}; }},
        {"edit a number", editReplaced(text, "7"), {}},
        {"edit null", editReplaced(text, "null"), {}},
        {"edit a list", editReplaced(text, "[]"), {}},
        {"zoom without end", replaced(text, zoomEnd, R"(,"scale":2,"pinned")"),
         [](auto& f) {
             // One zoom is lost, not the list: the other zoom, the cut and the music are still
             // there.
             return f.edit.zooms.size() == 1 && f.edit.cuts.size() == 1 && f.edit.music;
         }},
        {"unknown aspect", replaced(text, R"("aspect":"9:16")", R"("aspect":"2:1")"),
         [](auto& f) { return f.edit.style.aspect == Aspect::wide && f.edit.style.radius == 20; }},
        {"title null", replaced(text, R"("title":"My take")", R"("title":null)"),
         [](auto& f) { return !f.title && !f.toJson().contains("title"); }},
        {"extra keys", replaced(text, R"("playhead":3.25)", R"("playhead":3.25,"version":2)"),
         [](auto& f) { return f.encode().find("version") == std::string::npos; }},
        {"unsafe sound file", replaced(text, "audio-5E6F7A8B.wav", R"(..\/..\/x.wav)"),
         [](auto& f) { return f.edit.sounds.empty() && f.edit.music; }},
        {"edit missing", replaced(text, R"("edit":{)", R"("x":{)"), {}},
        {"no cameraOffset", replaced(text, R"(,"cameraOffset":0.031)", ""), {}},
        {"sample without y", replaced(text, R"(,"y":0.5,"s":0)", R"(,"s":0)"), {}},
        {"shape index 1.5", replaced(text, R"("s":1})", R"("s":1.5})"), {}},
        {"metadata without chapters",
         replaced(text, R"(,"chapters":"00:00 Start\n00:05 End")", ""),
         {}},
        {"title a number", replaced(text, R"("title":"My take")", R"("title":5)"), {}},
        {"playhead a text", replaced(text, R"("playhead":3.25)", R"("playhead":"3.25")"), {}},
        {"cursor shape outside", replaced(text, R"(cursors\/1.png)", R"(\/home\/u\/a.png)"), {}},
        {"recording a list", replaced(text, R"("recording":{)", R"("recording":[],"x":{)"), {}},
        {"hasCamera 1", replaced(text, R"("hasCamera":true)", R"("hasCamera":1)"), {}},
        {"overflowing number", replaced(text, "8.5", "1e999"), {}},
        {"NaN literal", replaced(text, "8.5", "NaN"), {}},
        {"invalid UTF-8", replaced(text, "My take", "My \xc3\x28take"), {}},
        {"lone surrogate", replaced(text, "My take", R"(My \ud800 take)"), {}},
        {"deep nesting",
         replaced(text, R"("playhead":3.25)",
                  R"("playhead":3.25,"x":)" + std::string(500, '[') + std::string(500, ']')),
         {}},
        {"not an object", "[" + text + "]", {}},
        {"empty file", "", {}},
        {"two documents", text + text, {}},
    };
    for (const auto& c : cases) {
        if (c.holds) {
            ProjectFile f = ProjectFile::decode(c.json);
            EXPECT_TRUE(c.holds(f)) << c.name;
        } else {
            // The type matters: an error of another class, such as one escaping from the JSON
            // parser, fails the case.
            EXPECT_THROW(ProjectFile::decode(c.json), DecodeError) << c.name;
        }
    }
    // A file cut short anywhere is unreadable, never half read.
    for (std::size_t n = 0; n < text.size(); n += 97)
        EXPECT_THROW(ProjectFile::decode(text.substr(0, n)), DecodeError) << n;
}

// Whether a key is written depends on the optional being set, not on what it holds: a title of
// spaces and a playhead of 0 are both written.
TEST(ProjectFile, OptionalKeysLeftOutWhenAbsent) {
    ProjectFile f;
    f.recording.pixelSize = {640, 480};
    EXPECT_EQ(test::keysOf(f.toJson()), (std::vector<std::string>{"recording", "edit"}));
    // A key left out comes back as an unset optional, so the sparse document still compares equal.
    EXPECT_EQ(ProjectFile::decode(f.encode()), f);
    f.title = "  ";
    f.playhead = 0;
    EXPECT_EQ(test::keysOf(f.toJson()),
              (std::vector<std::string>{"recording", "edit", "title", "playhead"}));
}

TEST(ProjectFile, SavingANonFiniteNumberKeepsThePreviousDocument) {
    test::TempDir dir;
    auto file = dir / "project.json";
    ProjectFile f = ProjectFile::decode(seed());
    // Puts a good document in place first, so that there is something a failed save could lose.
    // Its bytes equal the seed, which is what the check after each failure compares with.
    writeJsonFile(file, f.toJson());
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // A fresh copy for each value, so infinity is tried on a good take and not on one that
        // already holds NaN.
        ProjectFile broken = f;
        broken.edit.freezes.at(0).duration = bad;
        EXPECT_THROW(writeJsonFile(file, broken.toJson()), EncodeError);
        EXPECT_THROW(broken.encode(), EncodeError);
        EXPECT_EQ(readFile(file), seed());
    }
}

} // namespace
} // namespace velmo
