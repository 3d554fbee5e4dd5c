/*
 * Checks writing and reading of pictures by sending known pixels through files and memory buffers.
 * One test writes a pattern as PNG and compares every byte read back; two have ffmpeg make
 * plain-coloured files and compare the mean colour after loading. The last feeds oversized,
 * cut-off and foreign input and expects VelmoError each time. Files live in a TempDir of each
 * test's own, and the tests that need ffmpeg are skipped where it is not installed.
 */
#include "model/velmo_error.h"
#include "platform/media/picture.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace velmo {
namespace {

// The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
// the file closed before the caller loads it.
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(Picture, PngRoundTripKeepsPremultipliedPixels) {
    test::TempDir dir;
    for (std::uint8_t alpha : {std::uint8_t(255), std::uint8_t(128), std::uint8_t(0)}) {
        ImageBuffer image = test::patternFrame(96, 64, 1234, alpha);
        writePng(dir / "p.png", image.view());
        ImageBuffer back = loadPicture(dir / "p.png");
        ASSERT_EQ(back.width(), 96);
        ASSERT_EQ(back.height(), 64);
        int worst = 0;
        // Bytes are promoted to int before the subtraction, so a negative difference survives
        // until std::abs.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96 * 4; ++x)
                worst = std::max(worst, std::abs(image.view().row(y)[x] - back.view().row(y)[x]));
        // PNG stores colour not multiplied by alpha, so translucent pixels are divided on writing
        // and multiplied on reading. At alpha 128 a value of 100 becomes 199 and returns as 99.9,
        // so rounding may cost one step; opaque pixels must match exactly.
        EXPECT_LE(worst, alpha == 255 ? 0 : 1) << int(alpha);
    }
}

TEST(Picture, LoadsJpegWithItsColours) {
    if (!test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    ASSERT_EQ(test::runProgram({"ffmpeg", "-y", "-f", "lavfi", "-i", "color=c=0xDC1E00:s=64x48",
                                "-frames:v", "1", (dir / "red.jpg").string()}),
              0);
    ImageBuffer image = loadPicture(dir / "red.jpg");
    ASSERT_EQ(image.width(), 64);
    auto bgra = test::meanColour(image, 8, 8, 48, 32);
    // Bytes run blue, green, red, alpha, so index 2 holds the 0xDC of 0xDC1E00. JPEG is lossy,
    // hence the tolerance.
    EXPECT_NEAR(bgra[2], 0xDC, 8);
    EXPECT_NEAR(bgra[1], 0x1E, 8);
    EXPECT_NEAR(bgra[0], 0, 8);
    EXPECT_EQ(bgra[3], 255);
}

// Every format a chooser offers is read by its content, with its colours, and refused before
// decoding when its header claims more pixels than allowed.
TEST(Picture, EveryFormatOfferedIsReadWithItsColoursAndSizeLimit) {
    if (!test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    std::vector<std::string> names;
    for (const PictureFormat& format : pictureFormats()) {
        names.emplace_back(format.name);
        // A colour that GIF's default palette holds exactly.
        const auto file = dir / ("picture." + std::string(format.extensions.front()));
        // ffmpeg picks the encoder from the file's extension, so it must be able to write the
        // first extension of each format listed.
        ASSERT_EQ(test::runProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "color=c=0xDB49AA:s=64x48", "-frames:v", "1", file.string()}),
                  0)
            << format.name;
        // Told by the content, not by the name.
        const auto renamed = dir / ("picture-" + std::string(format.name) + ".data");
        std::filesystem::rename(file, renamed);
        const ImageBuffer image = loadPicture(renamed);
        ASSERT_EQ(image.width(), 64) << format.name;
        ASSERT_EQ(image.height(), 48) << format.name;
        const auto bgra = test::meanColour(image, 8, 8, 48, 32);
        EXPECT_NEAR(bgra[2], 0xDB, 6) << format.name;
        EXPECT_NEAR(bgra[1], 0x49, 6) << format.name;
        EXPECT_NEAR(bgra[0], 0xAA, 6) << format.name;
        EXPECT_EQ(bgra[3], 255) << format.name;
        // The limit counts pixels and is inclusive: 3072 admits 64 × 48, while 3008, one row less,
        // refuses it.
        EXPECT_NO_THROW(loadPicture(renamed, 64 * 48)) << format.name;
        EXPECT_THROW(loadPicture(renamed, 64 * 47), VelmoError) << format.name;
    }
    // Pins the order as well as the set, so a format added to pictureFormats() must be added here
    // too.
    EXPECT_EQ(names, (std::vector<std::string>{"PNG", "JPEG", "WebP", "GIF", "BMP", "TIFF"}));
}

TEST(Picture, RefusesLargeDamagedAndForeignFiles) {
    test::TempDir dir;
    writePng(dir / "big.png", test::patternFrame(300, 200, 1).view());
    EXPECT_THROW(loadPicture(dir / "big.png", 300 * 199), VelmoError);
    EXPECT_NO_THROW(loadPicture(dir / "big.png", 300 * 200));

    auto png = encodePng(test::patternFrame(64, 64, 7).view());
    // A header that claims 100000 × 100000 pixels is refused before decoding.
    auto huge = png;
    // In a PNG the width starts at byte 16 and the height at byte 20, both big-endian: 0x000186A0
    // is 100000.
    for (int i : {16, 20}) {
        huge[std::size_t(i)] = 0x00;
        huge[std::size_t(i) + 1] = 0x01;
        huge[std::size_t(i) + 2] = 0x86;
        huge[std::size_t(i) + 3] = 0xA0;
    }
    EXPECT_THROW(decodePicture(huge), VelmoError);
    // The signature and header chunk take 33 bytes, so 60 leave the size readable but the picture
    // data cut short.
    EXPECT_THROW(decodePicture(std::vector<std::uint8_t>(png.begin(), png.begin() + 60)),
                 VelmoError);
    EXPECT_THROW(decodePicture({}), VelmoError);
    EXPECT_THROW(decodePicture({'G', 'I', 'F', '8', '9', 'a'}), VelmoError);
    writeBytes(dir / "text.png", {'h', 'e', 'l', 'l', 'o'});
    EXPECT_THROW(loadPicture(dir / "text.png"), VelmoError);
    EXPECT_THROW(loadPicture(dir / "missing.png"), VelmoError);
    EXPECT_THROW(loadPicture(dir.path()), VelmoError);
}

} // namespace
} // namespace velmo
