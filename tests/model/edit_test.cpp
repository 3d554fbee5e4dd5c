/*
 * Checks how an edit is read from JSON, written back and compared. Reading is lenient: a damaged
 * value falls back to its default or drops its own entry, numbers out of range are limited, and
 * only a top level that is no object throws. Writing uses a fixed key order, and the tests read
 * the result back to show that nothing is lost. Comparison covers order, identity and text.
 */
#include "model/edit.h"
#include "model/json.h"
#include "model_fixtures.h"

#include <functional>
#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::keysOf;
using test::kId1;
using test::kId2;

// Well-formed entries that the tests below use whole or damage with one text replacement, so that
// a single fault separates a good entry from a bad one.
const std::string kCut = R"({"id":")" + kId1 + R"(","start":1,"end":2})";
const std::string kZoom = R"({"id":")" + kId2 + R"(","start":3,"end":5,"scale":2})";

TEST(Edit, EmptyObjectIsTheDefaultEdit) {
    Edit e = json::decode<Edit>("{}");
    EXPECT_EQ(e, Edit{});
    EXPECT_EQ(e.style, Style{});
    EXPECT_EQ(e.gains, (AudioGains{1, 1}));
    EXPECT_EQ(e.voice, (VoiceSettings{false, 1}));
    EXPECT_EQ(e.sync, (Sync{0, 0, 0}));
    EXPECT_FALSE(e.intro || e.music);
}

TEST(Edit, WritesEveryKeyInOrderAndOptionalsOnlyWhenPresent) {
    const std::vector<std::string> fifteen = {
        "zooms",  "cuts",    "style",  "masks",  "gains", "captions", "voice",   "annotations",
        "speeds", "freezes", "scenes", "sounds", "sync",  "screens",  "sections"};
    Edit e;
    EXPECT_EQ(keysOf(e.toJson()), fifteen);
    // Empty lists are written as empty arrays, while an absent intro or music leaves its key out.
    EXPECT_EQ(e.toJson()["zooms"], Json::array());
    e.intro = Card{"Hello", "", 3};
    e.music = Music{"audio-00000000.m4a", "Tune", 0.5, 1};
    // The optional keys have fixed places: intro goes after freezes and music after scenes, not at
    // the end.
    const std::vector<std::string> seventeen = {
        "zooms", "cuts",        "style",  "masks",   "gains",   "captions",
        "voice", "annotations", "speeds", "freezes", "intro",   "scenes",
        "music", "sounds",      "sync",   "screens", "sections"};
    EXPECT_EQ(keysOf(e.toJson()), seventeen);
    EXPECT_EQ(json::decode<Edit>(json::encodeRecord(e)), e);
}

// Each damaged key costs only its own field.
TEST(Edit, DamagedKeysFallBackOneByOne) {
    struct Case {
        std::string json;
        std::function<bool(const Edit&)> holds;
    };
    const std::string cuts = R"("cuts":[)" + kCut + "]";
    // How far the damage spreads depends on the value. An unknown pace drops that one zoom and
    // keeps its neighbour, a music entry without its fade is dropped whole, and a style keeps its
    // good radius while the bad padding returns to 0.07. Many cases add a good cut to show that
    // the rest of the edit is still read.
    const std::vector<Case> cases = {
        {R"({"zooms":[)" + kZoom + "," + test::replaced(kZoom, "{", R"({"pace":"fast",)") + "]," +
             cuts + "}",
         [](const Edit& e) { return e.zooms.size() == 1 && e.cuts.size() == 1; }},
        {R"({"zooms":[)" + test::replaced(kZoom, R"(,"end":5)", "") + "]," + cuts + "}",
         [](const Edit& e) { return e.zooms.empty() && e.cuts.size() == 1; }},
        {R"({"intro":null})", [](const Edit& e) { return !e.intro; }},
        {R"({"intro":{"title":"a","subtitle":"b"}})", [](const Edit& e) { return !e.intro; }},
        {R"({"music":{"file":"a.m4a","title":"t","volume":0.8}})",
         [](const Edit& e) { return !e.music; }},
        {R"({"music":{"file":"\/etc\/a.m4a","title":"t","volume":0.8,"fade":1}})",
         [](const Edit& e) { return !e.music; }},
        {R"({"sounds":[{"id":")" + kId1 + R"(","file":"a.m4a","start":1,"end":2,"volume":1}],)" +
             cuts + "}",
         [](const Edit& e) { return e.sounds.empty() && e.cuts.size() == 1; }},
        {R"({"gains":{"system":0.5}})",
         [](const Edit& e) {
             // Gains are read as a pair: without mic, the valid 0.5 for system is given up as
             // well.
             return e.gains == AudioGains{1, 1};
         }},
        {R"({"sync":{"mic":"x","system":0.1,"camera":0.2}})",
         [](const Edit& e) { return e.sync == Sync{}; }},
        {R"({"voice":{"on":true,"amount":0.5},"gains":{"system":0.5,"mic":2}})",
         [](const Edit& e) {
             return e.voice == VoiceSettings{true, 0.5} && e.gains == AudioGains{0.5, 2};
         }},
        {R"({"style":3,)" + cuts + "}",
         [](const Edit& e) { return e.style == Style{} && e.cuts.size() == 1; }},
        {R"({"style":{"padding":"x","radius":3}})",
         [](const Edit& e) { return e.style.padding == 0.07 && e.style.radius == 3; }},
        {R"({"captions":[{"id":")" + kId1 + R"(","start":1,"text":"a"}],)" + cuts + "}",
         [](const Edit& e) { return e.captions.empty() && e.cuts.size() == 1; }},
        {R"({"cuts":{"0":1},"freezes":[{"id":")" + kId1 + R"(","at":1,"duration":"2"}]})",
         [](const Edit& e) { return e.cuts.empty() && e.freezes.empty(); }},
        {R"({"later":{"key":1},)" + cuts + "}",
         [](const Edit& e) {
             // A key the model does not know is ignored on reading and therefore missing when the
             // edit is written again.
             return e.cuts.size() == 1 && json::encodeRecord(e).find("later") == std::string::npos;
         }},
    };
    for (const auto& c : cases) {
        Edit e = json::decode<Edit>(c.json);
        EXPECT_TRUE(c.holds(e)) << c.json;
    }
}

TEST(Edit, OneBadEntryCostsOnlyItselfAndIsCounted) {
    // The replacement makes the end null and moves the old number to an unknown key, so the text
    // remains valid JSON and only this cut is unreadable.
    const std::string bad = test::replaced(kCut, R"("end":)", R"("end":null,"x":)");
    // The counter is not passed to decode, so it must exist before the call to notice what is
    // skipped.
    json::SkippedEntries skipped;
    const Edit e = json::decode<Edit>(R"({"cuts":[)" + kCut + "," + bad + "," + kCut +
                                      R"(],"masks":7,"zooms":[)" + kZoom + "]}");
    // The two good cuts share one id, and both are kept: reading does not remove duplicates.
    EXPECT_EQ(e.cuts.size(), 2u);
    EXPECT_EQ(e.zooms.size(), 1u);
    EXPECT_TRUE(e.masks.empty());
    EXPECT_EQ(skipped.count(), 2); // the bad cut, and masks that are no list
}

TEST(Edit, HoldsAndGainsAreReadWithinBounds) {
    const Edit e = json::decode<Edit>(
        R"({"freezes":[{"id":")" + kId1 +
        R"(","at":1,"duration":1e9}],"intro":{"title":"a","subtitle":"","duration":1e300},)"
        R"("gains":{"system":1e20,"mic":-3},"style":{"outro":{"title":"b","subtitle":"",)"
        R"("duration":5e9}},"music":{"file":"a.m4a","title":"t","volume":1e20,"fade":1e12}})");
    // Too long a hold is shortened, not treated as damage, so the freeze is still there. The check
    // must stop the test on failure because the next line reads the first entry.
    ASSERT_EQ(e.freezes.size(), 1u);
    EXPECT_EQ(e.freezes[0].duration, kMaxHoldSeconds);
    EXPECT_EQ(e.intro->duration, kMaxHoldSeconds);
    EXPECT_EQ(e.style.outro->duration, kMaxHoldSeconds);
    // Gains are limited at both ends: 1e20 drops to the maximum and -3 rises to 0.
    EXPECT_EQ(e.gains, (AudioGains{kMaxGain, 0}));
    EXPECT_EQ(e.music->volume, kMaxGain);
    EXPECT_EQ(e.music->fade, kMaxHoldSeconds);
    // Ordinary values are read as they are.
    EXPECT_EQ(json::decode<Freeze>(R"({"id":")" + kId1 + R"(","at":1,"duration":2.5})").duration,
              2.5);
}

TEST(Edit, OnlyANonObjectFails) {
    // An empty array fails too, although an empty object is a valid edit.
    for (const char* text : {"[]", "3", "null", "\"edit\""})
        EXPECT_THROW(json::decode<Edit>(text), DecodeError) << text;
}

TEST(Edit, EqualityIsOrderAndIdentitySensitive) {
    Edit a;
    a.cuts = {Cut{.start = 1, .end = 2}, Cut{.start = 4, .end = 5}};
    // The copy takes over the ids, so both edits are equal until the order of the cuts changes.
    Edit b = a;
    EXPECT_EQ(a, b);
    std::swap(b.cuts[0], b.cuts[1]);
    EXPECT_NE(a, b);
    Edit c = a;
    // The times stay the same; a different id alone makes the edits unequal.
    c.cuts[0].id = Uuid::random();
    EXPECT_NE(a, c);
    Edit d = a;
    d.sync.mic = -0.0;
    // Negative zero equals zero, so a sync value that only changed its sign bit is no change.
    EXPECT_EQ(a, d);
    // Canonically equivalent texts are the same text; other texts are not.
    Edit composed = a, decomposed = a, other = a;
    composed.captions = {Caption{.start = 1, .end = 2, .text = "Caf\u00e9", .words = {}}};
    decomposed.captions = composed.captions;
    // One text has é as a single code point, the other as e followed by a combining accent. A
    // comparison byte by byte would call them different.
    decomposed.captions[0].text = "Cafe\u0301";
    other.captions = composed.captions;
    other.captions[0].text = "Cafe";
    EXPECT_EQ(composed, decomposed);
    EXPECT_NE(composed, other);
    decomposed.style.frameTitle = "\u00c5";
    composed.style.frameTitle = "\u212b"; // the angstrom sign
    // The frame title follows the same rule as caption text: U+212B and U+00C5 are canonically
    // equivalent.
    EXPECT_EQ(composed, decomposed);
}

} // namespace
} // namespace velmo
