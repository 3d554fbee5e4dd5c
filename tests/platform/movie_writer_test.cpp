#include "platform/media_probe.h"
#include "platform/movie_writer.h"
#include "platform/video_reader.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"

#include <cmath>
#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::MovieSpec;

struct CodecCase {
    const char* name;
    VideoCodec codec;
    MovieContainer container;
    const char* probedCodec;
    const char* tag;
};

class WriterRoundTrip : public ::testing::TestWithParam<CodecCase> {};

TEST_P(WriterRoundTrip, ProbesAndDecodesWhatWasWritten) {
    const CodecCase& c = GetParam();
    test::TempDir dir;
    auto path =
        dir / (std::string("movie") + (c.container == MovieContainer::quickTime ? ".mov" : ".mp4"));
    MovieSpec spec;
    spec.video.codec = c.codec;
    spec.video.bitRate = 2'000'000;
    spec.container = c.container;
    spec.frames = 45;
    test::writePatternMovie(path, spec);

    MediaInfo info = probeMedia(path);
    ASSERT_EQ(info.tracks.size(), 2u);
    const MediaTrack& v = info.tracks[0];
    EXPECT_EQ(v.kind, TrackKind::video);
    EXPECT_EQ(v.codec, c.probedCodec);
    EXPECT_EQ(v.codecTag, c.tag);
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 240);
    EXPECT_NEAR(v.frameRate, 30, 0.01);
    EXPECT_NEAR(v.duration, 1.5, 0.001);
    EXPECT_EQ(info.tracks[1].kind, TrackKind::audio);
    EXPECT_EQ(info.tracks[1].codec, "aac");
    EXPECT_EQ(info.tracks[1].channels, 2);
    EXPECT_NEAR(info.tracks[1].duration, 1.5, 0.03);
    EXPECT_TRUE(info.hasAudio());
    EXPECT_NEAR(info.duration, 1.5, 0.03);

    VideoReader reader(path);
    for (int i = 0; i < 45; ++i) {
        auto frame = reader.next();
        ASSERT_TRUE(frame) << i;
        EXPECT_EQ(test::readFrameNumber(frame->image), i);
        EXPECT_NEAR(frame->time, i / 30.0, 1e-4);
    }
    EXPECT_FALSE(reader.next());
    // No temporary file is left beside the movie.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, WriterRoundTrip,
    ::testing::Values(CodecCase{"h264", VideoCodec::h264, MovieContainer::mpeg4, "h264", "avc1"},
                      CodecCase{"hevc", VideoCodec::hevc, MovieContainer::mpeg4, "hevc", "hvc1"},
                      CodecCase{"prores4444", VideoCodec::prores4444, MovieContainer::quickTime,
                                "prores", "ap4h"},
                      CodecCase{"prores422", VideoCodec::prores422, MovieContainer::quickTime,
                                "prores", "apcn"}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace velmo
