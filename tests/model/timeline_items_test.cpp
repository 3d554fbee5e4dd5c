/*
 * Pins down the JSON form of the items on a timeline: which texts decode, which are refused and
 * what is written back. Accepted texts go through decode and encodeRecord and are compared as
 * strings, so key order, number format and escaping are all part of the contract. Refused texts
 * must raise DecodeError. The remaining tests cover what the text alone can't show, such as empty
 * optionals and equality by id.
 */
#include "model/json.h"
#include "model/timeline_items.h"
#include "model_fixtures.h"

#include <functional>
#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::kId1;

// Decodes text as a T and writes it again. The result equals the input only if the input already
// has the writer's key order and escapes, for example "\/" for a slash.
template <class T> std::string roundTrip(const std::string& text) {
    return json::encodeRecord(json::decode<T>(text));
}

// Every item with all of its keys, as the writer lays them out.
TEST(TimelineItems, RoundTripExactly) {
    const std::string id = "\"" + kId1 + "\"";
    EXPECT_EQ(roundTrip<Zoom>(R"({"pace":"quick","id":)" + id +
                              R"(,"start":1,"end":2.5,"scale":2,"pinned":[0.25,0.75],)"
                              R"("spotlight":false,"tilt":true})"),
              R"({"pace":"quick","id":)" + id +
                  R"(,"start":1,"end":2.5,"scale":2,"pinned":[0.25,0.75],)"
                  R"("spotlight":false,"tilt":true})");
    // The checks below pick these texts by index, and each index is tied to one type. Insert or
    // reorder an entry only together with those checks.
    const std::vector<std::string> items = {
        R"({"id":)" + id + R"(,"start":1,"end":2})",
        R"({"id":)" + id + R"(,"start":1,"end":2,"rate":0.5,"mute":true})",
        R"({"id":)" + id + R"(,"at":3,"duration":2})",
        R"({"id":)" + id + R"(,"start":0,"end":1,"rect":[[0.1,0.2],[0.3,0.4]],"kind":"pixelate"})",
        R"({"id":)" + id + R"(,"start":0,"end":1,"layout":"split"})",
        R"({"id":)" + id + R"(,"start":0,"end":1,"title":"Hi","subtitle":"","layout":"quote"})",
        R"({"id":)" + id +
            R"(,"file":"audio-1A2B3C4D.m4a","title":"Ding","start":1,"end":2,"volume":0.5})",
        R"({"file":"audio-1A2B3C4D.m4a","title":"Tune","volume":0.8,"fade":1.5})",
        R"({"id":)" + id +
            R"(,"start":0,"end":1,"kind":"image","from":[0,0],"to":[1,1],"text":"",)"
            R"("tint":"white","size":1,"path":"\/home\/u\/Images\/A.png","motion":"type"})",
        R"({"id":)" + id +
            R"(,"start":0,"end":1,"look":{"background":"solid","color":{"r":0,"g":0,"b":0},)"
            R"("padding":0.1,"radius":4,"shadow":0,"frame":"macOS","frameTheme":"auto",)"
            R"("tone":{"brightness":0,"contrast":1,"saturation":0,"exposure":0,"temperature":0,)"
            R"("tint":0,"fade":0,"split":0,"vignette":0,"grain":0,"intensity":1},"flow":0}})",
    };
    EXPECT_EQ(roundTrip<Cut>(items[0]), items[0]);
    EXPECT_EQ(roundTrip<Speed>(items[1]), items[1]);
    EXPECT_EQ(roundTrip<Freeze>(items[2]), items[2]);
    EXPECT_EQ(roundTrip<Mask>(items[3]), items[3]);
    EXPECT_EQ(roundTrip<CamScene>(items[4]), items[4]);
    EXPECT_EQ(roundTrip<TextScreen>(items[5]), items[5]);
    EXPECT_EQ(roundTrip<SoundClip>(items[6]), items[6]);
    EXPECT_EQ(roundTrip<Music>(items[7]), items[7]);
    EXPECT_EQ(roundTrip<Annotation>(items[8]), items[8]);
    EXPECT_EQ(roundTrip<StyleSection>(items[9]), items[9]);
}

TEST(TimelineItems, OptionalKeysAndExtraKeys) {
    // Left without its closing brace so that each case can append its own keys. The brace is added
    // again where the encoded text is compared.
    const std::string head = R"({"id":")" + kId1 + R"(","start":1,"end":2,"scale":2)";
    // Absent, null and unknown keys all leave nothing behind.
    Zoom z = json::decode<Zoom>(head + R"(,"pace":null,"extra":[1,{"a":2}]})");
    // These test presence, not value: an optional that holds false would still count as true here.
    // A null pace must therefore decode to an empty optional.
    EXPECT_FALSE(z.pace || z.pinned || z.spotlight || z.tilt);
    EXPECT_EQ(json::encodeRecord(z), head + "}");
    Zoom pinned = json::decode<Zoom>(head + R"(,"pinned":[0.25,0.75]})");
    EXPECT_EQ(pinned.pinned, (Point{0.25, 0.75}));

    Mask m = json::decode<Mask>(
        R"({"id":")" + kId1 + R"(","start":0,"end":1,"rect":[[0.1,0.2],[0.3,0.4]],"kind":"blur"})");
    // A missing strength is accepted and stays empty instead of getting a default, which is why
    // the key must not turn up when the mask is written again.
    EXPECT_FALSE(m.strength);
    EXPECT_EQ(m.rect, (Rect{{0.1, 0.2}, {0.3, 0.4}}));
    EXPECT_EQ(json::encodeRecord(m).find("strength"), std::string::npos);
}

TEST(TimelineItems, BrokenItemsFail) {
    const std::string id = R"("id":")" + kId1 + R"(")";
    // In order: an unknown pace, a missing id, a malformed id, a freeze without "at", a sound
    // without a title, an absolute file path, music without a fade, a path that climbs out of its
    // folder, a number where mute needs a boolean, a rect as four flat numbers instead of two
    // points, and a layout in the wrong case. Unknown keys are ignored, so the freeze fails for
    // its missing "at" and not for its extra "start" and "end".
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> cases = {
        {"{" + id + R"(,"start":1,"end":2,"scale":2,"pace":"fast"})",
         [](auto& t) { json::decode<Zoom>(t); }},
        {R"({"start":1,"end":2,"scale":2})", [](auto& t) { json::decode<Zoom>(t); }},
        {R"({"id":"nope","start":1,"end":2,"scale":2})", [](auto& t) { json::decode<Zoom>(t); }},
        {"{" + id + R"(,"start":1,"end":2,"duration":2})",
         [](auto& t) { json::decode<Freeze>(t); }},
        {"{" + id + R"(,"file":"a.m4a","start":1,"end":2,"volume":1})",
         [](auto& t) { json::decode<SoundClip>(t); }},
        {"{" + id + R"(,"file":"\/tmp\/a.m4a","title":"","start":1,"end":2,"volume":1})",
         [](auto& t) { json::decode<SoundClip>(t); }},
        {R"({"file":"a.m4a","title":"","volume":0.8})", [](auto& t) { json::decode<Music>(t); }},
        {R"({"file":"..\/..\/a.m4a","title":"","volume":0.8,"fade":1})",
         [](auto& t) { json::decode<Music>(t); }},
        {"{" + id + R"(,"start":1,"end":2,"rate":2,"mute":0})",
         [](auto& t) { json::decode<Speed>(t); }},
        {"{" + id + R"(,"start":0,"end":1,"rect":[0.1,0.2,0.3,0.4],"kind":"blur"})",
         [](auto& t) { json::decode<Mask>(t); }},
        {"{" + id + R"(,"start":0,"end":1,"layout":"Split"})",
         [](auto& t) { json::decode<CamScene>(t); }},
    };
    for (const auto& [text, decode] : cases)
        EXPECT_THROW(decode(text), DecodeError) << text;
}

TEST(TimelineItems, EqualityIncludesIdAndPresence) {
    Zoom a{.start = 1, .end = 2, .scale = 2};
    // Copying keeps the id. Building a second Zoom from the same values would give it a new id,
    // and the two would not be equal.
    Zoom b = a;
    EXPECT_EQ(a, b);
    b.id = Uuid::random();
    EXPECT_NE(a, b);
    Zoom off = a, absent = a;
    // An explicit false differs from no value, in line with the round trip, which writes
    // "spotlight":false back but leaves an absent key out.
    off.spotlight = false;
    EXPECT_NE(off, absent);
    // Each default-constructed Zoom gets an id of its own, so two fresh items never compare equal
    // by accident.
    EXPECT_NE(Zoom{}.id, Zoom{}.id);
}

TEST(TimelineItems, AnArrowMayCarryAMotion) {
    auto a =
        json::decode<Annotation>(R"({"id":")" + kId1 +
                                 R"(","start":0,"end":1,"kind":"arrow","from":[0,0],)"
                                 R"("to":[1,1],"text":"","tint":"red","size":1,"motion":"type"})");
    EXPECT_EQ(a.motion, TextMotion::type);
    // Fixes image as the last kind listed, so a kind added after it makes this check fail.
    EXPECT_EQ(json::allCases<Annotation::Kind>().back(), Annotation::Kind::image);
}

} // namespace
} // namespace velmo
