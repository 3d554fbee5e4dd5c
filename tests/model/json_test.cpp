/*
 * Checks the JSON layer through two sample records: a strict one, whose decode throws when a
 * member is absent or mistyped, and a lenient one, which falls back to its defaults member by
 * member and holds a list of the strict ones. Tables of short texts are decoded and compared with
 * the expected outcome, while other tests encode values and compare the exact text or read it
 * back. The last tests turn to parser limits and to the file functions, where a failed write must
 * leave the earlier content in place.
 */
#include "model/json.h"
#include "support/temp_dir.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velmo {
namespace {

enum class Kind { plain, fancy };

} // namespace

// A specialization has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed before it and opened again after it.
template <> struct json::EnumTexts<Kind> {
    static constexpr std::array items = {std::pair{Kind::plain, std::string_view("plain")},
                                         std::pair{Kind::fancy, std::string_view("fancy")}};
};

namespace {

// A strict item and a lenient record holding a list of them, shaped like the stored records.
struct Item {
    Uuid id;
    double at = 0;
    std::optional<std::string> label;
    int count = 0;

    static Item fromJson(const Json& j) {
        json::requireObject(j);
        // The braces fill the fields in declaration order, so these calls must follow the order of
        // the members. An optional label may be absent or null, but one of the wrong type still
        // fails the decode.
        return {json::required<Uuid>(j, "id"), json::required<double>(j, "at"),
                json::optional<std::string>(j, "label"), json::required<int>(j, "count")};
    }
    Json toJson() const {
        Json j = Json::object();
        json::put(j, "id", id);
        json::put(j, "at", at);
        // An empty optional writes no key at all, not a null.
        json::put(j, "label", label);
        json::put(j, "count", count);
        return j;
    }
};

struct Loose {
    double level = 0.5;
    Kind kind = Kind::plain;
    std::vector<Item> items;
    std::string path = "a/b";

    static Loose fromJson(const Json& j) {
        json::requireObject(j);
        // A default-built record supplies the fallbacks, so each default is stated once, at its
        // member.
        Loose d;
        // value gives the fallback for an absent, null or mistyped member; valueEach drops the
        // elements that fail to decode and keeps the others.
        return {json::value(j, "level", d.level), json::value(j, "kind", d.kind),
                json::valueEach(j, "items", d.items), json::value(j, "path", d.path)};
    }
    Json toJson() const {
        // The order of the put calls is the order of the keys in the written text.
        Json j = Json::object();
        json::put(j, "level", level);
        json::put(j, "kind", kind);
        json::put(j, "items", items);
        json::put(j, "path", path);
        return j;
    }
};

// Upper case, as Uuid writes it, so encoded text can be compared with it directly.
const char* kId = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";

TEST(Json, WritesCompactOrderedWithEscapedSlashes) {
    Loose loose;
    loose.level = 1.0;
    loose.items.push_back({*Uuid::parse(kId), 2.25, std::nullopt, 3});
    // The whole number 1.0 is written as 1, the empty label leaves no key, and the slash of the
    // default path is escaped.
    EXPECT_EQ(json::encodeRecord(loose),
              std::string(R"({"level":1,"kind":"plain","items":[{"id":")") + kId +
                  R"(","at":2.25,"count":3}],"path":"a\/b"})");
}

TEST(Json, LenientRecordFallsBackFieldByField) {
    struct Case {
        const char* name;
        const char* text;
        double level;
        Kind kind;
        std::size_t items;
    };
    const std::string item = std::string(R"({"id":")") + kId + R"(","at":1,"count":2})";
    // Lacks the count that Item requires, so this element fails and the good one beside it stays.
    const std::string bad = std::string(R"({"id":")") + kId + R"(","at":1})";
    const std::vector<std::pair<std::string, Case>> cases = {
        {"{}", {"empty object", "", 0.5, Kind::plain, 0}},
        {R"({"level":"x","kind":"fancy"})", {"wrong kind", "", 0.5, Kind::fancy, 0}},
        {R"({"level":0.25,"kind":"weird"})", {"unknown enum", "", 0.25, Kind::plain, 0}},
        {R"({"level":0.25,"items":[)" + item + "," + bad + "]}",
         {"one bad item costs only itself", "", 0.25, Kind::plain, 1}},
        {R"({"items":[)" + item + "],\"extra\":{\"deep\":[1]}}",
         {"extra keys ignored", "", 0.5, Kind::plain, 1}},
        {R"({"level":null})", {"null is absent", "", 0.5, Kind::plain, 0}},
    };
    // Each row checks all the members, so it also shows that a bad one leaves its neighbours
    // alone: a level of "x" gives 0.5 while the kind is still read as fancy.
    for (const auto& [text, c] : cases) {
        Loose l = json::decode<Loose>(text);
        EXPECT_DOUBLE_EQ(l.level, c.level) << c.name;
        EXPECT_EQ(l.kind, c.kind) << c.name;
        EXPECT_EQ(l.items.size(), c.items) << c.name;
        // Unknown keys are not carried along to the next write.
        EXPECT_EQ(json::encode(l.toJson()).find("extra"), std::string::npos) << c.name;
    }
}

TEST(Json, LenientRecordMustBeAnObject) {
    // Falling back works only inside an object; any other value is refused before a member is
    // looked at.
    for (const char* text : {"3", "null", "[]", "\"x\""})
        EXPECT_THROW(json::decode<Loose>(text), DecodeError) << text;
}

TEST(Json, StrictRecordFailures) {
    const std::string id = std::string("\"") + kId + "\"";
    // The flag tells whether the decode must succeed. A count of 2.0 passes because it has no
    // fraction and 1.5 fails; 99999999999 does not fit an int; true is not taken as a number.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"id":)" + id + R"(,"at":1,"count":2})", true},
        {R"({"id":)" + id + R"(,"at":1,"count":2,"label":null})", true},
        {R"({"id":)" + id + R"(,"at":1,"count":2.0})", true},
        {R"({"id":)" + id + R"(,"at":1,"count":1.5})", false},
        {R"({"id":)" + id + R"(,"at":true,"count":1})", false},
        {R"({"id":)" + id + R"(,"count":1})", false},
        {R"({"id":"not-a-uuid","at":1,"count":1})", false},
        {R"({"id":)" + id + R"(,"at":1,"count":1,"label":5})", false},
        {R"({"id":)" + id + R"(,"at":1,"count":99999999999})", false},
    };
    for (const auto& [text, ok] : cases) {
        if (ok)
            EXPECT_NO_THROW(json::decode<Item>(text)) << text;
        else
            EXPECT_THROW(json::decode<Item>(text), DecodeError) << text;
    }
    // A null label reads as an empty optional, so encoding the item again drops the key.
    Item i = json::decode<Item>(R"({"id":)" + id + R"(,"at":1,"count":2,"label":null})");
    EXPECT_EQ(json::encode(i.toJson()).find("label"), std::string::npos);
}

TEST(Json, UuidReadsEitherCaseWritesUpper) {
    auto lower = Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->string(), kId);
    Uuid r = Uuid::random();
    // Eight digits, a dash, four digits and a dash come first, so index 14 is the version digit, 4
    // for a random identifier.
    EXPECT_EQ(r.string()[14], '4');
    EXPECT_EQ(Uuid::parse(r.string()), r);
    // One digit short at the end; the next line has a plus in place of the first dash.
    EXPECT_FALSE(Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D"));
    EXPECT_FALSE(Uuid::parse("0A1B2C3D+4E5F-4A6B-8C7D-8E9FA0B1C2D3"));
}

TEST(Json, NumbersReadBackExactly) {
    for (double v : {0.1, 1.0 / 3.0, 1e-300, 123456789.125, -0.0, 1e300, 2.0}) {
        Json j = Json::array({v});
        double back = json::parse(json::encode(j))[0].get<double>();
        // Compared exactly and not within a tolerance, so the writer must put out enough digits to
        // get the same double back.
        EXPECT_EQ(back, v);
        // -0.0 equals 0.0, so only the sign bit shows whether the minus survived.
        EXPECT_EQ(std::signbit(back), std::signbit(v));
    }
}

TEST(Json, DamagedInputFailsCleanly) {
    std::string deep(10000, '[');
    // Empty and cut-off texts, bytes that are not UTF-8 (0xc3 needs a continuation byte, which
    // 0x28 is not), runaway nesting, a cut literal, and text after a complete object.
    const std::vector<std::string> bad = {
        "", "{", "{\"a\":", "\xff\xfe", "{\"a\":\"\xc3\x28\"}", deep, "nul", "{\"a\":1}x"};
    for (const auto& text : bad)
        EXPECT_THROW(json::parse(text), DecodeError);
    EXPECT_THROW(json::parse(std::string(100, ' '), 10), DecodeError);
}

TEST(Json, NestingLimitCountsOnlyRealBrackets) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(json::parse(nested(64)));
    EXPECT_THROW(json::parse(nested(65)), DecodeError);
    // Brackets inside a string must not count as nesting, and the escaped quote must not be taken
    // for its end. The decoded string has 200 brackets, a quote and a brace, so 202 characters.
    const std::string brackets = "\"" + std::string(200, '[') + "\\\"{\"";
    EXPECT_EQ(json::parse("[" + brackets + "]")[0].get<std::string>().size(), 202u);
}

TEST(Json, NonFiniteNumberFailsAndLeavesFile) {
    test::TempDir dir;
    auto file = dir / "doc.json";
    // A good document comes first, so that each failed write below has something to leave
    // untouched.
    writeJsonFile(file, Json{{"a", 1}});
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(writeJsonFile(file, Json{{"a", Json::array({1, bad})}}), EncodeError);
        EXPECT_EQ(readFile(file), R"({"a":1})");
    }
    // Nothing but the document itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Json, AtomicWriteFailureKeepsOldContent) {
    test::TempDir dir;
    auto file = dir / "doc.json";
    writeFileAtomically(file, "old");
    EXPECT_THROW(writeFileAtomically(dir / "missing" / "doc.json", "x"), VelmoError);
    EXPECT_THROW(readFile(dir / "nothing.json"), VelmoError);
    EXPECT_THROW(readFile(dir.path()), VelmoError);
    // The content is three bytes, one over the bound of 2 given here; without a bound the same
    // file reads well.
    EXPECT_THROW(readFile(file, 2), VelmoError);
    EXPECT_EQ(readFile(file), "old");
}

} // namespace
} // namespace velmo
