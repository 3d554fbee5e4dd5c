/*
 * Pins the export choices and the arithmetic behind them: the preset table and its lookups by
 * text, the short side picked for a recording's pixel size, and the bit rate for a size, frame
 * rate and codec. The functions are called directly, with no movie or folder involved.
 */
#include "render/composition/export_preset.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(ExportPreset, TableAndLookups) {
    const auto& p = exportPresets();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].id, "best");
    EXPECT_FALSE(p[0].shortSide.has_value());
    EXPECT_EQ(p[3].name, "4K");
    EXPECT_EQ(exportPreset("web")->shortSide, 1080.0);
    // Presets are looked up by id, and "4K" is a display name. An unknown id gives a null pointer,
    // and an unknown codec text an empty optional.
    EXPECT_EQ(exportPreset("4K"), nullptr);
    EXPECT_EQ(exportCodec("H.264"), ExportCodec::h264);
    EXPECT_EQ(exportCodec("h.264"), std::nullopt);
    EXPECT_EQ(exportCodec("H264"), std::nullopt);
    ExportPreset native = p[1];
    native.shortSide.reset();
    EXPECT_NE(native, p[1]);
}

TEST(ExportPreset, NativeShortSide) {
    struct Case {
        Size size;
        double shortSide;
    };
    // The smaller side decides, whichever way the picture is turned: 1944 gives 2160 but 1943.9
    // gives 1440, and 1296 is already enough for 1440. Small recordings get 1080 at least, as 800
    // does here.
    for (Case c : {Case{{3024, 1964}, 2160}, Case{{2880, 1800}, 1440}, Case{{1920, 1080}, 1080},
                   Case{{1280, 800}, 1080}, Case{{1944, 4000}, 2160}, Case{{1296, 3000}, 1440},
                   Case{{1943.9, 3000}, 1440}, Case{{1800, 2880}, 1440}})
        EXPECT_EQ(exportNativeShort(c.size), c.shortSide) << c.size.width << "x" << c.size.height;
}

TEST(ExportPreset, BitRateIsTruncated) {
    // 1920 x 1080 x 60 is 124416000 pixels a second; these results are 0.1 bit for each with H.264
    // and 0.06 with HEVC.
    EXPECT_EQ(exportVideoBitrate({1920, 1080}, 60, ExportCodec::h264), 12441600);
    EXPECT_EQ(exportVideoBitrate({1920, 1080}, 60, ExportCodec::hevc), 7464960);
    EXPECT_EQ(exportVideoBitrate({101, 1}, 1, ExportCodec::hevc), 6); // 6.06
}

} // namespace
} // namespace velmo
