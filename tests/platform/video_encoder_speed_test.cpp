// A capture's H.264 encoder that falls behind goes on with faster settings and back: the movie
// stays one stream that decodes without an error, with every picture in it.

#include "platform/ffmpeg/video_encoder.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace velmo::ffmpeg {
namespace {

// The option lists x264 writes into the stream, one for each encoder that wrote a part of it.
std::vector<std::string> encoderOptions(const std::filesystem::path& movie) {
    std::ifstream in(movie, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> found;
    for (auto at = bytes.find("options: "); at != std::string::npos;
         at = bytes.find("options: ", at + 1))
        found.push_back(bytes.substr(at, bytes.find('\0', at) - at));
    return found;
}

bool fast(const std::string& options) {
    return options.find(" subme=0 ") != std::string::npos;
}

TEST(VideoEncoderSpeed, FallingBehindEncodesFastUntilTheQueueHasStayedShort) {
    if (!test::findProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    av_log_set_level(AV_LOG_ERROR);
    test::TempDir dir;
    const auto path = dir.path() / "screen.mov";
    AVFormatContext* muxer = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&muxer, nullptr, "mov", path.c_str()), 0);
    VideoSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.frameRate = 120; // the capture's grid at 60 pictures a second
    settings.bitRate = 2'000'000;
    settings.keyframeInterval = 30;
    settings.frameReordering = false;
    // One second in step, two behind, then four in step again, at 60 pictures a second.
    constexpr int kPictures = 7 * 60;
    {
        VideoEncoder encoder(muxer, settings, true, true);
        ASSERT_GE(avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
        ASSERT_GE(avformat_write_header(muxer, nullptr), 0);
        auto write = [&](AVPacket* p) { ASSERT_GE(av_interleaved_write_frame(muxer, p), 0); };
        std::vector<std::uint8_t> pixels(std::size_t(settings.width) * settings.height * 4);
        for (int i = 0; i < kPictures; ++i) {
            for (std::size_t p = 0; p < pixels.size(); p += 4) {
                pixels[p] = std::uint8_t(i * 3 + p / 1280);
                pixels[p + 1] = std::uint8_t(i * 5);
                pixels[p + 2] = std::uint8_t(p / 7);
                pixels[p + 3] = 255;
            }
            encoder.setBacklog(i >= 60 && i < 180 ? 0.6 : 0.0);
            encoder.encode({pixels.data(), settings.width, settings.height, settings.width * 4},
                           std::int64_t(i) * VideoEncoder::kTimeBase.den / 60, write);
        }
        encoder.finish(write);
        ASSERT_GE(av_write_trailer(muxer), 0);
    }
    avio_closep(&muxer->pb);
    avformat_free_context(muxer);

    auto options = encoderOptions(path);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_FALSE(fast(options[0]));
    EXPECT_TRUE(fast(options[1]));
    EXPECT_FALSE(fast(options[2]));
    auto decoded = test::runCapturing({"ffmpeg", "-v", "error", "-i", path.string(), "-fps_mode",
                                       "passthrough", "-f", "framecrc", "-"});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.output.find("rror"), std::string::npos) << decoded.output;
    std::size_t frames = 0;
    for (std::size_t at = 0; (at = decoded.output.find("\n0,", at)) != std::string::npos; ++at)
        ++frames;
    // Every picture, and the first repeated on the opening's places of the grid.
    EXPECT_GE(frames, std::size_t(kPictures));
}

} // namespace
} // namespace velmo::ffmpeg
