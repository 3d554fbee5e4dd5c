#pragma once

// What the capture benchmarks measure alike: how long each recording runs, CPU time, and the
// video frames a movie holds.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace velmo::bench {

// VELMO_BENCH_SECONDS, at least 1; `fallback` when unset.
inline double recordingSeconds(double fallback = 20.0) {
    const char* s = std::getenv("VELMO_BENCH_SECONDS");
    return s ? std::max(1.0, std::atof(s)) : fallback;
}

inline double cpuSeconds(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Video packets in a movie stamped at `from` seconds or later, counted by ffprobe; -1 when it can't
// tell. Our capture files repeat the first pictures on every place of the opening sixth of a
// second (so that readers guess the frame rate right): counting from there leaves the repeats out.
inline long countFrames(const std::filesystem::path& movie, double from = 0) {
    std::string command = "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time "
                          "-of csv=p=0 '" +
                          movie.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    long n = 0;
    double t = 0;
    while (std::fscanf(pipe, "%lf", &t) == 1)
        if (t >= from) ++n;
    int status = ::pclose(pipe);
    return status == 0 ? n : -1;
}

// Where capture files' repeats of the first pictures end.
constexpr double kOpeningSeconds = 20.0 / 120;

} // namespace velmo::bench
