/*
 * Pins how a take's recording record is read and written, and which file names it may hold.
 * Fixture texts are decoded into a Recording, checked through its fields and helpers, and encoded
 * again to be compared byte for byte. Damaged texts are made from the same fixtures by changing
 * one detail, so the fixtures' exact wording matters to several tests. The last test covers the
 * path rule on its own, with names alone and no files on disk.
 */
#include "model/json.h"
#include "model/recording.h"
#include "model/take_path.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

// A screen take's progress.json with every optional key the recorder writes.
const std::string kScreenTake =
    R"({"duration":12.5,"pixelSize":[2880,1800],)"
    R"("cursor":[{"t":0,"x":-0.2,"y":0.5,"s":0},{"t":0.016,"x":0.25,"y":0.5}],)"
    R"("clicks":[{"t":1.5,"x":0.3,"y":0.4}],)"
    R"("activity":[{"t":2,"x0":0,"y0":0.1,"x1":0.5,"y1":0.6,"a":0.12}],)"
    R"("osInsets":{"l":0,"r":0,"t":0.03,"b":0.07},"hasCamera":true,"cameraOffset":-0.042,)"
    R"("pointSize":[1440,900],"cursorRendered":true,)"
    R"("cursorShapes":[{"file":"cursors\/0.png","hotX":4,"hotY":4.5,"w":17,"h":23}],)"
    R"("keystrokes":[{"t":3.25,"label":"⌘C"}],"audioTracks":["system","mic"]})";

// Has none of the optional keys, so those fields decode as unset. Other texts extend it by cutting
// off its last character and appending more keys, so it must end in exactly one closing brace.
const std::string kMinimal =
    R"({"duration":3,"pixelSize":[640,480],"cursor":[],"clicks":[],"activity":[],)"
    R"("hasCamera":false,"cameraOffset":0})";

// An area take: a quarter of its display.
const std::string kAreaTake = kMinimal.substr(0, kMinimal.size() - 1) + R"(,"screenShare":0.25})";

// Comparing text with text pins more than the values: key order, number format, the escaped slash
// and the leaving out of unset keys must all survive.
TEST(Recording, RoundTripsExactly) {
    for (const auto& text : {kScreenTake, kMinimal, kAreaTake}) {
        Recording r = json::decode<Recording>(text);
        EXPECT_EQ(json::encodeRecord(r), text);
        EXPECT_EQ(json::decode<Recording>(json::encodeRecord(r)), r);
    }
    Recording r = json::decode<Recording>(kScreenTake);
    // A position outside 0 to 1 is kept as recorded, not clamped.
    EXPECT_DOUBLE_EQ(r.cursor[0].x, -0.2);
    EXPECT_EQ(r.cursor[0].s, 0);
    // The second sample has no "s", which must stay unset and not become shape 0.
    EXPECT_FALSE(r.cursor[1].s);
    EXPECT_TRUE(r.isCursorRendered());
    EXPECT_FALSE(r.isStill());
    EXPECT_EQ(r.shape(0)->file, "cursors/0.png");
    // One shape is stored, so 1 is just past the end and -1 lies before the start; both give
    // nothing.
    EXPECT_FALSE(r.shape(1) || r.shape(-1));
    Recording m = json::decode<Recording>(kMinimal);
    EXPECT_FALSE(m.cursorShapes);
    // Without a shape list even index 0 must give nothing.
    EXPECT_FALSE(m.shape(0));
    EXPECT_FALSE(m.isCursorRendered());
}

TEST(Recording, StillFalseReadsLikeAbsent) {
    // Swaps the closing brace for two more keys; a null list must decode as unset, not as damage.
    Recording r = json::decode<Recording>(kMinimal.substr(0, kMinimal.size() - 1) +
                                          R"(,"still":false,"cursorShapes":null})");
    EXPECT_FALSE(r.isStill());
    EXPECT_FALSE(r.cursorShapes);
}

TEST(Recording, SampleWithShapeDiffersFromOneWithout) {
    // Index 0 names a real shape, so equality has to tell it from no shape at all.
    EXPECT_NE((CursorSample{1, 0.5, 0.5, 0}), (CursorSample{1, 0.5, 0.5, std::nullopt}));
    EXPECT_EQ((CursorSample{1, 0.5, 0.5, 0}), (CursorSample{1, 0.5, 0.5, 0}));
}

TEST(Recording, SoundTrackLabels) {
    using Labels = std::vector<std::string>;
    Recording r = json::decode<Recording>(kMinimal);
    // With no stored labels, exactly two tracks are taken as system and mic; with one or three the
    // labels stay empty.
    EXPECT_EQ(r.audioTrackLabels(2), (Labels{"system", "mic"}));
    EXPECT_EQ(r.audioTrackLabels(3), (Labels{"", "", ""}));
    EXPECT_EQ(r.audioTrackLabels(1), (Labels{""}));
    r.audioTracks = Labels{"mic"};
    EXPECT_EQ(r.audioTrackLabels(1), (Labels{"mic"}));
    // A list shorter than the track count is padded with empty labels, so the result has one label
    // per track.
    EXPECT_EQ(r.audioTrackLabels(2), (Labels{"mic", ""}));
}

TEST(Recording, VoiceTracksAreTheMicTracksElseAll) {
    using Indexes = std::vector<std::size_t>;
    Recording r = json::decode<Recording>(kMinimal);
    EXPECT_EQ(r.voiceTracks(2), (Indexes{1})); // unlabelled pair: system + mic
    // A lone unlabelled track has no mic label, so the fallback to all tracks gives index 0.
    EXPECT_EQ(r.voiceTracks(1), (Indexes{0}));
    EXPECT_EQ(r.voiceTracks(3), (Indexes{0, 1, 2}));
    EXPECT_EQ(r.voiceTracks(0), (Indexes{}));
    // The last row shows padding and fallback together: one "system" label for three tracks leaves
    // two empty, none is a mic, so all three indexes come back.
    const struct {
        std::vector<std::string> labels;
        std::size_t tracks;
        Indexes voice;
    } cases[] = {
        {{"system", "system"}, 2, {0, 1}}, // no mic: everything
        {{"mic", "system", "mic"}, 3, {0, 2}},
        {{"system", "mic", "mic"}, 2, {1}}, // labels beyond the tracks are ignored
        {{"system"}, 3, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        r.audioTracks = c.labels;
        EXPECT_EQ(r.voiceTracks(c.tracks), c.voice) << c.labels.size() << " labels";
    }
}

TEST(Recording, DamagedRecordIsUnreadable) {
    // Changes only the first match, in its own copy of the text. A pattern that is absent is
    // reported by name, and the replace at npos then throws, so a fixture edit can't quietly leave
    // a case undamaged.
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Each text but the last is the full screen take with one thing wrong, so nothing else can
    // cause the refusal. 1e999 is beyond the range of a double and must be refused, not read as
    // infinity. The two cursor file cases are valid JSON strings; their paths are what is refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no cameraOffset", replace(kScreenTake, R"(,"cameraOffset":-0.042)", "")},
        {"sample without y", replace(kScreenTake, R"("y":0.5,"s":0)", R"("s":0)")},
        {"shape index 1.5", replace(kScreenTake, R"("s":0)", R"("s":1.5)")},
        {"click as a list", replace(kScreenTake, R"({"t":1.5,"x":0.3,"y":0.4})", "[1.5,0.3]")},
        {"hasCamera as 1", replace(kScreenTake, R"("hasCamera":true)", R"("hasCamera":1)")},
        {"pixelSize of three", replace(kScreenTake, "[2880,1800]", "[2880,1800,1]")},
        {"insets without b", replace(kScreenTake, R"(,"b":0.07)", "")},
        {"track label number", replace(kScreenTake, R"("mic"])", "2]")},
        {"number overflow", replace(kScreenTake, "12.5", "1e999")},
        {"absolute cursor file", replace(kScreenTake, R"(cursors\/0.png)", R"(\/etc\/passwd)")},
        {"cursor file upwards", replace(kScreenTake, R"(cursors\/0.png)", R"(..\/x.png)")},
        {"not an object", "[]"},
    };
    for (const auto& [name, text] : cases)
        EXPECT_THROW(json::decode<Recording>(text), DecodeError) << name;
}

TEST(TakePath, OnlyNamesBelowTheFolderPass) {
    // Only a whole ".." part climbs, so "..a" and "b..c" pass. "a/..", "." and "./" come back to
    // the folder itself, which is not a name below it.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"cursors/0.png", true},
        {"audio-1A2B3C4D.m4a", true},
        {"./a.png", true},
        {"a/./b..c/d", true},
        {"..a", true},
        {"", false},
        {"/tmp/x.m4a", false},
        {"../x.m4a", false},
        {"a/../../x", false},
        {"a/..", false},
        {".", false},
        {"./", false},
        {"//server/share", false},
    };
    for (const auto& [name, inside] : cases)
        EXPECT_EQ(isInsideTake(name), inside) << name;
    // The explicit length keeps the NUL in the view; built from the bare literal it would end
    // after "a" and pass.
    EXPECT_FALSE(isInsideTake(std::string_view("a\0b", 3)));
}

} // namespace
} // namespace velmo
