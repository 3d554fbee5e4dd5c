/*
 * Checks when a caption counts as too long and which warnings an export gets. Most tests measure
 * text with a made-up width function, so line breaks follow from arithmetic and not from installed
 * fonts; one test uses the real caption font. The ExportChecks fixture holds a recording, an edit
 * and a temporary take folder. Its tests change these step by step and compare the whole list of
 * messages, so an extra message or a different order fails too.
 */
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "tools/production_tools.h"

#include <QGuiApplication>
#include <cstdlib>
#include <gtest/gtest.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Every character is 20 pixels wide at the caption size 1 (46 pixels), so a line holds 67
// characters in 16:9 (1344 pixels) and 46 in 9:16 (928.8 pixels).
double fakeWidth(const std::string& text, double pixels) {
    // At 46 pixels 67 characters take 1340 of the 1344 pixels and 68 take 1360, one too many. At
    // 69 pixels a character is 30 wide, so 44 fit.
    return double(text.size()) * 20 * pixels / 46;
}

// Joins n words with single spaces, 11n - 1 characters in all: 65 for six words, 76 for seven.
std::string tenLetterWords(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += (i ? " " : "") + std::string(10, char('a' + i % 26));
    return text;
}

// A caption needs review above three lines, or when a single word is wider than a line. Eighteen
// words fill three wide lines of six and the nineteenth starts a fourth. A tall line holds four
// words (43 characters), so thirteen words need four lines there but only three in 16:9.
TEST(CaptionReview, LinesAndWideWords) {
    struct Case {
        const char* name;
        std::string text;
        Aspect aspect;
        double size;
        bool expected;
    };
    // Six ten-letter words (65 characters) fit a 16:9 line; seven do not.
    const Case cases[] = {
        {"empty", "", Aspect::wide, 1, false},
        {"only spaces", "    ", Aspect::wide, 1, false},
        {"one word too wide for a line", std::string(68, 'w'), Aspect::wide, 1, true},
        {"one word that just fits", std::string(67, 'w'), Aspect::wide, 1, false},
        {"exactly three lines", tenLetterWords(18), Aspect::wide, 1, false},
        {"four lines", tenLetterWords(19), Aspect::wide, 1, true},
        {"runs of spaces are one break", "  " + tenLetterWords(18) + "   ", Aspect::wide, 1, false},
        {"three lines wide", tenLetterWords(13), Aspect::wide, 1, false},
        {"four lines tall", tenLetterWords(13), Aspect::tall, 1, true},
        {"square wraps like tall", tenLetterWords(13), Aspect::square, 1, true},
        {"larger size wraps sooner", tenLetterWords(13), Aspect::wide, 1.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptionStyle style;
        style.size = c.size;
        EXPECT_EQ(ProductionTools::captionNeedsReview(c.text, style, c.aspect, fakeWidth),
                  c.expected);
    }
}

// Qt reads the platform name when the application object is made, so the variable is set first;
// the 0 keeps a value the environment already has.
TEST(CaptionReview, MeasuresWithTheCaptionFont) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "tools_tests";
    char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    const auto width = ProductionTools::captionTextWidth();
    const double word = width("caption", 46);
    // Loose bounds that hold for ordinary fonts: seven letters are wider than two font heights,
    // and doubling the size doubles the width to within 5 %.
    EXPECT_GT(word, 46 * 2);
    EXPECT_NEAR(width("caption", 92), 2 * word, word * 0.05);
    CaptionStyle style;
    // No width function is passed here, so the default measure is the one under test.
    EXPECT_FALSE(
        ProductionTools::captionNeedsReview("Hello there, this is a demo.", style, Aspect::wide));
    const std::string longText =
        "This caption goes on and on with many words so that it cannot possibly fit into three "
        "lines of a portrait frame at the normal caption size, however the words are broken.";
    EXPECT_TRUE(ProductionTools::captionNeedsReview(longText, style, Aspect::tall));
}

class ExportChecks : public ::testing::Test {
protected:
    test::TempDir dir;
    Recording recording;
    Edit edit;

    // Ten seconds of video keep the "no usable video" message away unless a test asks for it.
    ExportChecks() { recording.duration = 10; }

    // The defaults trigger nothing by themselves: both audio kinds and a size far below the limit.
    // The folder is opened anew for each call, so files a test has just written are seen.
    std::vector<std::string> run(const std::vector<std::string>& kinds = {"system", "mic"},
                                 std::int64_t bytes = 1000) {
        return ProductionTools::checks(edit, recording, kinds, bytes,
                                       FolderHandle::open(dir.path()), fakeWidth);
    }
};

// The wording is spelled out here, so a changed message fails these tests.
const std::string kMic = "The microphone track is muted.";
const std::string kAll = "All audio is muted.";
const std::string kLong =
    "Some captions are long. Check line wrapping and readability in the selected aspect ratio.";
const std::string kMusic = "The music file is missing, so it won't be in the export.";
const std::string kSize =
    "Estimated file size exceeds 500 MB. Consider Web & social or Small file.";
const std::string kEmpty = "No usable video remains after cuts.";
const std::string kLogo = "Missing logo asset. Choose it again before exporting.";
const std::string kBackground = "Missing background image asset. Choose it again before exporting.";

using Messages = std::vector<std::string>;

TEST_F(ExportChecks, NothingToReport) {
    EXPECT_EQ(run(), Messages{});
}

TEST_F(ExportChecks, AudioGains) {
    struct Case {
        std::vector<std::string> kinds;
        double mic, system;
        Messages expected;
    };
    // Gains count only for kinds the take has: without audio, zero gains say nothing. A muted
    // microphone is reported beside sound that plays, a muted system track is not, and 0.001 is
    // quiet but not muted.
    const Case cases[] = {
        {{}, 0, 0, {}},
        {{"system"}, 0, 0, {kAll}},
        {{"system", "mic"}, 0, 0, {kMic, kAll}},
        {{"system", "mic"}, 0, 1, {kMic}},
        {{"system", "mic"}, 1, 0, {}},
        {{"mic"}, 0.001, 0, {}},
    };
    for (const auto& c : cases) {
        edit.gains.mic = c.mic;
        edit.gains.system = c.system;
        EXPECT_EQ(run(c.kinds), c.expected) << c.kinds.size() << " kinds, mic " << c.mic;
    }
}

// Exactly 500,000,000 bytes still pass; one more byte brings the warning.
TEST_F(ExportChecks, SizeBoundary) {
    EXPECT_EQ(run({"mic"}, 500'000'000), Messages{});
    EXPECT_EQ(run({"mic"}, 500'000'001), Messages{kSize});
}

TEST_F(ExportChecks, LongCaptionsOnlyWhenShown) {
    edit.captions.push_back({Uuid::random(), 0, 1, "short", std::nullopt});
    edit.captions.push_back({Uuid::random(), 1, 2, tenLetterWords(30), std::nullopt});
    edit.captions.push_back({Uuid::random(), 2, 3, tenLetterWords(40), std::nullopt});
    // Two of the three captions are too long, yet the message comes once.
    EXPECT_EQ(run(), Messages{kLong});
    edit.style.captions.show = false;
    EXPECT_EQ(run(), Messages{});
}

TEST_F(ExportChecks, MusicFileInsideTheTakeOnly) {
    edit.music = Music{"music.m4a", "Drift", 1, 0};
    EXPECT_EQ(run(), Messages{kMusic});
    test::writeText(dir / "music.m4a", "x");
    EXPECT_EQ(run(), Messages{});
    // A name that leads out of the take folder counts as missing even when the file is there.
    test::writeText(dir / "outside.m4a", "x");
    // With "take" as the take's folder, the music written one level up lies outside it.
    fs::create_directories(dir / "take");
    edit.music->file = "../outside.m4a";
    EXPECT_EQ(ProductionTools::checks(edit, recording, {}, 0, FolderHandle::open(dir / "take"),
                                      fakeWidth),
              Messages{kMusic});
    // A link as the take's music, wherever it leads, is refused by the export: said so here.
    const Messages link{"The take's file \u201clink.m4a\u201d is a link to another file, so it "
                        "isn't read."};
    // The first link leads out of the take, the second to a real file beside it. Both get the same
    // message, so the target makes no difference.
    fs::create_symlink(dir / "outside.m4a", dir / "take" / "link.m4a");
    edit.music->file = "link.m4a";
    EXPECT_EQ(ProductionTools::checks(edit, recording, {}, 0, FolderHandle::open(dir / "take"),
                                      fakeWidth),
              link);
    test::writeText(dir / "take" / "inside.m4a", "x");
    // The old link goes first, because create_symlink fails on a name that exists.
    fs::remove(dir / "take" / "link.m4a");
    fs::create_symlink("inside.m4a", dir / "take" / "link.m4a");
    EXPECT_EQ(ProductionTools::checks(edit, recording, {}, 0, FolderHandle::open(dir / "take"),
                                      fakeWidth),
              link);
}

TEST_F(ExportChecks, NoUsableVideo) {
    recording.duration = 0;
    EXPECT_EQ(run(), Messages{kEmpty});
    // 0.06 s of video left: too short alone, enough with a card's hold.
    recording.duration = 10;
    edit.cuts.push_back({Uuid::random(), 0, 9.94});
    EXPECT_EQ(run(), Messages{kEmpty});
    edit.intro = Card{"Hello", "", 2};
    EXPECT_EQ(run(), Messages{});
    // The outro is kept in the style, the intro in the edit; with the intro cleared, the outro's
    // one second must be enough alone.
    edit.intro.reset();
    edit.style.outro = Card{"Bye", "", 1};
    EXPECT_EQ(run(), Messages{});
    // Everything cut: the cards frame nothing, so there is no video to make.
    edit.cuts.back().end = 10;
    EXPECT_EQ(run(), Messages{kEmpty});
}

// Sets off every message declared above at once; the expected list of eight fixes their order,
// from background and logo to the empty video.
TEST_F(ExportChecks, AllSevenInOrder) {
    edit.style.background = "image";
    edit.style.imagePath = (dir / "gone.png").string();
    edit.style.logo = LogoStyle{(dir / "gone-logo.png").string()};
    edit.gains = {0, 0};
    edit.captions.push_back({Uuid::random(), 0, 1, tenLetterWords(30), std::nullopt});
    edit.music = Music{"music.m4a", "Drift", 1, 0};
    recording.duration = 0;
    EXPECT_EQ(run({"system", "mic"}, 600'000'000),
              (Messages{kBackground, kLogo, kMic, kAll, kLong, kMusic, kSize, kEmpty}));
}

} // namespace
} // namespace velmo
