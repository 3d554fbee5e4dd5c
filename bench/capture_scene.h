#pragma once

// What the capture benchmarks record alike: a display where a window of another process moves and
// repaints 120 times a second, how many pictures of a recording show it, and the
// `ffmpeg -f x11grab` command that records it with our H.264 settings.

#include "capture/capture_sink.h"
#include "capture_measures.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velmo::bench {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRate = 60;

// The moving window (bench/moving_window, beside this program): a bright window that moves
// across the screen and repaints 120 times a second, so that every capture tick finds changed
// pixels. It is drawn by a process of its own: a window of the recording process would be one of
// its own windows, which the capture leaves out. Its CPU time is not this process's. Throws
// std::runtime_error when it can't start or draw.
class Animator {
public:
    explicit Animator(const std::string& display) {
        const std::string program =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "moving_window")
                .string();
        std::vector<std::string> args{program, display, std::to_string(kWidth),
                                      std::to_string(kHeight)};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the moving window");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // Until it says its first picture is on screen, ends, or a minute passes.
        std::string said;
        char c = 0;
        pollfd ready{out[0], POLLIN, 0};
        while (pid_ > 0 && said.size() < 16 && ::poll(&ready, 1, 60'000) == 1 &&
               ::read(out[0], &c, 1) == 1 && c != '\n')
            said += c;
        ::close(out[0]);
        if (said != "ready") {
            stop();
            throw std::runtime_error("the moving window didn't start (" + program + ")");
        }
    }
    ~Animator() { stop(); }
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

private:
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
};

// How many of a movie's pictures show the moving window: every picture decoded, made 8 times
// smaller, and searched for the window's shades of magenta over at least half of its area.
struct MovingWindowCount {
    long pictures = 0;
    long holding = 0;  // pictures where the window shows
    bool read = false; // the movie decoded to its end
};

inline MovingWindowCount movingWindowIn(const std::filesystem::path& movie) {
    constexpr int kScale = 8, w = kWidth / kScale, h = kHeight / kScale;
    constexpr long kWindowArea = (640 / kScale) * (360 / kScale);
    const std::string command =
        "ffmpeg -v error -i '" + movie.string() +
        "' -map 0:v:0 -fps_mode passthrough -vf scale=" + std::to_string(w) + ":" +
        std::to_string(h) + " -pix_fmt rgb24 -f rawvideo -";
    MovingWindowCount count;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return count;
    std::vector<unsigned char> picture(std::size_t(w) * h * 3);
    while (std::fread(picture.data(), 1, picture.size(), pipe) == picture.size()) {
        long magenta = 0;
        for (std::size_t i = 0; i < picture.size(); i += 3)
            if (picture[i] >= 200 && picture[i + 1] <= 110 && picture[i + 2] >= 200) ++magenta;
        ++count.pictures;
        if (2 * magenta >= kWindowArea) ++count.holding;
    }
    count.read = ::pclose(pipe) == 0;
    return count;
}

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
