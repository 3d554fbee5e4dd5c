// The export sheet's numbers and texts, without widgets.

#include "ui/editor/export_settings.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using ui::ExportChoice;
using ui::ExportLayer;
using ui::ExportSetting;

// The short side is the smaller of width and height, so the upright 1080×1920 recording gives 1080
// just as 1920×1080 does. It is not always copied: 2880×1800 has a short side of 1800 and yields
// 1440.
TEST(ExportSettings, NativeResolutionFollowsTheRecording) {
    struct Case {
        Size pixels;
        double shortSide;
    };
    for (const Case& c : {Case{{2880, 1800}, 1440}, Case{{1920, 1080}, 1080},
                          Case{{3840, 2160}, 2160}, Case{{1080, 1920}, 1080}}) {
        Recording r;
        r.pixelSize = c.pixels;
        ExportChoice best; // "best": native short side, 60 fps, H.264
        EXPECT_EQ(ui::settingInForce(best, r).shortSide, c.shortSide)
            << c.pixels.width << "×" << c.pixels.height;
    }
}

// An id that names no preset yields the custom values instead of an error, so a stored id that is
// unknown still gives a usable setting.
TEST(ExportSettings, ChoiceFallsBackToTheCustomSetting) {
    Recording r;
    r.pixelSize = {1920, 1080};
    ExportChoice choice;
    choice.custom = {720, 30, ExportCodec::hevc};
    for (const char* id : {"custom", "no-such-preset", ""}) {
        choice.presetID = id;
        EXPECT_EQ(ui::settingInForce(choice, r), choice.custom) << id;
    }
    choice.presetID = "small";
    EXPECT_EQ(ui::settingInForce(choice, r), (ExportSetting{720, 30, ExportCodec::hevc}));
}

TEST(ExportSettings, EstimateAndSummary) {
    uiApp(); // the byte formatter uses the locale of a running application
    const ExportSetting web{1080, 30, ExportCodec::h264};
    // The most the encoders may write: 6,220,800 bit/s of video for 1,801 frames beyond a
    // second of buffer, 2,815 AAC frames of at most 1,536 bytes, and the container's header and
    // index.
    EXPECT_EQ(ui::estimatedBytes(60, Aspect::wide, web), 51'959'680);
    // The text counts in decimal megabytes: 51,959,680 / 1,000,000 rounds to 52.0, where units of
    // 1,048,576 bytes would give 49.6.
    EXPECT_EQ(ui::settingSummary(Aspect::wide, web, 51'959'680),
              QString::fromUtf8("1920×1080 · 30 fps · H.264 · up to 52.0 MB"));
    // An empty video costs nothing at all: the fixed parts of the estimate, such as the second of
    // buffer and the header, are not charged either.
    EXPECT_EQ(ui::estimatedBytes(0, Aspect::wide, web), 0);
    // The transparent layers are ProRes: far bigger than the H.264 formula says.
    EXPECT_GT(ui::estimatedBytes(60, Aspect::wide, web, true),
              10 * ui::estimatedBytes(60, Aspect::wide, web));
}

TEST(ExportSettings, FileNameAndTypeFollowTheMode) {
    ExportChoice choice;
    // Holds the choice by reference, so each call names the file for the mode set just before it.
    auto name = [&] { return ui::exportFileName("Intro/Outro", Aspect::wide, choice); };
    EXPECT_EQ(name(), "Intro-Outro 16x9.mp4");
    EXPECT_EQ(ui::exportFileType(choice).filter, "MPEG-4 movie (*.mp4)");
    choice.layer = ExportLayer::noBackground;
    EXPECT_EQ(name(), "Intro-Outro 16x9.mov");
    EXPECT_EQ(ui::exportFileType(choice).filter, "QuickTime movie (*.mov)");
    // The layer is still noBackground here, so this also checks that GIF mode wins over the
    // layer's .mov.
    choice.gif = true;
    EXPECT_EQ(name(), "Intro-Outro 16x9.gif");
    EXPECT_FALSE(choice.alpha()) << "a GIF is opaque whatever layer was picked";
    EXPECT_EQ(ui::exportFileName("Demo", Aspect::tall, {}), "Demo 9x16.mp4");
    EXPECT_EQ(ui::exportFileName("..hidden", Aspect::square, {}), "hidden 1x1.mp4")
        << "an export is never a hidden file";
}

// The percentage is cut, not rounded, so 0.999 shows 99%. The time left is elapsed × (1 − p) / p:
// 20 s at one half leaves 20 s, and 60 s at 0.999 leaves 0.06 s, shown as 0:00. At 3% no time is
// given yet.
TEST(ExportSettings, ProgressText) {
    const ExportSetting setting{1080, 30, ExportCodec::h264};
    ExportChoice movie;
    // A GIF's size limits its longest side, so 720 at 16:9 reads 720×405, and the movie setting
    // passed along has no say.
    ExportChoice gif;
    gif.gif = true;
    gif.gifSize = 720;
    struct Case {
        double p, elapsed;
        const ExportChoice& choice;
        const char* text;
    };
    for (const Case& c :
         {Case{0, 0, movie, "0% · 1920×1080"}, Case{0.03, 5, movie, "3% · 1920×1080"},
          Case{0.5, 20, movie, "50% · 1920×1080 · about 0:20 left"},
          Case{0.999, 60, movie, "99% · 1920×1080 · about 0:00 left"},
          Case{0.5, 8, gif, "50% · 720×405 · about 0:08 left"}})
        EXPECT_EQ(ui::progressText(c.p, c.elapsed, Aspect::wide, c.choice, setting),
                  QString::fromUtf8(c.text));
}

// Seconds are shown whole, so 75.4 s reads 1:15.
TEST(ExportSettings, InfoLine) {
    ExportChoice choice;
    EXPECT_EQ(ui::exportInfoLine(75.4, Aspect::classic, choice),
              QString::fromUtf8("1:15 · 4:3. Size is an upper estimate; screen recordings "
                                "usually come out smaller."));
    choice.gif = true;
    choice.gifSize = 480;
    EXPECT_EQ(
        ui::exportInfoLine(12, Aspect::wide, choice),
        QString::fromUtf8("0:12 · looping GIF, maximum 480 pixels on its longest side. No audio."));
}

} // namespace
} // namespace velmo::test
