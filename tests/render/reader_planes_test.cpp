/*
 * Checks that the ways VideoReader can hand out a frame, as a picture, as planes or stored for
 * later conversion, agree with each other. Each test reads a freshly written pattern movie whose
 * frames carry their own number, so a wrong frame shows up as a wrong number and a wrong
 * conversion as a pixel difference. Stepping backwards and rotated movies are covered as well.
 */
#include "platform/media/video_reader.h"
#include "render/composition/velmo_compositor.h"
#include "render/preview/video_planes.h"
#include "render_fixtures.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <thread>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// The planes of a frame as a picture, for comparing with the reader's own conversion.
QImage pictureOf(const YuvPicture& p) {
    return VideoPlanes::fromDecoded(p).toImage();
}

// dir is declared before movie because movie's path is built from it. The 150 frames at 30 per
// second make 5 s, so frame numbers run from 0 to 149.
struct ReaderPlanesTest : ::testing::Test {
    test::TempDir dir;
    fs::path movie = dir / "pattern.mov";
    void SetUp() override {
        test::ensureGuiApplication();
        test::MovieSpec spec;
        spec.video =
            VideoSettings{VideoCodec::h264, 320, 180, 30, 0, 60, true, ColorTags::bt709, 2};
        spec.frames = 150;
        writePatternMovie(movie, spec);
    }
};

TEST_F(ReaderPlanesTest, PlanesShowTheSameFrameAsThePicture) {
    VideoReader reader(movie);
    // The order mixes jumps ahead with single steps back. Asking for the middle of a frame keeps
    // rounding from picking a neighbour: k = 31 asks for 1.05 s, between 1.033 and 1.067.
    for (int k : {0, 31, 30, 100, 99, 149}) {
        const VideoFrame planes = reader.frameAt((k + 0.5) / 30, VideoReader::Output::planes);
        const VideoFrame picture = reader.frameAt((k + 0.5) / 30);
        ASSERT_TRUE(planes.planes) << k;
        EXPECT_TRUE(planes.image.isNull());
        EXPECT_DOUBLE_EQ(planes.time, picture.time);
        EXPECT_EQ(planes.planes->width, 320);
        EXPECT_EQ(planes.planes->height, 180);
        const QImage fromPlanes = pictureOf(*planes.planes);
        EXPECT_EQ(test::readFrameNumber(ImageBuffer::copyOf(
                      BgraView{fromPlanes.constBits(), fromPlanes.width(), fromPlanes.height(),
                               int(fromPlanes.bytesPerLine())})),
                  k);
        // Two separate conversions to RGB may round differently, so a small mean difference is
        // allowed.
        EXPECT_LT(test::meanDifference(fromPlanes, wrapFrame(picture.image)), 1.5) << k;
    }
}

TEST_F(ReaderPlanesTest, StoredPicturesConvertOnAnyThreadToTheSamePixels) {
    VideoReader reader(movie);
    std::vector<VideoFrame> stored;
    for (int k : {3, 4, 90})
        stored.push_back(reader.frameAt((k + 0.5) / 30, VideoReader::Output::stored));
    // Sized beforehand so the thread only assigns to existing elements; join() ends it before they
    // are read.
    std::vector<ImageBuffer> converted(stored.size());
    std::thread([&] {
        for (std::size_t i = 0; i < stored.size(); ++i)
            converted[i] = stored[i].stored->toBgra();
    }).join();
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_TRUE(stored[i].image.isNull());
        // The small step past the frame's own time keeps rounding from selecting the frame before
        // it.
        const ImageBuffer picture = reader.frameAt(stored[i].time + 1e-6).image;
        // Exactly zero, as both routes must give identical pixels.
        EXPECT_EQ(test::meanDifference(wrapFrame(converted[i]), wrapFrame(picture)), 0);
    }
    EXPECT_EQ(test::readFrameNumber(converted[2]), 90);
}

TEST_F(ReaderPlanesTest, StepsBackThroughThePicturesPassedOnTheWay) {
    VideoReader reader(movie);
    reader.frameAt(0);
    // 1.9 s on from a keyframe at 0: every picture on the way was decoded once.
    EXPECT_EQ(test::readFrameNumber(reader.frameAt(57.5 / 30).image), 57);
    // After seven steps back, the request for 58 checks that reading forward still works.
    for (int k = 56; k >= 50; --k)
        EXPECT_EQ(test::readFrameNumber(reader.frameAt((k + 0.5) / 30).image), k);
    EXPECT_EQ(test::readFrameNumber(reader.frameAt(58.5 / 30).image), 58);
}

TEST_F(ReaderPlanesTest, TurnedMoviesComeAsPictures) {
    const fs::path turned = dir / "turned.mov";
    if (!test::writeRotatedCopy(movie, turned, 90)) GTEST_SKIP() << "ffmpeg is not installed";
    VideoReader reader(turned);
    const VideoFrame frame = reader.frameAt(1.0, VideoReader::Output::planes);
    EXPECT_FALSE(frame.planes);
    // The 320 × 180 movie turned by 90 degrees is 180 wide, so the picture arrives already
    // upright.
    EXPECT_EQ(frame.image.width(), 180);
}

} // namespace
} // namespace velmo
