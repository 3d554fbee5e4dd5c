#include "model/velmo_error.h"
#include "platform/sound/audio_reader.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmo {
namespace {

using test::MovieSpec;

// 60 frames at 30 fps, a keyframe every 10 frames, B-frames on: decode order differs from
// presentation order, which is what makes exact frame lookup hard.
class ExactFrames : public ::testing::TestWithParam<VideoCodec> {
protected:
    void SetUp() override {
        MovieSpec spec;
        spec.frames = 60;
        spec.video.codec = GetParam();
        spec.video.keyframeInterval = 10;
        test::writePatternMovie(path(), spec);
    }
    std::filesystem::path path() const { return dir_ / "exact.mov"; }
    test::TempDir dir_;
};

std::string codecName(const ::testing::TestParamInfo<VideoCodec>& info) {
    const char* names[] = {"h264", "hevc", "prores4444", "prores422"};
    return names[std::size_t(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Codecs, ExactFrames,
                         ::testing::Values(VideoCodec::h264, VideoCodec::hevc,
                                           VideoCodec::prores422),
                         codecName);

TEST_P(ExactFrames, FrameShowingAtTimeInAnyOrder) {
    const double f = 1.0 / 30;
    struct Case {
        double t;
        int frame;
    };
    // Forward, backward and far jumps, across keyframes (0, 10, 20…), exact frame starts and
    // just before them, before the start and past the end.
    const Case cases[] = {
        {0, 0},
        {f * 0.5, 0},
        {f - 1e-6, 0},
        {f, 1},
        {10 * f - 1e-6, 9},
        {10 * f, 10},
        {11.5 * f, 11},
        {9.5 * f, 9},
        {35 * f, 35},
        {19.99 * f, 19},
        {20 * f, 20},
        {59 * f, 59},
        {2.0, 59},
        {100.0, 59},
        {-1.0, 0},
        {42 * f + 1e-4, 42},
        {3 * f, 3},
        {58 * f, 58},
        {29.5 * f, 29},
        {30 * f, 30},
    };
    VideoReader reader(path());
    for (const auto& c : cases) {
        VideoFrame frame = reader.frameAt(c.t);
        EXPECT_EQ(test::readFrameNumber(frame.image), c.frame) << "t = " << c.t;
        EXPECT_NEAR(frame.time, c.frame * f, 1e-4) << "t = " << c.t;
    }
    // The one-shot call agrees.
    EXPECT_EQ(test::readFrameNumber(frameAtTime(path(), 17.2 * f)), 17);
}

TEST_P(ExactFrames, SequentialDecodingAfterSeek) {
    VideoReader reader(path());
    reader.seek(24.5 / 30);
    for (int i = 24; i < 60; ++i) {
        auto frame = reader.next();
        ASSERT_TRUE(frame);
        EXPECT_EQ(test::readFrameNumber(frame->image), i);
        EXPECT_NEAR(frame->duration, 1.0 / 30, 1e-4);
    }
    EXPECT_FALSE(reader.next());
    // next() goes on after the frame frameAt() gave.
    reader.frameAt(5.0 / 30);
    EXPECT_EQ(test::readFrameNumber(reader.next()->image), 6);
}

// Pictures no other one refers to are left undecoded on the way to a far target; however many
// are kept for stepping back and on however many threads, every picture stays the one asked for.
TEST(VideoReader, ExactFramesWhenSkippingUnreferencedPicturesOnTheWay) {
    test::TempDir dir;
    MovieSpec spec;
    spec.frames = 120;
    spec.video.keyframeInterval = 120; // one keyframe: every seek decodes far
    test::writePatternMovie(dir.path() / "long.mov", spec);
    const double f = 1.0 / 30;
    // Far jumps forward (decoding on), steps back past what is kept, exact frame starts.
    const int order[] = {100, 101, 97, 92, 60, 119, 40, 41, 39, 33, 110, 108, 6, 7, 70, 64, 3, 118};
    // Pictures kept for stepping back, and decoder threads (0: FFmpeg's choice).
    const std::pair<int, int> keptAndThreads[] = {{0, 0}, {2, 1}, {8, 0}};
    for (auto [kept, threads] : keptAndThreads) {
        VideoReader::Options options;
        options.cacheFrames = kept;
        options.threads = threads;
        VideoReader reader(dir.path() / "long.mov", options);
        for (int k : order) {
            const double t = (k + (k % 2 ? 0.5 : 0.0)) * f;
            EXPECT_EQ(test::readFrameNumber(reader.frameAt(t).image), k)
                << "kept " << kept << ", threads " << threads << ", t = " << t;
        }
        reader.seek(85.5 * f);
        for (int k = 85; k < 90; ++k)
            EXPECT_EQ(test::readFrameNumber(reader.next()->image), k) << "kept " << kept;
    }
}

// The same where frames come slower than the average rate says (a still screen, then motion):
// a picture kept for stepping back never stands in for one skipped after it.
TEST(VideoReader, ExactFramesWhenSkippingInAVariableRateMovie) {
    if (!test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    MovieSpec spec;
    spec.frames = 120;
    test::writePatternMovie(dir.path() / "even.mov", spec);
    // Frames 0…59 at 30 fps, then one every 0.2 s.
    ASSERT_EQ(test::runProgram({"ffmpeg", "-y", "-i", (dir.path() / "even.mov").string(), "-vf",
                                "setpts='if(lt(N,60),N/30,2+(N-60)/5)/TB'", "-fps_mode",
                                "passthrough", "-an", "-c:v", "libx264", "-preset", "fast", "-g",
                                "1000", "-bf", "3", (dir.path() / "uneven.mov").string()}),
              0);
    const auto at = [](int k) { return k < 60 ? k / 30.0 : 2 + (k - 60) / 5.0; };
    VideoReader reader(dir.path() / "uneven.mov");
    for (int far : {119, 100, 84, 70}) {
        for (int k = far; k > far - 12; --k)
            EXPECT_EQ(test::readFrameNumber(reader.frameAt(at(k) + 0.01).image), k)
                << "from " << far;
    }
}

TEST_P(ExactFrames, FitsInsideMaximumSize) {
    VideoReader::Options options;
    options.maxSize = {160, 160};
    VideoReader reader(path(), options);
    EXPECT_EQ(reader.outputSize(), (Size{160, 120}));
    VideoFrame frame = reader.frameAt(0.5);
    EXPECT_EQ(frame.image.width(), 160);
    EXPECT_EQ(frame.image.height(), 120);
    EXPECT_EQ(test::readFrameNumber(frame.image), 15);
    // Opaque pictures come out with full alpha.
    EXPECT_NEAR(test::meanColour(frame.image, 0, 0, 160, 120)[3], 255, 0.01);
}

TEST(VideoReader, ConvertsWithBt709Matrix) {
    test::TempDir dir;
    auto path = dir / "colour.mov";
    MovieSpec spec;
    spec.frames = 2;
    spec.audioTracks = 0;
    test::writePatternMovie(path, spec);
    VideoFrame frame = VideoReader(path).frameAt(0);
    // Bottom left is (R 220, G 0, B 0): a BT.601 decode of BT.709 video shifts it by far more.
    auto bgra = test::meanColour(frame.image, 20, 150, 100, 60);
    EXPECT_NEAR(bgra[2], 220, 6);
    EXPECT_NEAR(bgra[1], 0, 6);
    EXPECT_NEAR(bgra[0], 0, 6);
}

TEST(VideoReader, AppliesDisplayRotationLikeFfmpeg) {
    if (!test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    MovieSpec spec;
    spec.frames = 3;
    spec.audioTracks = 0;
    test::writePatternMovie(dir / "plain.mov", spec);
    for (const char* angle : {"90", "180", "270"}) {
        auto turned = dir / (std::string("turned") + angle + ".mov");
        auto raw = dir / (std::string("turned") + angle + ".bgra");
        ASSERT_EQ(
            test::runProgram({"ffmpeg", "-y", "-i", (dir / "plain.mov").string(), "-c", "copy",
                              "-metadata:s:v:0", std::string("rotate=") + angle, turned.string()}),
            0);
        ASSERT_EQ(test::runProgram({"ffmpeg", "-y", "-i", turned.string(), "-frames:v", "1", "-f",
                                    "rawvideo", "-pix_fmt", "bgra", raw.string()}),
                  0);
        MediaInfo info = probeMedia(turned);
        bool quarter = std::string(angle) != "180";
        EXPECT_EQ(info.displaySize(), quarter ? (Size{240, 320}) : (Size{320, 240})) << angle;
        EXPECT_EQ(info.naturalSize(), (Size{320, 240}));

        // Fitting applies to the upright picture.
        ImageBuffer small = frameAtTime(turned, 0, {120, 120});
        EXPECT_EQ(small.width(), quarter ? 90 : 120) << angle;
        EXPECT_EQ(small.height(), quarter ? 120 : 90) << angle;

        ImageBuffer ours = frameAtTime(turned, 0);
        ASSERT_EQ(ours.width(), quarter ? 240 : 320);
        std::ifstream in(raw, std::ios::binary);
        std::vector<char> theirs((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(theirs.size(), std::size_t(ours.width()) * ours.height() * 4);
        // Compare the colour of each corner region.
        const int w = ours.width(), h = ours.height();
        for (auto [x, y] : {std::pair{8, 8}, {w - 9, 8}, {8, h - 9}, {w - 9, h - 9}}) {
            const std::uint8_t* p = ours.view().row(y) + 4 * x;
            const auto* q = reinterpret_cast<const std::uint8_t*>(theirs.data()) + (y * w + x) * 4;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(p[c], q[c], 12) << angle << " at " << x << "," << y;
        }
    }
}

std::uintmax_t cutFile(const std::filesystem::path& path, double fraction) {
    auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, std::uintmax_t(double(size) * fraction));
    return size;
}

TEST(VideoReader, TruncatedFragmentedFileDecodesUpToTheCut) {
    test::TempDir dir;
    auto path = dir / "screen.mov";
    MovieSpec spec;
    spec.frames = 150;
    spec.fragmented = true;
    spec.video.keyframeInterval = 30;
    spec.video.frameReordering = false;
    test::writePatternMovie(path, spec);
    EXPECT_NEAR(probeMedia(path).duration, 5.0, 0.03);
    // The sound starts with the picture: the tone written from time 0 reads back from 0.
    AudioReader::Options options;
    options.length = 1.0;
    AudioReader sound(path, options);
    std::vector<float> samples;
    while (auto chunk = sound.read())
        samples.insert(samples.end(), chunk->floats.begin(), chunk->floats.end());
    ASSERT_EQ(samples.size(), 96000u);
    auto expected = test::tone(48000, 2, 0, 48000);
    double error = 0;
    for (std::size_t i = 4096; i < samples.size(); ++i)
        error += (samples[i] - expected[i]) * (samples[i] - expected[i]);
    EXPECT_LT(std::sqrt(error / double(samples.size() - 4096)), 0.02);

    cutFile(path, 0.6);
    MediaInfo info = probeMedia(path);
    ASSERT_TRUE(info.hasVideo());
    EXPECT_GT(info.duration, 1.5);
    EXPECT_LT(info.duration, 4.5);

    VideoReader reader(path);
    int count = 0;
    double last = 0;
    while (auto frame = reader.next()) {
        EXPECT_EQ(test::readFrameNumber(frame->image), count);
        // Each picture at its own time, not shifted by the sound's encoder priming.
        EXPECT_NEAR(frame->time, count / 30.0, 1e-4);
        last = frame->time;
        ++count;
    }
    EXPECT_GT(count, 45);
    // Seeking inside the fragments finds exact frames too.
    for (int i : {count - 1, 3, count / 2, 31, 1, count - 2})
        EXPECT_EQ(test::readFrameNumber(reader.frameAt((i + 0.5) / 30).image), i) << i;
    // The probed duration ends with the last frame that can be decoded.
    EXPECT_NEAR(info.firstVideo()->end(), last + 1.0 / 30, 0.04);
    EXPECT_EQ(test::readFrameNumber(reader.frameAt(info.duration + 1).image), count - 1);
}

TEST(VideoReader, KilledCaptureLeavesPlayableFile) {
    test::TempDir dir;
    auto path = dir / "screen.mov";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MovieWriter::Options options;
        options.destination = path;
        options.video =
            VideoSettings{VideoCodec::h264, 320, 240, 30, 500'000, 15, false, ColorTags::bt709, 1};
        options.audio = {AudioTrackSettings{}};
        options.fragmented = true;
        options.realTime = true;
        MovieWriter writer(options);
        for (int i = 0; i < 120; ++i) {
            while (!writer.isReadyForVideo())
                usleep(1000);
            writer.appendVideo(test::patternFrame(320, 240, i).view(), i / 30.0);
            auto sound = test::tone(48000, 2, i * 1600, 1600);
            writer.appendAudio(0, sound.data(), 1600, i / 30.0);
        }
        // Killed once two seconds of fragments are on disk (the writer's thread writes them
        // as the machine lets it): nothing is finished or flushed. The limit only stops a hang.
        for (int tries = 0; tries < 12'000; ++tries) {
            try {
                if (probeMedia(path).duration >= 2.0) break;
            } catch (const std::exception&) {
                // nothing readable yet
            }
            usleep(10'000);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    MediaInfo info = probeMedia(path);
    EXPECT_GE(info.duration, 2.0);
    EXPECT_TRUE(info.hasAudio());
    VideoReader reader(path);
    int count = 0;
    while (auto frame = reader.next())
        EXPECT_EQ(test::readFrameNumber(frame->image), count++);
    EXPECT_GE(count, 60);
}

} // namespace
} // namespace velmo
