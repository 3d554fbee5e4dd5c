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

// Video packets in a movie, counted by ffprobe; -1 when it can't tell.
inline long countFrames(const std::filesystem::path& movie) {
    std::string command = "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                          "stream=nb_read_packets -of csv=p=0 '" +
                          movie.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    long n = -1;
    if (std::fscanf(pipe, "%ld", &n) != 1) n = -1;
    ::pclose(pipe);
    return n;
}

} // namespace velmo::bench
