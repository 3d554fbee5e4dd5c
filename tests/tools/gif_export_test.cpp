/*
 * Makes movies on the spot, turns them into GIFs with ProductionTools::gif and judges the outcome
 * from outside: ffmpeg and ffprobe decode pictures and times, and a small parser measures the
 * bytes each picture takes. The exporter reports progress once for each time step, and the fixture
 * collects these reports, so their number tells how many steps were made even when the GIF stores
 * fewer pictures. Tests that export repeatedly clear the list before they look at it again.
 * Without the two programs the tests are skipped.
 */
#include "model/cancelled.h"
#include "model/velmo_error.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "tools/production_tools.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sstream>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// A GIF decoded by the ffmpeg command (our reader opens movies only).
struct DecodedGif {
    Size size;
    // Parallel lists: frames[i] appears at times[i] seconds.
    std::vector<ImageBuffer> frames;
    std::vector<double> times;
};

// Runs three commands, for the size, the start times and the raw pixels. The path goes to them in
// single quotes, so it must not contain one.
DecodedGif decodeGif(const fs::path& gif) {
    DecodedGif out;
    const std::string quoted = "'" + gif.string() + "'";
    std::istringstream info(
        test::commandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                            "stream=width,height -of csv=p=0 " +
                            quoted));
    // The size comes as "320,240"; the char swallows the comma between the numbers.
    char comma;
    info >> out.size.width >> comma >> out.size.height;
    std::istringstream times(
        test::commandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                            "frame=best_effort_timestamp_time -of csv=p=0 " +
                            quoted));
    for (double t; times >> t;)
        out.times.push_back(t);
    // Passthrough gives one output picture for each decoded one. Otherwise ffmpeg could repeat or
    // drop pictures to reach an even rate, and they would no longer match the times.
    const std::string raw = test::commandOutput("ffmpeg -v error -i " + quoted +
                                                " -vsync passthrough -f rawvideo -pix_fmt bgra -");
    const int w = int(out.size.width), h = int(out.size.height);
    const std::size_t frameBytes = std::size_t(w) * std::size_t(h) * 4;
    // Cuts the stream into pictures, 307,200 bytes each at 320 × 240, and leaves out an incomplete
    // last one. If no size could be read, frameBytes is 0 and the check keeps the loop from
    // running forever.
    for (std::size_t at = 0; frameBytes > 0 && at + frameBytes <= raw.size(); at += frameBytes)
        out.frames.push_back(ImageBuffer::copyOf(
            {reinterpret_cast<const std::uint8_t*>(raw.data() + at), w, h, w * 4}));
    return out;
}

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The bytes each picture of a GIF takes (its control block, descriptor, palette and data), in
// order; empty when the file isn't a GIF.
std::vector<std::size_t> pictureBytes(const std::string& gif) {
    std::vector<std::size_t> out;
    // The signature takes 6 bytes and the screen descriptor 7, so anything shorter has no complete
    // header.
    if (gif.size() < 13 || gif.compare(0, 3, "GIF") != 0) return out;
    // Reading past the end gives 0, which the code below takes as the end of a block, so a
    // truncated file can't run on.
    const auto byte = [&](std::size_t i) { return i < gif.size() ? std::uint8_t(gif[i]) : 0; };
    const auto table = [&](std::uint8_t flags) {
        // The top bit tells whether a colour table follows, the low three bits its size: 0x87
        // means 3 << 8 = 768 bytes, 256 colours of three bytes.
        return (flags & 0x80) ? std::size_t(3) << ((flags & 7) + 1) : 0;
    };
    std::size_t at = 13 + table(byte(10));
    // Block data comes in pieces, each led by its length; a length of 0 ends them, and the last
    // step moves past that zero.
    const auto skipBlocks = [&] {
        while (at < gif.size() && byte(at) != 0)
            at += byte(at) + 1;
        ++at;
    };
    // Where the current picture's bytes begin.
    std::size_t start = at;
    while (at < gif.size() && byte(at) != 0x3B) {
        if (byte(at) == 0x21) {
            // A graphic control block (0xF9) belongs to the picture after it, so counting starts
            // there. Other extensions, such as the looping block, are charged to no picture: the
            // start moves behind them.
            const bool control = byte(at + 1) == 0xF9;
            if (control) start = at;
            at += 2;
            skipBlocks();
            if (!control) start = at;
        } else if (byte(at) == 0x2C) {
            at += 10 + table(byte(at + 9)) + 1; // descriptor, palette, code size
            skipBlocks();
            // Everything since the control block, or since the descriptor when there is none.
            out.push_back(at - start);
            start = at;
        } else {
            // An unknown block means the walk has lost its place, so no sizes are given rather
            // than wrong ones.
            return {};
        }
    }
    return out;
}

// A pattern movie: frame k shows the number k, `rate` frames a second.
fs::path patternMovie(const fs::path& path, int frames, double rate = 30, int w = 320,
                      int h = 240) {
    test::MovieSpec spec;
    spec.video.width = w;
    spec.video.height = h;
    spec.video.frameRate = rate;
    spec.frames = frames;
    spec.audioTracks = 0;
    test::writePatternMovie(path, spec);
    return path;
}

class GifExport : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running.
        if (!test::haveProgram("ffmpeg") || !test::haveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg is not installed";
    }
    test::TempDir dir;
    std::vector<double> progress;
    // The callback holds a pointer to the fixture and only appends; it never clears earlier
    // reports.
    std::function<void(double)> record() {
        return [this](double f) { progress.push_back(f); };
    }
};

// At 10 frames a second a 30-frame movie of one second gives ten steps, each three movie frames
// apart.
TEST_F(GifExport, FramesAtEachStepLoopForever) {
    const fs::path movie = patternMovie(dir / "in.mov", 30); // 1 s
    const fs::path gif = dir / "out.gif";
    ProductionTools::gif(movie, gif, 10, 720, record());
    ASSERT_EQ(progress.size(), 10u);
    for (std::size_t i = 0; i < progress.size(); ++i)
        EXPECT_NEAR(progress[i], double(i + 1) / 10, 1e-12);
    // Decoded frame by frame: the movie's frames 0, 3, 6, …, 27, each shown a tenth of a second.
    const DecodedGif decoded = decodeGif(gif);
    EXPECT_EQ(decoded.size, (Size{320, 240}));
    std::vector<int> numbers;
    for (const auto& frame : decoded.frames)
        numbers.push_back(test::readFrameNumber(frame));
    EXPECT_EQ(numbers, (std::vector<int>{0, 3, 6, 9, 12, 15, 18, 21, 24, 27}));
    ASSERT_EQ(decoded.times.size(), 10u);
    for (std::size_t i = 0; i < decoded.times.size(); ++i)
        EXPECT_NEAR(decoded.times[i], 0.1 * double(i), 1e-6);
    const std::string bytes = bytesOf(gif);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    // The looping block with a count of 0: forever.
    const auto loop = bytes.find("NETSCAPE2.0");
    ASSERT_NE(loop, std::string::npos);
    // After the 11-character name come the length 3, the id 1, a two-byte count and the closing
    // zero. The explicit 5 is needed because the literal contains zero bytes.
    EXPECT_EQ(bytes.substr(loop + 11, 5), std::string("\x03\x01\x00\x00\x00", 5));
    // Only the movie and the GIF remain, so no temporary file was left behind.
    EXPECT_TRUE(test::namesIn(dir.path()) == (std::vector<std::string>{"in.mov", "out.gif"}));
}

TEST_F(GifExport, FrameCountAndSize) {
    struct Case {
        int frames;
        double rate;
        int fps;
        int w, h;
        double maxSize;
        std::size_t expectedFrames;
        Size expectedSize;
    };
    // Steps are duration times fps, rounded up: 3 / 60 × 15 = 0.75 gives 1, and 301 / 30 × 15 =
    // 150.5 gives 151. The limit applies to the longer side and only shrinks: 960 to 720 turns 480
    // into 360, while 320 × 240 stays as it is.
    const Case cases[] = {
        {3, 60, 15, 320, 240, 720, 1, {320, 240}},     // 0.05 s: one frame
        {301, 30, 15, 160, 120, 720, 151, {160, 120}}, // 10.03 s: rounded up
        {10, 10, 10, 480, 960, 720, 10, {360, 720}},   // portrait: 720 high
        {10, 10, 10, 960, 480, 200, 10, {200, 100}},   // landscape: 200 wide
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedFrames);
        progress.clear();
        const fs::path movie = patternMovie(dir / "in.mov", c.frames, c.rate, c.w, c.h);
        ProductionTools::gif(movie, dir / "out.gif", c.fps, c.maxSize, record());
        EXPECT_EQ(progress.size(), c.expectedFrames);
        const DecodedGif decoded = decodeGif(dir / "out.gif");
        EXPECT_EQ(decoded.size, c.expectedSize);
        EXPECT_EQ(decoded.frames.size(), c.expectedFrames);
    }
}

// A still window recorded as a movie varies a little from frame to frame where nothing moved;
// in the GIF those frames cost next to nothing beside the first, and it lasts as long.
TEST_F(GifExport, AStillPictureCostsNextToNothingAfterItsFirstFrame) {
    // A fixed gradient under noise that changes with each frame, so no two frames are quite equal
    // although nothing moves.
    const fs::path movie = dir / "still.mp4";
    ASSERT_EQ(test::runProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "color=c=black:s=300x200:d=6.6:r=30,geq=r='X*255/W':g='Y*255/H':"
                                "b='128+60*sin(X/9)',noise=alls=3:allf=t,format=yuv420p",
                                "-c:v", "libx264", "-crf", "23", movie.string()}),
              0);
    const fs::path gif = dir / "still.gif";
    ProductionTools::gif(movie, gif, 15, 720, record());
    const std::size_t frames = progress.size();
    // 6.6 s at 15 steps a second. This counts steps, not stored pictures.
    ASSERT_EQ(frames, 99u);
    const std::string bytes = bytesOf(gif);
    const std::vector<std::size_t> pictures = pictureBytes(bytes);
    ASSERT_FALSE(pictures.empty());
    // All bytes outside the first picture, header included, spread over the other 98 steps.
    const double perStillFrame = double(bytes.size() - pictures[0]) / double(frames - 1);
    EXPECT_LT(perStillFrame, 0.01 * double(pictures[0]))
        << bytes.size() << " bytes, the first picture " << pictures[0];
    const std::string length = test::commandOutput(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + gif.string() + "'");
    // However few pictures are stored, their delays must still add up to the movie's length.
    EXPECT_NEAR(std::stod(length), 6.6, 0.05);
}

// The pictures a take's GIF is made of, as the renderer draws them: a light window with hairline
// rows on a desktop gradient, its soft shadow beneath, at time t of a two-second movie.
enum class Motion { still, moving, zoomRamp, sizeChange, cutBlend };

// Twelve faint rectangles, the largest first, overlap to a shadow that is darkest near the window.
// The shift of 6 makes the largest reach 6 pixels above it but 18 below. The painter's transform
// and opacity apply throughout, which the zoom and the blend depend on.
void drawWindow(QPainter& p, QRectF window, QColor face) {
    for (int i = 12; i >= 1; --i) { // the shadow, soft towards its edge
        QColor shade(0, 0, 0, 10);
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(window.adjusted(-i, -i + 6, i, i + 6), 8 + i, 8 + i);
    }
    p.setBrush(face);
    p.drawRoundedRect(window, 8, 8);
    p.setPen(QPen(QColor(60, 64, 72), 1));
    for (double y = window.top() + 14; y < window.bottom() - 8; y += 9)
        p.drawLine(QPointF(window.left() + 12, y), QPointF(window.right() - 30, y));
}

QImage scenePicture(Motion motion, double t, int w, int h) {
    QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient desk(0, 0, w, h);
    desk.setColorAt(0, QColor(40, 70, 120));
    desk.setColorAt(1, QColor(150, 90, 140));
    // A new QImage holds arbitrary pixels, so the gradient has to cover all of it first.
    p.fillRect(picture.rect(), desk);
    const QRectF window(w * 0.2, h * 0.2, w * 0.6, h * 0.55);
    switch (motion) {
    case Motion::still:
        drawWindow(p, window, QColor(236, 236, 240));
        break;
    case Motion::moving:
        // At 15 steps a second this is 0.6 pixels sideways each time, so edges change by fractions
        // of a pixel.
        drawWindow(p, window.translated(9 * t, 4 * t), QColor(236, 236, 240));
        break;
    case Motion::zoomRamp: {
        const double k = 1 + 0.12 * t;
        // Moves the origin to the centre, scales, and moves back, so the window grows about the
        // middle. The gradient is already drawn and stays still.
        p.translate(w / 2.0, h / 2.0);
        p.scale(k, k);
        p.translate(-w / 2.0, -h / 2.0);
        drawWindow(p, window, QColor(236, 236, 240));
        break;
    }
    case Motion::sizeChange: {
        // The finished frame shrinks inside black bars.
        QImage inner = scenePicture(Motion::still, t, w, h);
        p.fillRect(picture.rect(), Qt::black);
        // Only the width shrinks, with bars left and right: at t = 1 a 320-pixel frame is 288 wide
        // and starts at 16.
        const double k = 1 - 0.1 * t;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(w * (1 - k) / 2, 0, w * k, h), inner);
        break;
    }
    case Motion::cutBlend: {
        drawWindow(p, window, QColor(236, 236, 240));
        // Invisible until 0.5 s, then rising evenly to full cover at 1.5 s.
        p.setOpacity(std::clamp(t - 0.5, 0.0, 1.0));
        p.fillRect(picture.rect(), QColor(30, 30, 34));
        drawWindow(p, window.translated(-30, 10), QColor(250, 226, 180));
        break;
    }
    }
    return picture;
}

// A two-second H.264 movie of the pictures, with a capture's faint noise.
fs::path sceneMovie(const fs::path& path, Motion motion, int w, int h) {
    // The pictures go through a raw file that ffmpeg encodes. The inner block closes the stream,
    // so all of it is written before ffmpeg reads it.
    const fs::path raw = path.string() + ".raw";
    {
        std::ofstream out(raw, std::ios::binary);
        // The fixed seed repeats the same noise on each run.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> noise(-2, 2);
        for (int frame = 0; frame < 60; ++frame) {
            QImage picture = scenePicture(motion, frame / 30.0, w, h);
            for (int y = 0; y < h; ++y) {
                auto* row = picture.scanLine(y);
                // Every fourth byte is alpha and stays untouched. The sum is an int, so it is
                // clamped before it goes back into a byte.
                for (int x = 0; x < w * 4; ++x)
                    if (x % 4 != 3)
                        row[x] = std::uint8_t(std::clamp(row[x] + noise(random), 0, 255));
                out.write(reinterpret_cast<const char*>(row), std::streamsize(w) * 4);
            }
        }
    }
    EXPECT_EQ(test::runProgram({"ffmpeg",     "-v",
                                "error",      "-y",
                                "-f",         "rawvideo",
                                "-pix_fmt",   "bgra",
                                "-s",         std::to_string(w) + "x" + std::to_string(h),
                                "-r",         "30",
                                "-i",         raw.string(),
                                "-c:v",       "libx264",
                                "-crf",       "20",
                                "-pix_fmt",   "yuv420p",
                                path.string()}),
              0);
    fs::remove(raw);
    return path;
}

// How far a GIF frame is from the frame it stands for, in two measures: the largest difference of
// a 4 × 4 cell's mean colour (dithering keeps those close to the picture's), and the pixels that
// differ by more than 8 % in a channel.
struct FrameError {
    double cell = 0;
    int pixels = 0;
};

// Both pictures must have the same size, since the wanted one's bounds index both.
FrameError frameError(const BgraView& shown, const BgraView& wanted) {
    FrameError e;
    for (int y = 0; y < wanted.height; ++y)
        for (int x = 0; x < wanted.width * 4; ++x)
            if (x % 4 != 3 && std::abs(shown.row(y)[x] - wanted.row(y)[x]) > 20) {
                ++e.pixels;
                // Jumps to the pixel's alpha byte, so a pixel with several wrong channels is
                // counted once.
                x += 3 - x % 4;
            }
    for (int cy = 0; cy + 4 <= wanted.height; cy += 4)
        for (int cx = 0; cx + 4 <= wanted.width; cx += 4)
            for (int c = 0; c < 3; ++c) {
                // The differences keep their sign, so dithering that is 12 too bright here and 12
                // too dark there cancels out, while a shifted picture leaves a remainder: a sum of
                // 160 over 16 pixels is an error of 10.
                int sum = 0;
                for (int y = cy; y < cy + 4; ++y)
                    for (int x = cx; x < cx + 4; ++x)
                        sum += shown.row(y)[4 * x + c] - wanted.row(y)[4 * x + c];
                e.cell = std::max(e.cell, std::abs(sum) / 16.0);
            }
    return e;
}

// Wherever the picture moves, each GIF frame shows the frame it stands for within the palette's
// error: no block is kept from an earlier frame once the picture under it has changed.
TEST_F(GifExport, EveryFrameShowsItsPictureWithinThePalettesError) {
    const struct {
        const char* name;
        Motion motion;
    } cases[] = {{"still window", Motion::still},
                 {"moving window", Motion::moving},
                 {"zoom ramp", Motion::zoomRamp},
                 {"size change", Motion::sizeChange},
                 {"cut blend", Motion::cutBlend}};
    constexpr int fps = 15;
    for (const auto& c : cases) {
        const fs::path movie = sceneMovie(dir / (std::string(c.name) + ".mp4"), c.motion, 320, 200);
        const fs::path gif = dir / (std::string(c.name) + ".gif");
        progress.clear();
        ProductionTools::gif(movie, gif, fps, 720, record());
        const DecodedGif decoded = decodeGif(gif);
        ASSERT_FALSE(decoded.frames.empty()) << c.name;
        VideoReader reader(movie);
        std::size_t shown = 0;
        double worstCell = 0;
        std::string figures;
        // Thirty steps cover the movie's two seconds.
        for (int i = 0; i < 30; ++i) {
            const double t = double(i) / fps;
            // GIF keeps times in hundredths.
            const double at = std::round(t * 100) / 100;
            // Moves on to the last picture that has started by this time. When the GIF stored none
            // for this step, the earlier one is still on screen and is the one compared.
            while (shown + 1 < decoded.times.size() && decoded.times[shown + 1] <= at + 1e-3)
                ++shown;
            ASSERT_LT(shown, decoded.frames.size()) << c.name;
            // The small offset lands just inside the movie frame; exactly on its start, rounding
            // could pick the one before.
            const VideoFrame wanted = reader.frameAt(t + 1e-4);
            const FrameError e = frameError(decoded.frames[shown].view(), wanted.image.view());
            worstCell = std::max(worstCell, e.cell);
            // Collected for all steps, so a failure shows where the error grows.
            figures += " " + std::to_string(e.pixels) + "/" + std::to_string(int(e.cell));
        }
        // Dithering every frame anew leaves up to 8; a block kept after its picture moved, 11
        // to 26.
        EXPECT_LE(worstCell, 10.0)
            << c.name << ", pixels off by 8 % / largest cell error:" << figures;
    }
}

TEST_F(GifExport, LengthLimit) {
    const fs::path gif = dir / "out.gif";
    // 30.05 s passes; 30.2 s is refused before any file is made.
    ProductionTools::gif(patternMovie(dir / "a.mov", 601, 20, 64, 48), gif, 1, 64, record());
    // 30.05 steps at 1 frame a second, rounded up.
    EXPECT_EQ(progress.size(), 31u);
    // With the first GIF gone, the listing below can prove that the refused export made no file.
    fs::remove(gif);
    try {
        ProductionTools::gif(patternMovie(dir / "b.mov", 604, 20, 64, 48), gif, 1, 64, record());
        FAIL() << "a 30.2 s movie was accepted";
    } catch (const VelmoError& e) {
        EXPECT_EQ(e.message(), "GIF export supports up to 30 seconds. Trim the video first.");
    }
    EXPECT_EQ(test::namesIn(dir.path()), (std::vector<std::string>{"a.mov", "b.mov"}));
    // The movie is one that was accepted above, so it is the rate of 0 that is refused.
    EXPECT_THROW(ProductionTools::gif(dir / "a.mov", gif, 0, 64, record()), VelmoError);
    EXPECT_FALSE(fs::exists(gif));
}

TEST_F(GifExport, FailureOrCancelKeepsTheEarlierGif) {
    const fs::path movie = patternMovie(dir / "in.mov", 30);
    const fs::path gif = dir / "out.gif";
    ProductionTools::gif(movie, gif, 5, 720, record());
    const std::string earlier = bytesOf(gif);
    // Cancelled half-way.
    Flag cancel;
    progress.clear();
    EXPECT_THROW(ProductionTools::gif(
                     movie, gif, 10, 720,
                     [&](double f) {
                         // Set from inside the export, at the fifth of ten reports, when part of
                         // the work is done.
                         if (f >= 0.5) cancel.set();
                     },
                     &cancel),
                 Cancelled);
    EXPECT_EQ(bytesOf(gif), earlier);
    // The cancelled export leaves no partial file beside the old GIF.
    EXPECT_EQ(test::namesIn(dir.path()), (std::vector<std::string>{"in.mov", "out.gif"}));
    // Not a movie.
    test::writeText(dir / "bad.mov", "not a movie");
    EXPECT_THROW(ProductionTools::gif(dir / "bad.mov", gif, 10, 720, record()), VelmoError);
    EXPECT_EQ(bytesOf(gif), earlier);
    // Over an existing file: replaced.
    ProductionTools::gif(movie, gif, 10, 720, record());
    // The first GIF was made at 5 frames a second and this one at 10, so a replaced file must
    // differ.
    EXPECT_NE(bytesOf(gif), earlier);
    EXPECT_EQ(test::namesIn(dir.path()),
              (std::vector<std::string>{"bad.mov", "in.mov", "out.gif"}));
}

} // namespace
} // namespace velmo
