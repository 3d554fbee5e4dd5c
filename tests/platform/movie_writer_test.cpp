#include "model/velmo_error.h"
#include "platform/files/disk_reserve.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_writer.h"
#include "platform/media/video_reader.h"
#include "platform/sound/audio_reader.h"
#include "support/child_process.h"
#include "support/media_fixture.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

void PrintTo(const CodecCase& c, std::ostream* os) {
    *os << c.name;
}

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
    // Tall enough that the colour conversion runs in parallel bands.
    spec.video.width = 640;
    spec.video.height = 480;
    test::writePatternMovie(path, spec);

    MediaInfo info = probeMedia(path);
    ASSERT_EQ(info.tracks.size(), 2u);
    const MediaTrack& v = info.tracks[0];
    EXPECT_EQ(v.kind, TrackKind::video);
    EXPECT_EQ(v.codec, c.probedCodec);
    EXPECT_EQ(v.codecTag, c.tag);
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 480);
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
        // Every row comes back, band edges included.
        ImageBuffer sent = test::patternFrame(640, 480, i);
        double error = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640 * 4; ++x)
                error += std::abs(sent.view().row(y)[x] - frame->image.view().row(y)[x]);
        EXPECT_LT(error / (640.0 * 480 * 4), 3.0) << i;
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

std::size_t entries(const std::filesystem::path& dir) {
    return std::size_t(std::distance(std::filesystem::directory_iterator(dir),
                                     std::filesystem::directory_iterator()));
}

TEST(MovieWriter, AlphaSurvivesProRes4444) {
    test::TempDir dir;
    MovieWriter::Options options;
    options.destination = dir / "alpha.mov";
    options.video = VideoSettings{VideoCodec::prores4444, 320, 240, 30};
    MovieWriter writer(options);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writer.appendVideo(test::patternFrame(320, 240, i + 5, 128).view(), i / 30.0));
    ASSERT_EQ(writer.finish(), MovieWriter::Status::completed);

    EXPECT_TRUE(probeMedia(options.destination).firstVideo()->hasAlpha);
    ImageBuffer frame = VideoReader(options.destination).frameAt(1.5 / 30).image;
    // Premultiplied back: half alpha, colours at half strength.
    auto red = test::meanColour(frame, 20, 150, 100, 60);
    EXPECT_NEAR(red[3], 128, 2);
    EXPECT_NEAR(red[2], 110, 4);
    EXPECT_NEAR(red[1], 0, 4);
    // Frame 6 sets bit 1: a white block at half alpha.
    auto white = test::meanColour(frame, 32, 10, 16, 40);
    EXPECT_NEAR(white[3], 128, 2);
    EXPECT_NEAR(white[0], 128, 4);
    EXPECT_NEAR(white[2], 128, 4);
}

TEST(MovieWriter, DestinationChangesOnlyWhenFinished) {
    test::TempDir dir;
    auto dest = dir / "export.mp4";
    std::ofstream(dest) << "previous export";
    MovieWriter::Options options;
    options.destination = dest;
    options.container = MovieContainer::mpeg4;
    options.video = VideoSettings{VideoCodec::h264, 160, 120, 30};
    options.audio = {AudioTrackSettings{}};
    {
        MovieWriter writer(options);
        ASSERT_TRUE(writer.appendVideo(test::patternFrame(160, 120, 1).view(), 0));
        EXPECT_EQ(entries(dir.path()), 2u); // the destination and the hidden temporary file
        writer.cancel();
        EXPECT_EQ(writer.status(), MovieWriter::Status::cancelled);
        EXPECT_FALSE(writer.appendVideo(test::patternFrame(160, 120, 2).view(), 1));
    }
    EXPECT_EQ(entries(dir.path()), 1u);
    EXPECT_EQ(std::filesystem::file_size(dest), std::string("previous export").size());
    {
        MovieWriter writer(options); // dropped unfinished: same as cancel
        writer.appendVideo(test::patternFrame(160, 120, 1).view(), 0);
    }
    EXPECT_EQ(entries(dir.path()), 1u);
    EXPECT_EQ(std::filesystem::file_size(dest), std::string("previous export").size());

    MovieWriter writer(options);
    EXPECT_TRUE(writer.isReadyForVideo());
    EXPECT_TRUE(writer.isReadyForAudio(0));
    EXPECT_FALSE(writer.isReadyForAudio(1));
    // A frame of another size is scaled to the track; times must increase.
    EXPECT_TRUE(writer.appendVideo(test::patternFrame(320, 240, 3).view(), 0.1));
    EXPECT_FALSE(writer.appendVideo(test::patternFrame(160, 120, 4).view(), 0.1));
    EXPECT_FALSE(writer.appendVideo(test::patternFrame(160, 120, 4).view(), 0.05));
    EXPECT_TRUE(writer.appendVideo(test::patternFrame(160, 120, 4).view(), 0.2));
    EXPECT_EQ(writer.finish(), MovieWriter::Status::completed);
    EXPECT_EQ(writer.finish(), MovieWriter::Status::completed);
    EXPECT_FALSE(writer.isReadyForVideo());
    EXPECT_EQ(entries(dir.path()), 1u);
    VideoReader reader(dest);
    EXPECT_EQ(test::readFrameNumber(reader.frameAt(0.15).image), 3);
    EXPECT_EQ(test::readFrameNumber(reader.frameAt(0.25).image), 4);
}

// An export appends faster than the encoder takes frames, so its appends wait; a cancel from
// another thread must release them.
TEST(MovieWriter, CancelReleasesWaitingAppender) {
    test::TempDir dir;
    MovieWriter::Options options;
    options.destination = dir / "slow.mov";
    options.video = VideoSettings{VideoCodec::prores4444, 1280, 720, 30};
    options.queueFrames = 1;
    MovieWriter writer(options);
    ImageBuffer frame = test::patternFrame(1280, 720, 1);
    std::atomic<int> taken = 0;
    std::thread appender([&] {
        for (int i = 0; i < 1000 && writer.appendVideo(frame.view(), i / 30.0); ++i)
            ++taken;
    });
    while (taken < 3)
        std::this_thread::yield();
    writer.cancel();
    appender.join();
    EXPECT_LT(taken, 1000);
    EXPECT_EQ(entries(dir.path()), 0u);
}

// A capture file of 160 × 120 on a grid of 60 places a second, with room for every frame.
MovieWriter::Options realTimeCapture(const std::filesystem::path& destination) {
    MovieWriter::Options options;
    options.destination = destination;
    options.video = VideoSettings{VideoCodec::h264, 160, 120, 60};
    options.video->frameReordering = false;
    options.fragmented = true;
    options.realTime = true;
    options.queueFrames = 64;
    return options;
}

// Captured frames arrive when the screen changes, sometimes a millisecond apart. Readers guess a
// frame rate from the stamps and count time in its frames (ffmpeg with the null muxer complains
// of two frames in one): real-time stamps sit on the grid of the stated rate, a frame whose place
// is taken moves to the next, and one older than the previous frame is dropped.
TEST(MovieWriter, RealTimeFramesKeepDistinctPlacesOnTheFrameRateGrid) {
    test::TempDir dir;
    auto options = realTimeCapture(dir / "capture.mov");
    struct Append {
        double at;
        std::optional<int> place; // in sixtieths; nothing: dropped
    };
    const std::vector<Append> appends = {
        {0, 0},      {0.001, 1},   {0.002, std::nullopt}, {0.02, 2},
        {0.5, 30},   {0.5005, 31}, {0.501, std::nullopt}, {0.54, 32},
        {0.541, 33}, {1.007, 60},
    };
    std::vector<std::pair<int, double>> expected; // frame number, time
    {
        MovieWriter writer(options);
        for (std::size_t i = 0; i < appends.size(); ++i) {
            SCOPED_TRACE(appends[i].at);
            EXPECT_EQ(
                writer.appendVideo(test::patternFrame(160, 120, int(i)).view(), appends[i].at),
                appends[i].place.has_value());
            if (appends[i].place) expected.emplace_back(int(i), *appends[i].place / 60.0);
        }
        ASSERT_EQ(writer.finish(), MovieWriter::Status::completed);
        // The count the capture logs: every frame taken, none of those dropped.
        EXPECT_EQ(writer.videoCounts().encoded, std::int64_t(expected.size()));
    }
    // The opening's free places repeat the picture before them.
    for (int place = 3; place <= 20; ++place)
        expected.insert(expected.begin() + place, {3, place / 60.0});
    VideoReader reader(options.destination);
    for (const auto& [number, time] : expected) {
        auto frame = reader.next();
        ASSERT_TRUE(frame);
        EXPECT_EQ(test::readFrameNumber(frame->image), number);
        EXPECT_NEAR(frame->time, time, 1e-4);
    }
    EXPECT_FALSE(reader.next());
    if (test::findProgram("ffmpeg")) {
        auto decoded = test::runCapturing({"ffmpeg", "-nostdin", "-v", "error", "-i",
                                           options.destination.string(), "-f", "null", "-"});
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.output, "");
    }
}

// Readers guess the rate from the first frames' finest common step and count time in it. A take
// whose opening changed only every other place, then twice in a row, gave two frames one time.
TEST(MovieWriter, RealTimeFramesCloserThanTheOpeningsStepKeepDistinctTimesForReaders) {
    if (!test::findProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    auto options = realTimeCapture(dir / "capture.mov");
    {
        MovieWriter writer(options);
        int place = 0;
        for (int i = 0; i < 40; ++i, place += 2)
            ASSERT_TRUE(writer.appendVideo(test::patternFrame(160, 120, i).view(), place / 60.0));
        for (int i = 40; i < 44; ++i, ++place)
            ASSERT_TRUE(writer.appendVideo(test::patternFrame(160, 120, i).view(), place / 60.0));
        ASSERT_EQ(writer.finish(), MovieWriter::Status::completed);
    }
    auto decoded = test::runCapturing({"ffmpeg", "-nostdin", "-v", "error", "-i",
                                       options.destination.string(), "-f", "null", "-"});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.output, "");
}

// A still screen is written a few times a second, not at the frame rate: keyframes still come
// every interval's worth of time, so a seek into the still stretch decodes few pictures.
TEST(MovieWriter, RealTimeKeyframesKeepTheirIntervalInTimeWhenFramesComeSlowly) {
    if (!test::findProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    test::TempDir dir;
    auto options = realTimeCapture(dir / "capture.mov");
    options.video->keyframeInterval = 30;
    {
        MovieWriter writer(options);
        for (int i = 0; i <= 30; ++i)
            ASSERT_TRUE(writer.appendVideo(test::patternFrame(160, 120, i).view(), i / 10.0));
        ASSERT_EQ(writer.finish(), MovieWriter::Status::completed);
    }
    auto probed = test::runCapturing({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                      "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0",
                                      options.destination.string()});
    ASSERT_EQ(probed.status, 0);
    std::vector<double> keys;
    std::istringstream lines(probed.output);
    for (std::string line; std::getline(lines, line);)
        if (line.find(",K") != std::string::npos) keys.push_back(std::stod(line));
    ASSERT_FALSE(keys.empty());
    EXPECT_NEAR(keys.front(), 0, 1e-3);
    EXPECT_GE(keys.back(), 2.5);
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 0.5 + 1e-3) << "after the keyframe at " << keys[i - 1];
}

// A writer of one mono sound track.
MovieWriter::Options monoSound(const std::filesystem::path& destination) {
    MovieWriter::Options options;
    options.destination = destination;
    options.container = MovieContainer::mpeg4;
    options.audio = {AudioTrackSettings{48000, 1, 128000}};
    return options;
}

// 640 × 480 H.264 at 30 fps, its queue bounded below one frame's bytes.
MovieWriter::Options smallMovie(const std::filesystem::path& destination, std::int64_t bitRate) {
    MovieWriter::Options options;
    options.destination = destination;
    options.video = VideoSettings{VideoCodec::h264, 640, 480, 30};
    options.video->bitRate = bitRate;
    options.queueBytes = 1;
    return options;
}

// Callers may convert frames on their own threads (or on the writer's band workers, several
// callers at once) or hand over pictures the writer holds: what
// they append must decode to the same pictures as frames handed over as pixels, a frame of
// another size (with rows padded past its width) is scaled, and a byte bound smaller than one
// frame still lets every frame through.
TEST(MovieWriter, PreparedPicturesFromSeveralThreadsMatchAppendedPixels) {
    test::TempDir dir;
    constexpr int kFrames = 24;
    enum class Way { pixels, prepared, held };
    auto write = [&](const char* name, Way way) {
        const bool prepared = way == Way::prepared;
        MovieWriter writer(smallMovie(dir / name, 4'000'000));
        std::vector<MovieWriter::Picture> pictures(kFrames);
        if (prepared) {
            std::vector<std::thread> threads;
            for (int t = 0; t < 3; ++t)
                threads.emplace_back([&, t] {
                    for (int i = t; i < kFrames; i += 3) {
                        // The last frame comes at half size.
                        const int scale = i == kFrames - 1 ? 2 : 1;
                        const auto frame =
                            test::patternFrame(640 / scale - 6 * (scale - 1), 480 / scale, i);
                        // Two threads share the band workers, taking turns.
                        pictures[std::size_t(i)] = t == 0
                                                       ? writer.prepareVideo(frame.view())
                                                       : writer.prepareVideoInBands(frame.view());
                    }
                });
            for (auto& t : threads)
                t.join();
        }
        for (int i = 0; i < kFrames; ++i) {
            const int scale = i == kFrames - 1 ? 2 : 1;
            const auto frame = test::patternFrame(640 / scale - 6 * (scale - 1), 480 / scale, i);
            const bool taken = prepared ? writer.appendVideo(pictures[std::size_t(i)], i / 30.0)
                               : way == Way::held ? writer.appendVideo(frame, i / 30.0)
                                                  : writer.appendVideo(frame.view(), i / 30.0);
            ASSERT_TRUE(taken) << i;
        }
        // A picture appended twice comes too late the second time.
        if (prepared) {
            EXPECT_FALSE(writer.appendVideo(pictures.back(), (kFrames - 1) / 30.0));
        }
        ASSERT_EQ(writer.finish(), MovieWriter::Status::completed);
    };
    write("pixels.mp4", Way::pixels);
    write("prepared.mp4", Way::prepared);
    write("held.mp4", Way::held);

    for (const char* other : {"prepared.mp4", "held.mp4"}) {
        SCOPED_TRACE(other);
        VideoReader pixels(dir / "pixels.mp4");
        VideoReader prepared(dir / other);
        for (int i = 0; i < kFrames; ++i) {
            auto a = pixels.next();
            auto b = prepared.next();
            ASSERT_TRUE(a && b) << i;
            ASSERT_EQ(b->image.width(), 640);
            ASSERT_EQ(b->image.height(), 480);
            EXPECT_EQ(test::readFrameNumber(b->image), i);
            double error = 0;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640 * 4; ++x)
                    error += std::abs(a->image.view().row(y)[x] - b->image.view().row(y)[x]);
            EXPECT_LT(error / (640.0 * 480 * 4), 0.5) << i;
        }
    }
}

// A frame prepared from the one before where only boxes changed (a square moving over a still
// picture, at odd places, large enough for the band workers) decodes as the frame converted
// whole; a base of another size, or boxes covering most of it, convert whole.
TEST(MovieWriter, PicturesPreparedFromTheirChangesMatchWholeOnes) {
    test::TempDir dir;
    constexpr int kFrames = 12;
    const auto still = test::patternFrame(640, 480, 0);
    auto frame = [&](int i) {
        const int side = i % 2 ? 45 : 301, x = 17 + i * 23, y = 9 + i * 13;
        return ImageBuffer::make(640, 480, [&](std::uint8_t* data, int stride) {
            for (int row = 0; row < 480; ++row) {
                std::memcpy(data + std::ptrdiff_t(row) * stride, still.view().row(row), 640 * 4);
                if (row < y || row >= y + side) continue;
                for (int col = x; col < std::min(640, x + side); ++col) {
                    std::uint8_t* p = data + std::ptrdiff_t(row) * stride + col * 4;
                    p[0] = std::uint8_t(40 * i), p[1] = 200, p[2] = std::uint8_t(255 - 20 * i);
                }
            }
        });
    };
    auto square = [](int i) {
        const int side = i % 2 ? 45 : 301;
        return Rect{{17.0 + i * 23, 9.0 + i * 13}, {double(side), double(side)}};
    };
    auto write = [&](const char* name, bool changes) {
        MovieWriter writer(smallMovie(dir / name, 8'000'000));
        MovieWriter::Picture before;
        for (int i = 0; i < kFrames; ++i) {
            const auto pixels = frame(i);
            MovieWriter::Picture picture;
            if (!changes || i == 0) {
                picture = writer.prepareVideoInBands(pixels.view());
            } else if (i == kFrames - 1) {
                picture = writer.prepareVideoChange(pixels.view(), before,
                                                    {{{0, 0}, {640, 400}}, square(i - 1)});
            } else {
                picture =
                    writer.prepareVideoChange(pixels.view(), before, {square(i - 1), square(i)});
            }
            ASSERT_TRUE(writer.appendVideo(picture, i / 30.0)) << i;
            before = picture;
        }
        // A base of another size is no base.
        const auto small = writer.prepareVideoInBands(test::patternFrame(320, 240, 0).view());
        const auto whole = writer.prepareVideoChange(frame(0).view(), small, {square(0)});
        ASSERT_TRUE(writer.appendVideo(whole, kFrames / 30.0));
        ASSERT_EQ(writer.finish(), MovieWriter::Status::completed);
    };
    write("whole.mp4", false);
    write("changes.mp4", true);

    VideoReader whole(dir / "whole.mp4");
    VideoReader changes(dir / "changes.mp4");
    for (int i = 0; i <= kFrames; ++i) {
        auto a = whole.next();
        auto b = changes.next();
        ASSERT_TRUE(a && b) << i;
        double error = 0, worst = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640 * 4; ++x) {
                const double e = std::abs(a->image.view().row(y)[x] - b->image.view().row(y)[x]);
                error += e;
                worst = std::max(worst, e);
            }
        EXPECT_LT(error / (640.0 * 480 * 4), 0.5) << i;
        // A square left behind or drawn in the wrong place differs by far more.
        EXPECT_LT(worst, 60) << i;
    }
}

TEST(MovieWriter, PreparedPicturesNeedAVideoTrackAndAFrame) {
    test::TempDir dir;
    MovieWriter::Options options = monoSound(dir / "sound.m4a");
    MovieWriter sound(options);
    EXPECT_TRUE(sound.prepareVideo(test::patternFrame(64, 64, 0).view()).isNull());
    EXPECT_FALSE(sound.appendVideo(MovieWriter::Picture{}, 0));
    sound.cancel();

    options.destination = dir / "movie.mp4";
    options.audio.clear();
    options.video = VideoSettings{VideoCodec::h264, 64, 64, 30};
    MovieWriter movie(options);
    EXPECT_TRUE(movie.prepareVideo(BgraView{}).isNull());
    EXPECT_FALSE(movie.appendVideo(MovieWriter::Picture{}, 0));
    const MovieWriter::Picture picture = movie.prepareVideo(test::patternFrame(64, 64, 0).view());
    EXPECT_FALSE(movie.appendVideo(picture, -1));
    EXPECT_TRUE(movie.appendVideo(picture, 0));
    movie.cancel();
}

TEST(MovieWriter, SoundGapsBecomeSilence) {
    test::TempDir dir;
    MovieWriter::Options options = monoSound(dir / "sound.m4a");
    MovieWriter writer(options);
    auto first = test::tone(48000, 1, 0, 24000);
    auto second = test::tone(48000, 1, 48000, 24000);
    // The first sound 10 ms in stays 10 ms in.
    ASSERT_TRUE(writer.appendAudio(0, first.data() + 480, 24000 - 480, 0.01));
    ASSERT_TRUE(writer.appendAudio(0, second.data(), 24000, 1.0));
    ASSERT_EQ(writer.finish(), MovieWriter::Status::completed);

    AudioReader::Options read;
    read.format = {48000, 1, SampleType::float32};
    AudioReader reader(options.destination, read);
    std::vector<float> samples;
    while (auto chunk = reader.read())
        samples.insert(samples.end(), chunk->floats.begin(), chunk->floats.end());
    ASSERT_EQ(samples.size(), 72000u);
    auto level = [&](std::size_t from, std::size_t to) {
        float peak = 0;
        for (std::size_t i = from; i < to; ++i)
            peak = std::max(peak, std::abs(samples[i]));
        return peak;
    };
    EXPECT_GT(level(1000, 23000), 0.4f);
    // In step with its time stamp: placed at 0 it would be 480 samples early.
    double error = 0;
    for (std::size_t i = 2000; i < 23000; ++i)
        error += std::pow(samples[i] - first[i], 2);
    EXPECT_LT(std::sqrt(error / 21000), 0.02);
    EXPECT_LT(level(26000, 47000), 0.01f);
    EXPECT_GT(level(49000, 71000), 0.4f);
}

// A capture's writer still busy with a large picture is handed seconds of sound in small chunks,
// as a sound server delivers what it held back after a stall: every chunk is taken, and the track
// plays the tone to its end without a gap.
TEST(MovieWriter, RealTimeSoundThatComesInABurstBehindAPictureIsTakenWhole) {
    test::TempDir dir;
    auto options = realTimeCapture(dir / "capture.mov");
    options.video = VideoSettings{VideoCodec::h264, 1920, 1080, 60};
    options.audio = {AudioTrackSettings{48000, 1, 128000}};
    constexpr int kChunk = 480, kSeconds = 3;
    const auto tone = test::tone(48000, 1, 0, 48000 * kSeconds);
    {
        MovieWriter writer(options);
        ASSERT_TRUE(writer.appendVideo(test::patternFrame(1920, 1080, 1).view(), 0));
        for (int at = 0; at < 48000 * kSeconds; at += kChunk)
            ASSERT_TRUE(writer.appendAudio(0, tone.data() + at, kChunk, at / 48000.0))
                << "refused at " << at / 48000.0 << " s";
        ASSERT_EQ(writer.finish(), MovieWriter::Status::completed);
    }
    AudioReader::Options read;
    read.format = {48000, 1, SampleType::float32};
    AudioReader reader(dir / "capture.mov", read);
    std::vector<float> samples;
    while (auto chunk = reader.read())
        samples.insert(samples.end(), chunk->floats.begin(), chunk->floats.end());
    ASSERT_GE(samples.size(), std::size_t(48000 * kSeconds) - kChunk);
    for (std::size_t from = kChunk; from + 2 * kChunk <= samples.size(); from += kChunk) {
        float peak = 0;
        for (std::size_t i = from; i < from + kChunk; ++i)
            peak = std::max(peak, std::abs(samples[i]));
        ASSERT_GT(peak, 0.3f) << "silent at " << double(from) / 48000 << " s";
    }
}

struct WriteFault {
    const char* name;
    bool fullDisk;        // a small disk that fills; otherwise a file size limit
    const char* sentence; // what the user reads
};

void PrintTo(const WriteFault& f, std::ostream* os) {
    *os << f.name;
}

class WriteFailure : public ::testing::TestWithParam<WriteFault> {};

// A write that fails, whether the disk is full or not, fails the writer with our sentence naming
// the movie (FFmpeg's own words go to the log), calls the failure handler once and leaves no
// temporary file. The writer runs in a child process: the file size limit is the process's.
TEST_P(WriteFailure, SaysWhatHappenedInOurWordsAndLeavesNoFile) {
    const WriteFault& fault = GetParam();
    test::TempDir dir;
    std::filesystem::path folder = dir.path();
    std::optional<test::SmallDisk> disk;
    if (fault.fullDisk) {
        folder = dir / "disk";
        std::filesystem::create_directories(folder);
        disk.emplace(folder, 512 * 1024);
        if (!disk->mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk->why();
    }
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        if (!fault.fullDisk) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{64 * 1024, 64 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        MovieWriter::Options options;
        options.destination = folder / "full.mov";
        options.video = VideoSettings{VideoCodec::prores422, 320, 240, 30};
        std::atomic<int> calls = 0;
        MovieWriter writer(options);
        writer.setFailureHandler([&](const std::string&) { ++calls; });
        for (int i = 0;
             i < 300 && writer.appendVideo(test::patternFrame(320, 240, i).view(), i / 30.0); ++i) {
        }
        const bool failed = writer.finish() == MovieWriter::Status::failed;
        const bool clean =
            failed && calls == 1 && entries(folder) == 0 && writer.outOfSpace() == fault.fullDisk;
        const std::string said = (clean ? "" : "not clean: ") + writer.errorMessage();
        _exit(write(report[1], said.data(), said.size()) == ssize_t(said.size()) ? 0 : 1);
    }
    close(report[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, std::size_t(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(said, fault.sentence);
}

INSTANTIATE_TEST_SUITE_P(
    MovieWriter, WriteFailure,
    ::testing::Values(
        WriteFault{"FileSizeLimit", false, "The movie “full.mov” couldn't be written."},
        WriteFault{"FullDisk", true, "There isn't enough disk space to write “full.mov”."}),
    [](const auto& p) { return std::string(p.param.name); });

// A capture file on a disk that another program fills: the space held back for it is given up
// when a write finds the disk full, and the movie keeps every picture appended until then (what
// the encoder and the muxer held included), closed whole, though the writer fails as out of space.
TEST(MovieWriter, AFullDiskKeepsEverythingAppendedWhenRoomIsMade) {
    if (!test::findProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    const auto folder = dir / "disk";
    std::filesystem::create_directories(folder);
    test::SmallDisk disk(folder, 3 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk.why();
    DiskReserve reserve(FolderHandle::open(folder), ".reserve");
    ASSERT_TRUE(reserve.keepAtLeast(1 << 20));
    std::atomic<int> roomAsked = 0;
    MovieWriter::Options options;
    options.destination = folder / "screen.mov";
    VideoSettings video{VideoCodec::h264, 320, 240, 30};
    video.bitRate = 4'000'000; // noise fills the disk within seconds of pictures
    video.keyframeInterval = 15;
    video.frameReordering = false;
    options.video = video;
    options.fragmented = true;
    options.realTime = true;
    options.makeRoom = [&] {
        ++roomAsked;
        reserve.release();
        return true;
    };
    MovieWriter writer(options);
    std::minstd_rand random(7);
    double lastAppended = -1;
    for (int i = 0; i < 3000; ++i) {
        while (writer.status() == MovieWriter::Status::writing && !writer.isReadyForVideo())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (writer.status() != MovieWriter::Status::writing) break;
        auto noise = ImageBuffer::make(320, 240, [&](std::uint8_t* data, int stride) {
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < stride; ++x)
                    data[std::ptrdiff_t(y) * stride + x] = std::uint8_t(random());
        });
        if (writer.appendVideo(noise, i / 30.0)) lastAppended = i / 30.0;
    }
    EXPECT_EQ(writer.finish(), MovieWriter::Status::failed);
    EXPECT_TRUE(writer.outOfSpace());
    EXPECT_EQ(roomAsked, 1);
    ASSERT_GT(lastAppended, 1.0) << "the disk filled too soon to tell";
    const auto movie = folder / "screen.mov";
    EXPECT_EQ(test::decodeErrors(movie), "");
    EXPECT_NEAR(probeMedia(movie).duration, lastAppended + 1 / 30.0, 0.05);
}

TEST(MovieWriter, RefusesImpossibleSettings) {
    test::TempDir dir;
    auto make = [&](MovieWriter::Options o) { MovieWriter writer(o); };
    MovieWriter::Options odd;
    odd.destination = dir / "odd.mp4";
    odd.video = VideoSettings{VideoCodec::h264, 321, 240, 30};
    EXPECT_THROW(make(odd), VelmoError);
    MovieWriter::Options prores;
    prores.destination = dir / "prores.mp4";
    prores.container = MovieContainer::mpeg4;
    prores.video = VideoSettings{VideoCodec::prores422, 320, 240, 30};
    EXPECT_THROW(make(prores), VelmoError);
    MovieWriter::Options nowhere;
    nowhere.destination = dir / "no such folder" / "movie.mov";
    nowhere.video = VideoSettings{VideoCodec::h264, 320, 240, 30};
    EXPECT_THROW(make(nowhere), VelmoError);
    MovieWriter::Options empty;
    empty.destination = dir / "empty.mov";
    EXPECT_THROW(make(empty), VelmoError);
    EXPECT_EQ(entries(dir.path()), 0u);
}

} // namespace
} // namespace velmo
