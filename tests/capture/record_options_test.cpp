/*
 * Pins down the JSON form of a recording request: the exact text written, the round trip back to
 * an equal value, and which sources and keys are refused. Refusals show as a DecodeError from
 * json::decode, while RecordOptions::last turns an unreadable stored request into an absent one.
 * The last tests cover that storage in the settings file and the equality the round trips rest on.
 */
#include "capture/record_options.h"
#include "model/json.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using Source = RecordOptions::Source;

// The text is compared whole, so key order counts, and the unset micID and cameraID must be left
// out rather than written as null.
TEST(RecordOptions, WritesTheDocumentedForm) {
    RecordOptions o;
    o.source = Source::window(812);
    o.mic = true;
    o.systemAudio = true;
    o.countdown = true;
    o.micChannel = MicChannel::asRecorded;
    EXPECT_EQ(json::encodeRecord(o),
              R"({"source":{"window":{"_0":812}},"mic":true,"systemAudio":true,"camera":false,)"
              R"("countdown":true,"micChannel":"asRecorded"})");
    EXPECT_EQ(json::decode<RecordOptions>(json::encodeRecord(o)), o);
}

TEST(RecordOptions, SourcesRoundTrip) {
    // 4294967295 is the largest 32-bit id. The fractions 10.5 and 50.25 are exact in binary, so
    // the decoded rectangle can be compared for plain equality.
    for (const Source& s : {Source::display(1), Source::window(4294967295u),
                            Source::area(2, {{10.5, 20}, {100, 50.25}}), Source::camera()}) {
        RecordOptions o;
        o.source = s;
        o.micID = "mic";
        o.cameraID = "cam";
        auto back = json::decode<RecordOptions>(json::encodeRecord(o));
        EXPECT_EQ(back, o);
    }
    // A rectangle is written as two pairs, origin then size. A camera carries no value but still
    // writes an empty object.
    EXPECT_EQ(json::encode(Source::area(1, {{1, 2}, {3, 4}}).toJson()),
              R"({"area":{"_0":1,"_1":[[1,2],[3,4]]}})");
    EXPECT_EQ(json::encode(Source::camera().toJson()), R"({"camera":{}})");
}

TEST(RecordOptions, SourceReading) {
    struct Case {
        const char* json;
        std::optional<Source> expected;
    };
    // Unknown keys are ignored inside a source and beside it, but a source's value must be an
    // object with its full set of values. Ids must be whole and fit 32 bits: 4294967296 is one
    // past the largest and must be refused, not wrapped round to 0.
    const Case cases[] = {
        {R"({"camera":{}})", Source::camera()},
        {R"({"camera":{"_0":1}})", Source::camera()},
        {R"({"display":{"_0":3},"other":1})", Source::display(3)},
        {R"({"camera":true})", std::nullopt},
        {R"({"area":{"_0":1}})", std::nullopt},
        {R"({"display":{"_0":4294967296}})", std::nullopt},
        {R"({"display":{"_0":-1}})", std::nullopt},
        {R"({"display":{"_0":1.5}})", std::nullopt},
        {R"({"window":{}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.expected) {
            EXPECT_EQ(json::decode<Source>(c.json), *c.expected);
        } else {
            EXPECT_THROW(json::decode<Source>(c.json), DecodeError);
        }
    }
    // Two known sources are as wrong as none. The unknown key "other" above did not count towards
    // this number.
    for (const char* bad : {R"({"display":{"_0":1},"window":{"_0":2}})", "{}"}) {
        try {
            json::decode<Source>(bad);
            ADD_FAILURE() << bad;
        } catch (const DecodeError& e) {
            EXPECT_NE(e.message().find("Invalid number of keys found, expected one."),
                      std::string::npos);
        }
    }
}

TEST(RecordOptions, RequiredAndOptionalKeys) {
    // The closing brace is left off so that each check can append its own keys.
    auto base = R"({"source":{"display":{"_0":1}},"mic":false,"systemAudio":true,"camera":false)";
    EXPECT_NO_THROW(json::decode<RecordOptions>(std::string(base) + R"(,"countdown":true})"));
    // A null micID reads as unset; the number 5 further down is an error instead.
    auto o = json::decode<RecordOptions>(std::string(base) +
                                         R"(,"countdown":true,"micID":null,"extra":[1]})");
    EXPECT_FALSE(o.micID);
    // Without "countdown" the stored request counts as absent.
    EXPECT_THROW(json::decode<RecordOptions>(std::string(base) + "}"), DecodeError);
    EXPECT_THROW(json::decode<RecordOptions>(std::string(base) +
                                             R"(,"countdown":true,"micChannel":"both"})"),
                 DecodeError);
    EXPECT_THROW(json::decode<RecordOptions>(std::string(base) + R"(,"countdown":true,"micID":5})"),
                 DecodeError);
}

TEST(RecordOptions, LastCapture) {
    test::TempDir dir;
    Settings settings(dir / "settings.json");
    EXPECT_FALSE(RecordOptions::last(settings));
    RecordOptions o;
    o.source = Source::area(1, {{0, 0}, {200, 100}});
    o.countdown = true;
    o.storeAsLast(settings);
    // A second Settings on the same path shows that the request reached the file and not just the
    // first object's memory.
    EXPECT_EQ(RecordOptions::last(Settings(dir / "settings.json")), o);
    // A stored request without "countdown" counts as absent.
    Json damaged = o.toJson();
    damaged.erase("countdown");
    settings.set("velmo.lastCapture", damaged);
    EXPECT_FALSE(RecordOptions::last(settings));
}

TEST(RecordOptions, AreaEquality) {
    Rect r{{1, 2}, {3, 4}};
    EXPECT_EQ(Source::area(1, r), Source::area(1, r));
    EXPECT_NE(Source::area(1, r), Source::area(2, r));
    // Each rectangle differs from r in a single number, so a comparison that skipped one of the
    // four would be caught.
    for (Rect other :
         {Rect{{9, 2}, {3, 4}}, Rect{{1, 9}, {3, 4}}, Rect{{1, 2}, {9, 4}}, Rect{{1, 2}, {3, 9}}})
        EXPECT_NE(Source::area(1, r), Source::area(1, other));
    EXPECT_NE(Source::display(1), Source::window(1));
}

} // namespace
} // namespace velmo
