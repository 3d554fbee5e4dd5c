#pragma once

// What the capture benchmarks record alike: a display where a window moves and repaints 120 times
// a second, and the `ffmpeg -f x11grab` command that records it with our H.264 settings.

#include "capture/capture_sink.h"
#include "capture_measures.h"
#include "platform/x11/x11_connection.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmo::bench {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRate = 60;

// Moves a bright window across the screen and repaints it 120 times a second on a connection of
// its own, so that every capture tick finds changed pixels. Its own CPU time is kept apart.
class Animator {
public:
    explicit Animator(const std::string& display) : x_(display) {
        auto* c = x_.get();
        window_ = xcb_generate_id(c);
        std::uint32_t values[] = {0x336699, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, x_.root(), 0, 0, 640, 360, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        gc_ = xcb_generate_id(c);
        xcb_create_gc(c, gc_, window_, 0, nullptr);
        xcb_map_window(c, window_);
        xcb_flush(c);
        thread_ = std::thread([this] { run(); });
    }
    ~Animator() {
        stop_ = true;
        thread_.join();
        xcb_destroy_window(x_.get(), window_);
        xcb_flush(x_.get());
    }
    double cpu() const { return cpu_.load(); }

private:
    void run() {
        auto* c = x_.get();
        auto next = std::chrono::steady_clock::now();
        for (int n = 0; !stop_; ++n) {
            std::uint32_t pos[] = {std::uint32_t((n * 7) % (kWidth - 640)),
                                   std::uint32_t((n * 3) % (kHeight - 360))};
            xcb_configure_window(c, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pos);
            std::uint32_t colour = 0x102030u * std::uint32_t(n % 8) + 0x404040u;
            xcb_change_gc(c, gc_, XCB_GC_FOREGROUND, &colour);
            xcb_rectangle_t r{0, 0, 640, 360};
            xcb_poly_fill_rectangle(c, window_, gc_, 1, &r);
            x11::Reply<xcb_get_input_focus_reply_t> sync(
                xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            cpu_ = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            next += std::chrono::microseconds(8333);
            std::this_thread::sleep_until(next);
        }
    }

    x11::Connection x_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<double> cpu_{0};
    std::thread thread_;
};

// `ffmpeg -f x11grab` recording the whole display for `length` seconds into a fragmented
// QuickTime file with the H.264 settings of our captures; with `sound` also the sound server's
// output, as ours records it.
inline std::vector<std::string> x11grabCommand(const std::string& display,
                                               const std::filesystem::path& file, double length,
                                               bool sound) {
    auto video = CaptureSink::videoSettings({kWidth, kHeight}, kRate);
    std::vector<std::string> args{
        "ffmpeg",      "-loglevel",
        "error",       "-y",
        "-f",          "x11grab",
        "-draw_mouse", "0",
        "-framerate",  std::to_string(kRate),
        "-video_size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
        "-i",          display,
        "-t",          std::to_string(length)};
    if (sound) {
        for (const char* a : {"-f", "pulse", "-sample_rate", "48000", "-channels", "2", "-i",
                              "@DEFAULT_MONITOR@", "-t"})
            args.emplace_back(a);
        args.push_back(std::to_string(length));
        for (const char* a : {"-c:a", "aac", "-b:a", "192k"})
            args.emplace_back(a);
    }
    args.insert(args.end(),
                {// Every grabbed picture once, as ours writes them: a constant
                 // rate output would fill missed ticks with copies.
                 "-fps_mode",
                 "passthrough",
                 "-c:v",
                 "libx264",
                 "-preset",
                 "veryfast",
                 "-b:v",
                 std::to_string(video.bitRate),
                 "-bf",
                 "0",
                 "-g",
                 std::to_string(video.keyframeInterval),
                 "-keyint_min",
                 "25",
                 "-pix_fmt",
                 "yuv420p",
                 "-color_primaries",
                 "bt709",
                 "-color_trc",
                 "bt709",
                 "-colorspace",
                 "bt709",
                 "-movflags",
                 "frag_keyframe+empty_moov",
                 "-f",
                 "mov",
                 file.string()});
    return args;
}

// Starts a program found on PATH with these arguments; its process id.
inline pid_t spawn(std::vector<std::string> args) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace velmo::bench
