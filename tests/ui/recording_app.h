#pragma once

// Shared by the end-to-end recording tests: the real velmo records on a private desktop
// (UiSession); these wait for its new takes, read their movies and quit it.

#include "support/child_process.h"
#include "support/ui_session.h"
#include "test_paths.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmo::test {

// Polls `done` every 50 ms; false when `limit` passed first.
inline bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The take folders of a library, sorted by name (so by time of recording).
inline std::vector<std::filesystem::path> takeFolders(const std::filesystem::path& library) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(library, ec))
        if (e.is_directory()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// RGB pixels of a whole picture; empty when the file does not hold width × height of them.
struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    const unsigned char* at(int x, int y) const {
        return &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
    }
    bool near(int x, int y, int r, int g, int b, int tolerance = 40) const {
        const auto* p = at(x, y);
        return std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b) <= tolerance;
    }

    struct Sample {
        std::size_t taken = 0, alike = 0;
        double share() const { return taken ? double(alike) / double(taken) : 0; }
    };
    // Every `step`th pixel of the rectangle (cut to the picture) against one colour.
    Sample sample(int x, int y, int w, int h, const unsigned char* colour, int tolerance,
                  int step) const {
        Sample s;
        for (int py = std::max(0, y); py < std::min(height, y + h); py += step)
            for (int px = std::max(0, x); px < std::min(width, x + w); px += step) {
                ++s.taken;
                if (near(px, py, colour[0], colour[1], colour[2], tolerance)) ++s.alike;
            }
        return s;
    }
};

inline Pixels readRaw(const std::filesystem::path& file, int width, int height) {
    std::ifstream in(file, std::ios::binary);
    Pixels p{width, height, {std::istreambuf_iterator<char>(in), {}}};
    if (p.rgb.size() != std::size_t(width) * std::size_t(height) * 3) p.rgb.clear();
    return p;
}

// The movie's first frame, decoded by ffmpeg into `scratch`; empty when it cannot be read.
inline Pixels firstFrame(const std::filesystem::path& movie, const std::filesystem::path& scratch,
                         int width, int height) {
    auto decode = runCapturing({"ffmpeg", "-v", "error", "-y", "-i", movie.string(), "-frames:v",
                                "1", "-f", "rawvideo", "-pix_fmt", "rgb24", scratch.string()});
    EXPECT_EQ(decode.status, 0) << decode.output;
    return readRaw(scratch, width, height);
}

// Every picture of the movie scaled to width × height, decoded by ffmpeg into `scratch`.
inline std::vector<Pixels> moviePictures(const std::filesystem::path& movie,
                                         const std::filesystem::path& scratch, int width,
                                         int height) {
    // Each picture once: a variable-rate movie is not filled up to a constant rate.
    auto decode = runCapturing({"ffmpeg", "-v", "error", "-y", "-i", movie.string(), "-fps_mode",
                                "passthrough", "-vf",
                                "scale=" + std::to_string(width) + ":" + std::to_string(height),
                                "-f", "rawvideo", "-pix_fmt", "rgb24", scratch.string()});
    EXPECT_EQ(decode.status, 0) << decode.output;
    std::ifstream in(scratch, std::ios::binary);
    const std::vector<unsigned char> all{std::istreambuf_iterator<char>(in), {}};
    std::vector<Pixels> out;
    const std::size_t size = std::size_t(width) * std::size_t(height) * 3;
    for (std::size_t at = 0; at + size <= all.size(); at += size) {
        auto from = all.begin() + std::ptrdiff_t(at);
        out.push_back({width, height, {from, from + std::ptrdiff_t(size)}});
    }
    return out;
}

// Whether a capture movie holds a fragment of samples: the recorder writes none before it has
// armed, so the take is recording then (a stop before that calls the take off).
inline bool holdsFragment(const std::filesystem::path& movie) {
    std::ifstream in(movie, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    return bytes.find("moof") != std::string::npos;
}

// The movie's length in seconds, 0 when ffprobe cannot read it.
inline double movieDuration(const std::filesystem::path& movie) {
    auto probe = runCapturing({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                               "csv=p=0", movie.string()});
    return probe.status == 0 ? std::atof(probe.output.c_str()) : 0;
}

// The kinds of the movie's streams, one a line ("video\naudio\n").
inline std::string streamKinds(const std::filesystem::path& movie) {
    auto probe = runCapturing({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type",
                               "-of", "csv=p=0", movie.string()});
    EXPECT_EQ(probe.status, 0) << probe.output;
    return probe.output;
}

// A fixture around one private desktop and the velmo running on it.
class RecordingAppTest : public ::testing::Test {
protected:
    // Starts the desktop; when a program is missing the test is skipped and `session` stays
    // empty.
    void startSession(const UiSession::Options& options = {}) {
        std::string skip;
        session = UiSession::start(options, skip);
        if (!session) GTEST_SKIP() << skip;
    }

    void writeSettings(const std::string& json) {
        std::filesystem::create_directories(session->configDir());
        std::ofstream(session->settingsFile()) << json;
    }

    // Starts velmo and waits for its main window; false when none showed. With `accessible`,
    // its controls can be looked up (showsButton()).
    bool launchVelmo(bool accessible = false) {
        auto extra = accessible ? std::vector<std::string>{"QT_ACCESSIBILITY=1",
                                                           "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"}
                                : std::vector<std::string>{};
        extra.insert(extra.end(), launchEnv.begin(), launchEnv.end());
        velmo = session->launch(VELMO_BINARY, {}, extra);
        auto window = session->waitForWindow(kMainTitle, std::chrono::seconds(60));
        EXPECT_TRUE(window) << "no main window\n" << log();
        if (window) mainWindow = *window;
        return window.has_value();
    }

    // The newest take's folder once the library holds more than `before` takes, its movie
    // holds recorded samples and neither the main window nor the new-recording sheet shows;
    // empty when no recording started.
    std::filesystem::path waitForRecording(std::size_t before = 0) {
        std::filesystem::path take;
        const bool running = pollUntil(
            [&] {
                const auto all = takeFolders(session->library());
                if (all.size() <= before) return false;
                take = all.back();
                std::error_code ec;
                return std::filesystem::file_size(take / "screen.mov", ec) > 2000 &&
                       holdsFragment(take / "screen.mov") && !session->hasWindow(kMainTitle) &&
                       !session->hasWindow("New recording");
            },
            std::chrono::seconds(60));
        EXPECT_TRUE(running) << "no recording started\n" << log();
        return running ? take : std::filesystem::path();
    }

    // Whether the take was saved (its project.json written) and the main window came back.
    bool saved(const std::filesystem::path& take) {
        const bool done = pollUntil([&] { return std::filesystem::exists(take / "project.json"); },
                                    std::chrono::seconds(60));
        return done && session->waitForWindow(kMainTitle, std::chrono::seconds(30)).has_value();
    }

    // Whether velmo (launched accessible) shows a push button with this name now.
    bool showsButton(const std::string& name) {
        return session->accessible("find", name, "push button").status == 0;
    }

    // Ends velmo as the desktop would, expecting a clean exit.
    void quit() {
        ::kill(velmo->pid(), SIGTERM);
        EXPECT_EQ(velmo->wait(std::chrono::seconds(60)), 0) << log();
    }

    // What velmo has written to its log, for failure messages.
    std::string log() const {
        std::ifstream in(session->home().parent_path() / "velmo.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::unique_ptr<UiSession> session;
    std::unique_ptr<ChildProcess> velmo;
    // Entries added to the environment of the app launchVelmo() starts.
    std::vector<std::string> launchEnv;
    std::string mainWindow;
};

} // namespace velmo::test
