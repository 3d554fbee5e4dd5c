// A capture's H.264 encoder that falls behind goes on with faster settings and back: the movie
// stays one stream that decodes without an error, with every picture in it.

#include "platform/ffmpeg/video_encoder.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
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

// Noise over the whole picture, more than the rate cap lets through, while the encoder changes
// speed again and again (back to the usual settings and at once behind again): every two seconds
// of the stream stay within the cap and its buffer, whichever encoder wrote them. Each encoder
// once began with a buffer of its own, nearly full.
TEST(VideoEncoderSpeed, EveryEncoderKeepsToOneRateCap) {
    av_log_set_level(AV_LOG_ERROR);
    test::TempDir dir;
    const auto path = dir.path() / "screen.mov";
    AVFormatContext* muxer = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&muxer, nullptr, "mov", path.c_str()), 0);
    VideoSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.frameRate = 60;
    settings.bitRate = std::int64_t(320 * 240 * 60 * 0.07); // the capture's cap
    settings.keyframeInterval = 30;
    settings.frameReordering = false;
    // Behind for a tenth of a second, then in step for 3.6 s: back to the usual settings, and
    // behind again just after.
    constexpr int kCycle = 216, kPictures = 3 * kCycle + 60;
    struct Written {
        std::int64_t dts;
        int bytes;
    };
    std::vector<Written> packets;
    {
        VideoEncoder encoder(muxer, settings, true, true);
        ASSERT_GE(avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
        ASSERT_GE(avformat_write_header(muxer, nullptr), 0);
        auto write = [&](AVPacket* p) {
            packets.push_back(
                {av_rescale_q(p->dts, encoder.stream()->time_base, VideoEncoder::kTimeBase),
                 p->size});
            ASSERT_GE(av_interleaved_write_frame(muxer, p), 0);
        };
        std::mt19937 noise(7);
        std::vector<std::uint8_t> pixels(std::size_t(settings.width) * settings.height * 4);
        for (int i = 0; i < kPictures; ++i) {
            for (std::size_t p = 0; p < pixels.size(); p += 4) {
                auto v = noise();
                pixels[p] = std::uint8_t(v);
                pixels[p + 1] = std::uint8_t(v >> 8);
                pixels[p + 2] = std::uint8_t(v >> 16);
                pixels[p + 3] = 255;
            }
            encoder.setBacklog(i % kCycle < 6 ? 0.6 : 0.0);
            encoder.encode({pixels.data(), settings.width, settings.height, settings.width * 4},
                           std::int64_t(i) * VideoEncoder::kTimeBase.den / 60, write);
        }
        encoder.finish(write);
        ASSERT_GE(av_write_trailer(muxer), 0);
    }
    avio_closep(&muxer->pb);
    avformat_free_context(muxer);

    ASSERT_GE(encoderOptions(path).size(), 5u) << "the encoder didn't change speed";
    const double window = 2, cap = double(settings.bitRate);
    // The heaviest two seconds, from any picture on.
    double heaviest = 0, from = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        double bits = 0;
        for (std::size_t k = i;
             k < packets.size() &&
             packets[k].dts - packets[i].dts < std::int64_t(window * VideoEncoder::kTimeBase.den);
             ++k)
            bits += 8.0 * packets[k].bytes;
        if (bits > heaviest) {
            heaviest = bits;
            from = double(packets[i].dts) / VideoEncoder::kTimeBase.den;
        }
    }
    // The rate, and a buffer of two seconds.
    EXPECT_LE(heaviest, cap * window + 2 * cap) << "2 s from " << from << " s";
}

} // namespace
} // namespace velmo::ffmpeg
