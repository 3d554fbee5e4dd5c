#pragma once

// A recorder wired to the real Linux backends, on a private Xvfb display and PulseAudio daemon
// that the fixture starts itself (skipped only when those programs are missing).

#include "capture/camera_recorder.h"
#include "capture/recorder.h"
#include "model/json.h"
#include "model/project.h"
#include "platform/capture/capture_backends.h"
#include "platform/fake/event_loop.h"
#include "platform/fake/fake_devices.h"
#include "platform/files/settings.h"
#include "platform/pulse/pulse_audio_sources.h"
#include "platform/v4l2/v4l2_cameras.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_screen_capture.h"
#include "support/exception_message.h"
#include "support/gnome_session.h"
#include "support/kde_session.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wayland_session.h"
#include "support/xvfb_server.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace velmo::test {

class RealCapture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip;
        if (gnome_) {
            gnomeSession_ = GnomeSession::start(skip, *gnome_);
            if (!gnomeSession_) GTEST_SKIP() << skip;
        } else if (kde_) {
            kdeSession_ = KdeSession::start(skip, *kde_);
            if (!kdeSession_) GTEST_SKIP() << skip;
        } else if (wayland_) {
            waylandSession_ = WaylandSession::start(skip, *wayland_);
            if (!waylandSession_) GTEST_SKIP() << skip;
        } else {
            xvfb_ = XvfbServer::start(display_, skip);
            if (!xvfb_) GTEST_SKIP() << skip;
        }
        pulse_ = PulseServer::start(skip);
        if (!pulse_) GTEST_SKIP() << skip;
        auto env = pulse_->env();
        if (gnome_ || kde_ || wayland_) {
            auto desktop = desktopEnv();
            env.insert(env.end(), desktop.begin(), desktop.end());
        } else {
            env.push_back(xvfb_->envEntry());
        }
        env_ = std::make_unique<ScopedEnv>(env);
        settings_ = std::make_unique<Settings>(dir_ / "settings.json");
        settings_->set(v4l2::V4l2Cameras::kTestPatternSetting, true);
        std::filesystem::create_directories(dir_ / "dev");
        std::filesystem::create_directories(library());
        backends_ = CaptureBackends::make(loop_, *settings_);
        // No camera devices but the test pattern, whatever the machine has.
        auto sound = std::dynamic_pointer_cast<pulse::PulseAudioSources>(backends_.audio);
        auto cameras = std::make_shared<v4l2::V4l2Cameras>(*settings_, sound, dir_ / "dev");
        backends_.cameras = cameras;
        backends_.cameraCapture = cameras;
        if (xvfb_) x_ = std::make_unique<x11::Connection>(xvfb_->display());
        makeRecorder(*backends_.screen);
    }

    // A new recorder on the real backends, its screen captured through `screen`; `windowsGone`
    // as Recorder::Services has it.
    void makeRecorder(ScreenCapture& screen,
                      std::function<std::optional<HostTime>()> windowsGone = nullptr) {
        Recorder::Services services{
            loop_,
            Clock::monotonic(),
            *settings_,
            screen,
            *backends_.audio,
            *backends_.cameras,
            *backends_.input,
            power_,
            library(),
            CameraRecorder::factory(*backends_.cameraCapture, Clock::monotonic()),
            nullptr,
            nullptr};
        services.windowsGone = std::move(windowsGone);
        recorder_ = std::make_unique<Recorder>(std::move(services));
    }

    void TearDown() override { recorder_.reset(); }

    // The environment that puts a client on the Wayland desktop the test started.
    std::vector<std::string> desktopEnv() const {
        return gnomeSession_ ? gnomeSession_->env()
               : kdeSession_ ? kdeSession_->env()
                             : waylandSession_->env();
    }
    std::string desktopLogs() const {
        return gnomeSession_ ? gnomeSession_->logs()
               : kdeSession_ ? kdeSession_->logs()
                             : waylandSession_->logs();
    }

    // The environment that puts an X11 client on the display under test.
    std::vector<std::string> clientEnv() const {
        return xvfb_ ? std::vector<std::string>{xvfb_->envEntry()} : desktopEnv();
    }

    // Shows an X11 window (XWayland) filled with `colour` at (x, y), w × h; its id once it shows.
    xcb_window_t showWindow(const std::string& name, const std::string& colour, int x, int y, int w,
                            int h) {
        return showMessage(name, colour, colour, x, y, w, h, name);
    }

    // Shows a window titled `name` full of small black text on white at (x, y), w × h; its id
    // once it shows.
    xcb_window_t showText(const std::string& name, int x, int y, int w, int h) {
        std::string text;
        for (int i = 0; i < 24; ++i)
            text += "Line " + std::to_string(i) +
                    ": the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ\n";
        return showMessage(name, "white", "black", x, y, w, h, text);
    }

    xcb_window_t showMessage(const std::string& name, const std::string& background,
                             const std::string& foreground, int x, int y, int w, int h,
                             const std::string& text) {
        windows_.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{"xmessage", "-name", name, "-bg", background, "-fg",
                                     foreground, "-geometry",
                                     std::to_string(w) + "x" + std::to_string(h) + "+" +
                                         std::to_string(x) + "+" + std::to_string(y),
                                     text},
            ChildProcess::Options{clientEnv(), dir_ / (name + ".log"), {}}));
        std::string id;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
             id.empty() && std::chrono::steady_clock::now() < until;) {
            auto found = runCapturing(
                {"xdotool", "search", "--onlyvisible", "--classname", "^" + name + "$"},
                clientEnv());
            id = found.output.substr(0, found.output.find('\n'));
        }
        EXPECT_FALSE(id.empty()) << (xvfb_ ? std::string() : desktopLogs());
        return id.empty() ? 0 : xcb_window_t(std::stoul(id));
    }

    // The take of a 1280 × 720 display whose pointer walked along y from x0 to x1 (pixels) has a
    // cursor track that follows it, with the pointer's pictures.
    void expectPointerWalk(const Project& take, double x0, double x1, double y) const {
        const auto& rec = take.recording;
        EXPECT_EQ(rec.pixelSize, (Size{1280, 720}));
        ASSERT_GT(rec.cursor.size(), 20u) << desktopLogs();
        EXPECT_NEAR(rec.cursor.back().y, y / 720, 0.02);
        EXPECT_NEAR(rec.cursor.back().x, x1 / 1280, 0.02);
        auto leftmost = std::min_element(rec.cursor.begin(), rec.cursor.end(),
                                         [](const auto& a, const auto& b) { return a.x < b.x; });
        EXPECT_NEAR(leftmost->x, x0 / 1280, 0.02);
        ASSERT_TRUE(rec.cursorShapes && !rec.cursorShapes->empty());
        EXPECT_TRUE(std::filesystem::exists(take.folder() / rec.cursorShapes->front().file));
    }

    // The share of the pixels in the rectangle that are near `rgb`, in the movie's first picture
    // (or its last, which ffmpeg finds from the end).
    enum class Picture { first, last };
    static double pictureShare(const std::filesystem::path& movie, Picture which, int x, int y,
                               int w, int h, const std::array<int, 3>& rgb) {
        const auto share = readPictureShare(movie, which, x, y, w, h, rgb);
        EXPECT_TRUE(share) << "ffmpeg could not read a picture of " << movie;
        return share.value_or(0);
    }
    // The same, or nothing when ffmpeg can't read the picture (as of a movie still being written).
    static std::optional<double> readPictureShare(const std::filesystem::path& movie, Picture which,
                                                  int x, int y, int w, int h,
                                                  const std::array<int, 3>& rgb) {
        std::vector<std::string> args{"ffmpeg", "-v", "error"};
        if (which == Picture::last)
            for (const char* a : {"-sseof", "-0.3"})
                args.push_back(a);
        for (std::string a :
             {std::string("-i"), movie.string(), std::string("-vf"),
              "crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(x) +
                  ":" + std::to_string(y) + (which == Picture::last ? ",reverse" : ""),
              std::string("-frames:v"), std::string("1"), std::string("-f"),
              std::string("rawvideo"), std::string("-pix_fmt"), std::string("rgb24"),
              std::string("-")})
            args.push_back(a);
        auto r = runCapturing(args);
        if (r.status != 0) return std::nullopt;
        std::size_t near = 0, all = r.output.size() / 3;
        for (std::size_t i = 0; i < all; ++i) {
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d += std::abs(int(std::uint8_t(r.output[i * 3 + c])) - rgb[c]);
            near += d < 60;
        }
        return all ? double(near) / double(all) : 0;
    }

    // The picture at `seconds` into the movie, as a PNG.
    static std::filesystem::path pictureAt(const std::filesystem::path& movie, double seconds,
                                           const std::filesystem::path& png) {
        auto r =
            runCapturing({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", std::to_string(seconds),
                          "-i", movie.string(), "-frames:v", "1", png.string()});
        EXPECT_EQ(r.status, 0) << r.output;
        return png;
    }

    // How alike two pictures are: their PSNR in dB (99 when equal), or -1 when unreadable.
    static double psnr(const std::filesystem::path& a, const std::filesystem::path& b) {
        auto r = runCapturing({"ffmpeg", "-nostdin", "-i", a.string(), "-i", b.string(), "-lavfi",
                               "psnr", "-f", "null", "-"});
        std::smatch m;
        if (!std::regex_search(r.output, m, std::regex(R"(average:(inf|[0-9.]+))"))) return -1;
        return m[1] == "inf" ? 99 : std::stod(m[1]);
    }

    // The share of a picture's pixels that are dark: the text drawn on it.
    static double darkShare(const std::filesystem::path& png) {
        auto r = runCapturing({"ffmpeg", "-nostdin", "-v", "error", "-i", png.string(), "-f",
                               "rawvideo", "-pix_fmt", "gray", "-"});
        std::size_t dark = 0;
        for (char c : r.output)
            dark += std::uint8_t(c) < 100;
        return r.output.empty() ? 0 : double(dark) / double(r.output.size());
    }

    // How many different pictures the movie holds.
    static std::size_t distinctPictures(const std::filesystem::path& movie) {
        auto hashes =
            runCapturing({"ffmpeg", "-v", "error", "-i", movie.string(), "-f", "framemd5", "-"});
        EXPECT_EQ(hashes.status, 0) << hashes.output;
        std::istringstream lines(hashes.output);
        std::set<std::string> distinct;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#') distinct.insert(line.substr(line.rfind(',') + 1));
        return distinct.size();
    }

    std::filesystem::path library() const { return dir_ / "library"; }
    // Records until `holds` is true of the take's movie as it stands on disk (read a few times a
    // second, not on every turn of the loop); false when that never came.
    bool recordUntilTheMovie(const std::function<bool(const std::filesystem::path&)>& holds) {
        double nextLook = 0;
        return loop_.runUntil(
            [&] {
                const double now = toSeconds(Clock::monotonic().now());
                if (now < nextLook) return false;
                nextLook = now + 0.25;
                for (const auto& take : std::filesystem::directory_iterator(library())) {
                    try {
                        if (holds(take.path() / "screen.mov")) return true;
                    } catch (const std::exception&) {
                        // no whole fragment yet
                    }
                }
                return false;
            },
            300);
    }

    // Runs a task on the loop to its end; its failure, if any.
    template <class T>
    std::exception_ptr run(Task<T> task, std::optional<T>* result = nullptr, double limit = 60) {
        bool done = false;
        std::exception_ptr error;
        spawn(
            [](Task<T> t, std::optional<T>* out) -> Task<void> {
                if constexpr (std::is_void_v<T>)
                    co_await t;
                else if (out)
                    out->emplace(co_await t);
                else
                    co_await t;
            }(std::move(task), result),
            [&](std::exception_ptr e) {
                error = e;
                done = true;
            });
        EXPECT_TRUE(loop_.runUntil([&] { return done; }, limit)) << "the task did not end";
        return error;
    }

    // Prepares and begins a take of `source` without sound.
    void beginWithoutSound(const RecordOptions::Source& source) {
        RecordOptions options;
        options.source = source;
        options.mic = false;
        options.systemAudio = false;
        ASSERT_EQ(messageOf(run(recorder_->prepare(options))), "");
        ASSERT_EQ(messageOf(run(recorder_->begin())), "");
    }

    std::uint32_t firstDisplay() { return backends_.screen->content().displays.at(0).id; }

    TempDir dir_;
    XvfbServer::Options display_{1280, 720, 24}; // a fixture may change it before SetUp
    std::unique_ptr<XvfbServer> xvfb_;
    // A headless Wayland desktop instead of Xvfb; set before SetUp.
    std::optional<WaylandSession::Options> wayland_;
    std::unique_ptr<WaylandSession> waylandSession_;
    // A headless GNOME desktop instead; set before SetUp.
    std::optional<GnomeSession::Options> gnome_;
    std::unique_ptr<GnomeSession> gnomeSession_;
    // A headless KDE desktop instead; set before SetUp.
    std::optional<KdeSession::Options> kde_;
    std::unique_ptr<KdeSession> kdeSession_;
    std::vector<std::unique_ptr<ChildProcess>> windows_; // shown by showWindow
    std::unique_ptr<PulseServer> pulse_;
    std::unique_ptr<ScopedEnv> env_;
    EventLoop loop_{Clock::monotonic()};
    std::unique_ptr<Settings> settings_;
    CaptureBackends backends_;
    FakePower power_;
    std::unique_ptr<x11::Connection> x_;
    std::unique_ptr<Recorder> recorder_;
};

} // namespace velmo::test
