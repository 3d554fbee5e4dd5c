/*
 * Pins how a look is stored and read: the whole Style, its parts, the output size for an aspect,
 * the named tone grades and the look of a section. Two ways of reading stand side by side. Style
 * forgives key by key, falling back to defaults, while a section's look and several small parts
 * throw when a key is missing. Style relies on those strict parts: one that throws is dropped or
 * replaced by its default as a whole.
 */
#include "model/aspect.h"
#include "model/json.h"
#include "model/section_look.h"
#include "model/style.h"
#include "model_fixtures.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace velmo {
namespace {

using test::keysOf;

TEST(Style, DefaultsAndKeyOrder) {
    EXPECT_EQ(json::decode<Style>("{}"), Style{});
    Style s;
    // Vectors compare in order, so this pins the order of writing as well as the set of keys. A
    // new key in Style has to be added here at its place.
    const std::vector<std::string> keys = {"background",    "color",      "padding",
                                           "radius",        "shadow",     "crop",
                                           "aspect",        "cam",        "ripples",
                                           "cursor",        "captions",   "transition",
                                           "smoothCuts",    "cutStyle",   "cutLength",
                                           "tone",          "showKeys",   "keys",
                                           "frame",         "frameTheme", "continuousCorners",
                                           "rippleColor",   "rippleSize", "flow",
                                           "frameTitle",    "border",     "borderColor",
                                           "borderOpacity", "motionBlur", "backgroundBlur"};
    EXPECT_EQ(keysOf(s.toJson()), keys);
    EXPECT_EQ(s.toJson()["aspect"], "16:9");
    EXPECT_EQ(s.toJson()["frameTheme"], "auto");
    EXPECT_EQ(s.toJson()["keys"], Json::parse(R"({"place":"bottom","size":1,"linger":1.4})"));
    EXPECT_EQ(json::decode<Style>(json::encodeRecord(s)), s);

    s.imagePath = "/home/u/.local/share/Velmo/Backgrounds/A.png";
    // Image path, logo and outro are left out while unset, so setting them takes the 30 keys above
    // to 33. The spot and the tone lie inside keys that are already counted.
    s.logo = LogoStyle{"/home/u/logo.png", CamStyle::Corner::tl, 0.1, 0.8};
    s.outro = Card{"Bye", "", 2};
    s.cam.spot = Point{0.2, 0.3};
    s.tone = Tone::looks()[5].tone;
    EXPECT_EQ(json::decode<Style>(json::encodeRecord(s)), s);
    EXPECT_EQ(keysOf(s.toJson()).size(), 33u);
}

TEST(Style, LenientKeyByKey) {
    struct Case {
        const char* json;
        std::function<bool(const Style&)> holds;
    };
    // A bad value costs as little as its type allows. Camera, captions and tone keep their other
    // keys, while a logo, outro, key style or colour lacking a part is given up whole. The first
    // rows settle two keys for one setting: a readable "cutStyle" wins over "cutBlack", and an
    // unreadable one leaves "cutBlack" to decide.
    const std::vector<Case> cases = {
        {R"({"cutBlack":true})", [](auto& s) { return s.cutStyle == CutStyle::black; }},
        {R"({"cutBlack":true,"cutStyle":"wipe"})",
         [](auto& s) { return s.cutStyle == CutStyle::wipe; }},
        {R"({"cutBlack":true,"cutStyle":"slide"})",
         [](auto& s) { return s.cutStyle == CutStyle::black; }},
        {R"({"cutBlack":"yes"})", [](auto& s) { return s.cutStyle == CutStyle::dip; }},
        {R"({"logo":{"path":"\/a.png","corner":"tl","size":0.1}})",
         [](auto& s) { return !s.logo; }},
        {R"({"outro":{"title":"a","subtitle":""}})", [](auto& s) { return !s.outro; }},
        {R"({"keys":{"place":"top","size":1.2}})", [](auto& s) { return s.keys == KeyStyle{}; }},
        {R"({"cam":{"size":0.3}})",
         [](auto& s) {
             // The expected value starts from the defaults, so this also checks that the other
             // camera keys were left alone.
             CamStyle c;
             c.size = 0.3;
             return s.cam == c;
         }},
        {R"({"cam":{"corner":"middle","spot":"x","mirror":false}})",
         [](auto& s) {
             // Corner and spot are both unreadable and fall back to their defaults, yet the valid
             // "mirror" after them is still taken.
             return s.cam.corner == CamStyle::Corner::br && !s.cam.spot && !s.cam.mirror;
         }},
        {R"({"padding":"0.1","radius":20})",
         [](auto& s) { return s.padding == 0.07 && s.radius == 20; }},
        {R"({"frameTitle":null,"imagePath":null})",
         [](auto& s) { return s.frameTitle.empty() && !s.imagePath; }},
        {R"({"aspect":"16:10","radius":2})",
         [](auto& s) { return s.aspect == Aspect::wide && s.radius == 2; }},
        {R"({"frame":"macos"})", [](auto& s) { return s.frame == ScreenFrame::none; }},
        {R"({"frame":"macOS","frameTheme":"dark"})",
         [](auto& s) { return s.frame == ScreenFrame::macOS && s.frameTheme == FrameTheme::dark; }},
        {R"({"color":{"r":1,"g":0},"rippleColor":{"r":0,"g":0,"b":0}})",
         [](auto& s) {
             // The first colour lacks "b" and reverts as a whole; its "r" of 1 isn't kept.
             return s.color == Style{}.color && s.rippleColor == RGB{0, 0, 0};
         }},
        {R"({"captions":{"align":"justify","size":2}})",
         [](auto& s) {
             CaptionStyle c;
             c.size = 2;
             return s.captions == c;
         }},
        {R"({"tone":{"saturation":0},"cursor":{}})",
         [](auto& s) {
             return s.tone.saturation == 0 && s.tone.contrast == 1 && s.cursor == CursorStyle{};
         }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds(json::decode<Style>(c.json))) << c.json;
    // Forgiveness stops at the top: a document that isn't an object is refused, not read as the
    // defaults.
    for (const char* bad : {"[]", "\"aurora\"", "7", "null"})
        EXPECT_THROW(json::decode<Style>(bad), DecodeError) << bad;
    Style a, b;
    b.frameTitle = "x";
    EXPECT_NE(a, b);
}

TEST(StyleParts, CamStyleSpotStandsFourth) {
    CamStyle c;
    // Nine keys without a spot, which is written only once it is set.
    EXPECT_EQ(keysOf(c.toJson()).size(), 9u);
    c.spot = Point{0.5, 0.25};
    // Index 3 counts from zero, so this is the fourth key: the spot goes into the middle, not at
    // the end.
    EXPECT_EQ(keysOf(c.toJson())[3], "spot");
    EXPECT_EQ(c.toJson()["spot"], Json::parse("[0.5,0.25]"));
}

// Each text lacks exactly one key. These refusals are what makes Style drop such a part instead of
// filling it in halfway.
TEST(StyleParts, StrictPartsNeedEveryKey) {
    EXPECT_THROW(json::decode<KeyStyle>(R"({"place":"top","size":1})"), DecodeError);
    EXPECT_THROW(json::decode<LogoStyle>(R"({"path":"a","corner":"tl","size":1})"), DecodeError);
    EXPECT_THROW(json::decode<Insets>(R"({"l":0,"r":0,"t":0})"), DecodeError);
    EXPECT_THROW(json::decode<Card>(R"({"title":"a","duration":1})"), DecodeError);
}

// Both helpers follow the order of the enum: whatever stands from crossfade, or from topLeft,
// onwards counts. A case inserted on the wrong side of that border, or a reordering, fails here.
TEST(StyleParts, DerivedValues) {
    for (CutStyle c : json::allCases<CutStyle>())
        EXPECT_EQ(blends(c), int(c) >= int(CutStyle::crossfade)) << json::text(c);
    for (KeyStyle::Place p : json::allCases<KeyStyle::Place>())
        EXPECT_EQ(isTop(p), int(p) >= int(KeyStyle::Place::topLeft)) << json::text(p);
    // Fails when a cut style is added or removed, which calls for a look at the order above.
    EXPECT_EQ(json::allCases<CutStyle>().size(), 7u);
}

TEST(Aspect, OutputSizes) {
    struct Case {
        double shortSide;
        Aspect aspect;
        Size size;
    };
    // The short side is the height of wide formats and the width of tall ones. Both sides come out
    // even; the figures fit rounding to a whole number and then down to an even one: 480 × 16/9 is
    // 853.3, so 853 and then 852, while 1081 × 16/9 is 1921.8, so 1922. A negative, infinite or
    // NaN side gives an empty size.
    const std::vector<Case> cases = {
        {1080, Aspect::wide, {1920, 1080}},
        {1080, Aspect::classic, {1440, 1080}},
        {1080, Aspect::square, {1080, 1080}},
        {1080, Aspect::portrait, {1080, 1440}},
        {1080, Aspect::tall, {1080, 1920}},
        {720, Aspect::wide, {1280, 720}},
        {720, Aspect::classic, {960, 720}},
        {2160, Aspect::wide, {3840, 2160}},
        {2160, Aspect::classic, {2880, 2160}},
        {480, Aspect::wide, {852, 480}},
        {1081, Aspect::wide, {1922, 1080}},
        {1081, Aspect::square, {1080, 1080}},
        {100.5, Aspect::wide, {178, 100}},
        {-5, Aspect::wide, {0, 0}},
        {std::numeric_limits<double>::infinity(), Aspect::tall, {0, 0}},
        {std::nan(""), Aspect::tall, {0, 0}},
    };
    for (const auto& c : cases) {
        Size s = aspectSize(c.aspect, c.shortSide);
        EXPECT_EQ(s, c.size) << c.shortSide << " " << json::text(c.aspect);
    }
    // Far beyond any integer type, so a detour through one would break this; the width must stay
    // finite and the larger side.
    Size huge = aspectSize(Aspect::wide, 1e300);
    EXPECT_TRUE(std::isfinite(huge.width) && huge.width > huge.height);
    EXPECT_EQ(json::fromText<Aspect>("9:16"), Aspect::tall);
    // Names match exactly; surrounding space isn't trimmed.
    EXPECT_FALSE(json::fromText<Aspect>(" 16:9"));
}

TEST(Tone, NamedGradesAndHash) {
    const auto& looks = Tone::looks();
    std::vector<std::string_view> names;
    for (const auto& l : looks)
        names.push_back(l.name);
    // The order counts as well as the names, since grades are picked by index in these tests: 5 is
    // Film.
    EXPECT_EQ(names, (std::vector<std::string_view>{"Natural", "Vivid", "Warm", "Cool", "Cinema",
                                                    "Film", "Mono"}));
    // The first grade equals a default Tone, so choosing it is the same as having no grade.
    EXPECT_EQ(looks[0].tone, Tone{});
    EXPECT_EQ(json::encodeRecord(looks[5].tone),
              R"({"brightness":0,"contrast":0.96,"saturation":0.9,"exposure":0,)"
              R"("temperature":0.12,"tint":0,"fade":0.35,"split":0,"vignette":0.15,"grain":0.3,)"
              R"("intensity":1})");
    Tone a, b;
    b.grain = 0.1;
    EXPECT_NE(a, b);
    // Unequal values may share a hash in general; this pins that grain takes part in it.
    EXPECT_NE(std::hash<Tone>{}(a), std::hash<Tone>{}(b));
    Tone z;
    // -0.0 equals 0.0, so both tones are equal and must hash alike, although the bits of the two
    // numbers differ.
    z.brightness = -0.0;
    EXPECT_EQ(std::hash<Tone>{}(a), std::hash<Tone>{}(z));
}

TEST(SectionLook, StrictButForImagePath) {
    // Leaves out only "imagePath", the one key that may be missing. The replacements below match
    // pieces of this text, so its wording has to stay in step with them.
    const std::string full = R"({"background":"aurora","color":{"r":0,"g":0,"b":0},)"
                             R"("padding":0.1,"radius":4,"shadow":0,"frame":"none",)"
                             R"("frameTheme":"light","tone":{"grain":0.5},"flow":0.2})";
    SectionLook look = json::decode<SectionLook>(full);
    EXPECT_FALSE(look.imagePath);
    EXPECT_EQ(look.tone.grain, 0.5);
    // Strictness ends at the tone's own keys: those not given take their defaults.
    EXPECT_EQ(look.tone.contrast, 1);
    // The tone may be partial but not absent or a number, frame names mind their case, and an
    // image path may be missing but not of the wrong type.
    for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
             {R"(,"flow":0.2)", ""},
             {R"("tone":{"grain":0.5})", R"("tone":1)"},
             {R"("tone":{"grain":0.5},)", ""},
             {R"("frame":"none")", R"("frame":"None")"},
             {R"("flow":0.2)", R"("flow":0.2,"imagePath":5)"}})
        EXPECT_THROW(json::decode<SectionLook>(test::replaced(full, from, to)), DecodeError) << to;
}

} // namespace
} // namespace velmo
