/*
 * Makes takes out of single pictures and judges them by what ends up on disk: the reloaded
 * project, the movie's tracks and decoded frames, and the folders in the library. The pictures
 * carry coloured edges, so a frame shows which row and column were cut off. Each test has its own
 * temporary directory, with the library as a path inside it. Failures must leave no take behind,
 * and the last test hands a finished take to the command line to list and export. Checks that need
 * ffprobe are left out where it isn't installed.
 */
#include "app/cli_run.h"
#include "model/velmo_error.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"
#include "tools/production_tools.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <regex>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Blue, with a red top row and a green rightmost column: the rows and columns an odd size loses.
ImageBuffer markedPicture(int w, int h) {
    return ImageBuffer::make(w, h, [&](std::uint8_t* data, int stride) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows are stepped by the stride, which may be larger than four bytes times the
                // width.
                std::uint8_t* p = data + std::ptrdiff_t(y) * stride + 4 * x;
                const bool red = y == 0, green = x == w - 1;
                // The bytes are in the order blue, green, red, alpha. Red wins in the top right
                // corner, where both marks meet: it gets 0, 0, 255, 255, while the rest of the
                // right column gets 0, 255, 0, 255.
                p[0] = red || green ? 0 : 255;
                p[1] = green && !red ? 255 : 0;
                p[2] = red ? 255 : 0;
                p[3] = 255;
            }
    });
}

class StillTake : public ::testing::Test {
protected:
    test::TempDir dir;
    // Only a path, not yet a folder. FailuresLeaveNoFolder depends on that when it checks that the
    // library doesn't exist.
    fs::path library = dir / "lib";
};

TEST_F(StillTake, OddPictureBecomesAThreeSecondTake) {
    const auto take =
        ProductionTools::stillTake(markedPicture(1001, 601), std::nullopt, Style{}, library);
    ASSERT_TRUE(take);
    EXPECT_EQ(take->folder().parent_path(), library);
    // Read back from the folder, so the checks below cover what was saved and not just the object
    // in memory.
    const auto saved = Project::load(take->folder());
    const Recording& r = saved->recording;
    EXPECT_EQ(r.duration, 3);
    EXPECT_EQ(r.pixelSize, (Size{1000, 600}));
    EXPECT_TRUE(r.isStill());
    EXPECT_FALSE(r.osInsets);
    EXPECT_FALSE(r.audioTracks);
    EXPECT_FALSE(r.pointSize);
    EXPECT_FALSE(r.hasCamera);
    EXPECT_TRUE(r.cursor.empty() && r.clicks.empty() && r.activity.empty());
    ASSERT_TRUE(saved->title);
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // the prefix. The next line asks for something after it.
    EXPECT_EQ(saved->title->rfind("Screenshot ", 0), 0u);
    EXPECT_GT(saved->title->size(), std::string("Screenshot ").size());
    EXPECT_EQ(saved->edit().gains.mic, 1);

    const fs::path movie = take->folder() / "screen.mov";
    const MediaInfo info = probeMedia(movie);
    ASSERT_EQ(info.tracks.size(), 1u);
    EXPECT_EQ(info.tracks[0].codec, "prores");
    EXPECT_EQ(info.naturalSize(), (Size{1000, 600}));
    EXPECT_NEAR(info.duration, 3, 0.05);
    // The same picture at the start and at 3 s, without the lost top row and right column.
    VideoReader reader(movie);
    // The second time lies just inside the end of the three-second movie.
    for (double t : {0.0, 2.99}) {
        const ImageBuffer frame = reader.frameAt(t).image;
        // A strip one pixel high along the top edge, then one a pixel wide along the right edge.
        // Had the marked row survived, the first would be high in red and low in blue. The wide
        // thresholds leave room for the lossy codec.
        const auto top = test::meanColour(frame, 0, 0, 1000, 1);
        const auto right = test::meanColour(frame, 999, 0, 1, 600);
        EXPECT_GT(top[0], 200) << t; // blue
        EXPECT_LT(top[2], 40) << t;  // no red
        EXPECT_GT(right[0], 200) << t;
        EXPECT_LT(right[1], 40) << t; // no green
    }
    if (test::haveProgram("ffprobe")) {
        const std::string tags = test::commandOutput(
            "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
            "stream=color_primaries,color_transfer,color_space,nb_read_packets -of "
            "default=nw=1 '" +
            movie.string() + "'");
        EXPECT_NE(tags.find("color_space=bt709"), std::string::npos) << tags;
        EXPECT_NE(tags.find("color_transfer=iec61966-2-1"), std::string::npos) << tags;
        EXPECT_NE(tags.find("color_primaries=bt709"), std::string::npos) << tags;
        // Two packets span all three seconds, so the picture isn't repeated at a frame rate.
        EXPECT_NE(tags.find("nb_read_packets=2"), std::string::npos) << tags;
    }
}

TEST_F(StillTake, InsetsAreStoredAsGiven) {
    const Insets insets{0, 0, 0.03, 0.05};
    const auto take = ProductionTools::stillTake(markedPicture(64, 48), insets, Style{}, library);
    EXPECT_EQ(Project::load(take->folder())->recording.osInsets, insets);
    EXPECT_EQ(take->recording.pixelSize, (Size{64, 48}));
}

TEST_F(StillTake, FailuresLeaveNoFolder) {
    // An odd side loses one pixel, so a side of 1 would leave nothing to encode.
    for (auto [w, h] : {std::pair{1, 600}, std::pair{800, 1}}) {
        EXPECT_THROW(
            ProductionTools::stillTake(markedPicture(w, h), std::nullopt, Style{}, library),
            VelmoError);
        EXPECT_FALSE(fs::exists(library)) << w << "×" << h;
    }
    // This size is fine, so the error comes from the saving step. The library folder itself may
    // remain, but it must be empty.
    const auto failingSave = [](const Project&) { throw VelmoError("The disk is full."); };
    EXPECT_THROW(ProductionTools::stillTake(markedPicture(64, 48), std::nullopt, Style{}, library,
                                            failingSave),
                 VelmoError);
    EXPECT_TRUE(test::namesIn(library).empty());
}

TEST_F(StillTake, TwoInOneSecondGetTheirOwnFolders) {
    const auto a =
        ProductionTools::stillTake(markedPicture(64, 48), std::nullopt, Style{}, library);
    const auto b =
        ProductionTools::stillTake(markedPicture(64, 48), std::nullopt, Style{}, library);
    // The calls run back to back, so a folder name can't rest on the time in seconds alone.
    EXPECT_NE(a->folder(), b->folder());
    EXPECT_EQ(test::namesIn(library).size(), 2u);
}

TEST_F(StillTake, ListsAndExportsLikeAnyTake) {
    if (!test::haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    const auto take =
        ProductionTools::stillTake(markedPicture(1001, 601), std::nullopt, Style{}, library);
    const fs::path home = dir / "home";
    fs::create_directories(home / "Videos");
    // Library, settings, data and home all point into the temporary directory, which keeps the
    // command away from the user's own files. The offscreen platform lets Qt run without a
    // display.
    const std::vector<std::string> env = {"VELMO_LIBRARY=" + library.string(),
                                          "VELMO_CONFIG_DIR=" + (dir / "config").string(),
                                          "XDG_DATA_HOME=" + (dir / "data").string(),
                                          "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                          "HOME=" + home.string(),
                                          "QT_QPA_PLATFORM=offscreen",
                                          "TMPDIR=" + dir.path().string()};
    const auto list = test::runCli({"list"}, env, dir.path());
    ASSERT_EQ(list.status, 0) << list.err;
    // The pattern has to match the whole output, so exactly one line is allowed: duration, title
    // and folder name, separated by tabs.
    EXPECT_TRUE(std::regex_match(list.out, std::regex("0:03\tScreenshot [^\t]+\t" +
                                                      take->folder().filename().string() + "\n")))
        << list.out;
    const auto exported = test::runCli({"export", "latest", "--preset", "small"}, env, dir.path());
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The command prints the movie's path and a newline, which is cut off here.
    const fs::path movie = exported.out.substr(0, exported.out.size() - 1);
    const MediaInfo info = probeMedia(movie);
    ASSERT_TRUE(info.hasVideo());
    EXPECT_NEAR(info.duration, 3, 0.1);
}

} // namespace
} // namespace velmo
