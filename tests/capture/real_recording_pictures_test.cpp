// Frames of real recordings under Xvfb: the picture a take opens with is as sharp as the pictures
// of the same still screen after it.

#include "capture/real_capture_fixture.h"
#include "support/child_process.h"
#include "support/ui_session.h"

#include <regex>

namespace velmo {
namespace {

using test::RealCapture;

// The picture at `seconds` into the movie, as a PNG.
std::filesystem::path pictureAt(const std::filesystem::path& movie, double seconds,
                                const std::filesystem::path& png) {
    auto r = test::runCapturing({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss",
                                 std::to_string(seconds), "-i", movie.string(), "-frames:v", "1",
                                 png.string()});
    EXPECT_EQ(r.status, 0) << r.output;
    return png;
}

// How alike two pictures are: their PSNR in dB (99 when equal), or -1 when unreadable.
double psnr(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto r = test::runCapturing({"ffmpeg", "-nostdin", "-i", a.string(), "-i", b.string(), "-lavfi",
                                 "psnr", "-f", "null", "-"});
    std::smatch m;
    if (!std::regex_search(r.output, m, std::regex(R"(average:(inf|[0-9.]+))"))) return -1;
    return m[1] == "inf" ? 99 : std::stod(m[1]);
}

// The share of a picture's pixels that are dark: the text drawn on it.
double darkShare(const std::filesystem::path& png) {
    auto r = test::runCapturing({"ffmpeg", "-nostdin", "-v", "error", "-i", png.string(), "-f",
                                 "rawvideo", "-pix_fmt", "gray", "-"});
    std::size_t dark = 0;
    for (char c : r.output)
        dark += std::uint8_t(c) < 100;
    return r.output.empty() ? 0 : double(dark) / double(r.output.size());
}

class RealRecordingPictures : public RealCapture {
protected:
    // A window full of small black text on white at (x, y); its id once it shows.
    xcb_window_t showText(int x, int y, int w, int h) {
        std::string text;
        for (int i = 0; i < 24; ++i)
            text += "Line " + std::to_string(i) +
                    ": the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ\n";
        text_ = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"xmessage", "-name", "page", "-bg", "white", "-fg", "black",
                                     "-geometry",
                                     std::to_string(w) + "x" + std::to_string(h) + "+" +
                                         std::to_string(x) + "+" + std::to_string(y),
                                     text},
            test::ChildProcess::Options{{xvfb_->envEntry()}, dir_ / "page.log", {}});
        std::string id;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
             id.empty() && std::chrono::steady_clock::now() < until;) {
            auto found =
                test::runCapturing({"xdotool", "search", "--onlyvisible", "--classname", "^page$"},
                                   {xvfb_->envEntry()});
            id = found.output.substr(0, found.output.find('\n'));
        }
        EXPECT_FALSE(id.empty());
        return id.empty() ? 0 : xcb_window_t(std::stoul(id));
    }

    std::unique_ptr<test::ChildProcess> text_;
};

// The first picture of an area take and of a window take holds the text as legibly as the
// picture of the same still screen a second later: both are as close to the screen itself.
TEST_F(RealRecordingPictures, TheFirstPictureOfAnAreaOrWindowTakeIsAsSharpAsTheRest) {
    for (const char* tool : {"xmessage", "xdotool", "ffmpeg"})
        if (!test::findProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    const xcb_window_t page = showText(40, 40, 610, 440);
    ASSERT_NE(page, 0u);
    const struct {
        const char* name;
        RecordOptions::Source source;
        Rect onScreen; // what the take shows, on the screen
    } cases[] = {
        {"area", RecordOptions::Source::area(firstDisplay(), Rect{{50, 50}, {604, 394}}),
         Rect{{50, 50}, {604, 394}}},
        {"window", RecordOptions::Source::window(page), Rect{{40, 40}, {610, 440}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordOptions options;
        options.source = c.source;
        options.mic = false;
        options.systemAudio = false;
        ASSERT_EQ(test::messageOf(run(recorder_->prepare(options))), "");
        ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
        loop_.runFor(1.6);
        std::optional<Project::Ptr> project;
        ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
        ASSERT_TRUE(project && *project);
        const auto movie = (*project)->folder() / "screen.mov";

        const auto first = pictureAt(movie, 0, dir_ / (std::string(c.name) + "-first.png"));
        const auto later = pictureAt(movie, 1.2, dir_ / (std::string(c.name) + "-later.png"));
        // The screen itself, as x11grab reads it.
        const auto screen = dir_ / (std::string(c.name) + "-screen.png");
        auto grab = test::runCapturing(
            {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "x11grab", "-video_size",
             std::to_string(int(c.onScreen.size.width)) + "x" +
                 std::to_string(int(c.onScreen.size.height)),
             "-i",
             xvfb_->display() + "+" + std::to_string(int(c.onScreen.origin.x)) + "," +
                 std::to_string(int(c.onScreen.origin.y)),
             "-frames:v", "1", screen.string()});
        ASSERT_EQ(grab.status, 0) << grab.output;
        if (auto shots = test::shotsFolder())
            for (const auto& png : {first, later, screen})
                std::filesystem::copy_file(png, *shots / ("take-" + png.filename().string()),
                                           std::filesystem::copy_options::overwrite_existing);
        EXPECT_GT(darkShare(later), 0.02) << "no text in the take";
        // The first picture is about as close to the screen as the later one (which the still
        // screen's repeats refine further), and legible: a starved one was 17 dB off.
        const double opening = psnr(first, screen), after = psnr(later, screen);
        EXPECT_GT(opening, after - 6);
        EXPECT_GT(opening, 30);
    }
}

} // namespace
} // namespace velmo
