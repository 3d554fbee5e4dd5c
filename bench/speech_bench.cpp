// Speech tools against reference tools on the same audio, in the same run:
// - transcription vs `pocketsphinx_continuous -infile` on the same 16 kHz speech (aim ≤ 1.1);
// - voice cleanup vs `ffmpeg -af` with the same filter chain and AAC encode (aim ≤ 1.3);
// - waveform peaks vs ffmpeg decoding to 8 kHz mono (aim ≤ 1.2);
// and our peak memory for a short and a six times longer track (should stay flat).
// Each measurement runs in a child process so its peak memory is its own.
// VELMO_BENCH_MINUTES sets the short track's length (default 1; the long one is six times it).

#include "model/recording.h"
#include "platform/media/media_probe.h"
#include "tools/audio_tools.h"
#include "tools/transcriber.h"
#include "tools/voice_cleanup.h"
#include "tools/waveform_peaks.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

const fs::path kSpeech = "/usr/share/pocketsphinx/test/data";

struct Run {
    double seconds = 0;
    double peakMB = 0;
    bool ok = false;
};

// Runs `work` in a child process: its wall time and peak resident memory.
Run measured(const std::function<bool()>& work) {
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakMB = double(usage.ru_maxrss) / 1024;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

bool shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

struct Track {
    fs::path folder; // a take folder whose screen.mov holds the speech
    fs::path raw;    // the same speech as 16 kHz mono 16-bit
    double minutes = 0;
};

// Speech samples with pauses between, repeated to the length asked for.
Track makeTrack(double minutes) {
    Track t;
    t.minutes = minutes;
    t.folder =
        fs::temp_directory_path() / ("velmo-speech-bench-" + std::to_string(int(minutes * 60)));
    t.raw = t.folder / "speech.raw";
    fs::create_directories(t.folder);
    if (fs::exists(t.folder / "screen.mov")) return t;
    std::string samples;
    for (const char* name : {"goforward.raw", "numbers.raw"}) {
        std::ifstream in(kSpeech / name, std::ios::binary);
        samples += std::string(std::istreambuf_iterator<char>(in), {});
        samples += std::string(16000 * 2, '\0'); // a second of silence
    }
    const auto bytes = std::size_t(minutes * 60 * 16000 * 2);
    std::ofstream out(t.raw, std::ios::binary);
    for (std::size_t written = 0; written < bytes; written += samples.size())
        out.write(samples.data(), std::streamsize(std::min(samples.size(), bytes - written)));
    out.close();
    shell("ffmpeg -v error -y -f s16le -ar 16000 -ac 1 -i '" + t.raw.string() +
          "' -af aresample=48000 -c:a aac -b:a 128k '" + (t.folder / "screen.mov").string() + "'");
    return t;
}

double minutes() {
    const char* m = std::getenv("VELMO_BENCH_MINUTES");
    return m ? std::max(0.1, std::atof(m)) : 1.0;
}

void report(benchmark::State& state, const char* what, const Run& ours, const Run& reference,
            const Run& longer, double aim) {
    state.SetIterationTime(ours.seconds);
    state.counters["ratio"] = ours.seconds / reference.seconds;
    state.counters["peak_MB"] = ours.peakMB;
    state.counters["peak_MB_6x"] = longer.peakMB;
    std::printf("%s: ours %.2f s, reference %.2f s: ratio %.2f (aim %.1f or less); peak memory "
                "%.0f MB, %.0f MB for a six times longer track (reference %.0f MB)\n",
                what, ours.seconds, reference.seconds, ours.seconds / reference.seconds, aim,
                ours.peakMB, longer.peakMB, reference.peakMB);
    if (!ours.ok || !reference.ok || !longer.ok) state.SkipWithError("a run failed");
}

Recording recording() {
    Recording r;
    r.audioTracks = std::vector<std::string>{"mic"};
    return r;
}

void BM_Transcription(benchmark::State& state) {
    const Track t = makeTrack(minutes()), big = makeTrack(minutes() * 6);
    auto ours = [](const Track& track) {
        return measured([&] {
            const VoiceTrack voice =
                AudioTools::voiceTrack(FolderHandle::open(track.folder), recording());
            return !Transcriber::words(voice, "en_US", {}, nullptr, systemSpeechEngine()).empty();
        });
    };
    for (auto _ : state) {
        const Run mine = ours(t);
        const Run reference = measured([&] {
            return shell("pocketsphinx_continuous -infile '" + t.raw.string() +
                         "' -logfn /dev/null > /dev/null");
        });
        report(state, "transcription", mine, reference, ours(big), 1.1);
    }
}
BENCHMARK(BM_Transcription)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_VoiceCleanup(benchmark::State& state) {
    const Track t = makeTrack(minutes()), big = makeTrack(minutes() * 6);
    auto ours = [](const Track& track) {
        return measured([&] {
            VoiceCleanup::process(FolderHandle::open(track.folder), recording(), {});
            return true;
        });
    };
    for (auto _ : state) {
        const Run mine = ours(t);
        const Run reference = measured([&] {
            return shell("ffmpeg -v error -y -threads 1 -filter_threads 1 -i '" +
                         (t.folder / "screen.mov").string() + "' -af '" +
                         VoiceCleanup::filterChain(-50) + "' -c:a aac -b:a 64k '" +
                         (t.folder / "reference.m4a").string() + "'");
        });
        report(state, "voice cleanup", mine, reference, ours(big), 1.3);
    }
}
BENCHMARK(BM_VoiceCleanup)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_WaveformPeaks(benchmark::State& state) {
    const Track t = makeTrack(minutes()), big = makeTrack(minutes() * 6);
    auto ours = [](const Track& track) {
        return measured([&] { return !waveformPeaks(track.folder / "screen.mov", 20).empty(); });
    };
    for (auto _ : state) {
        const Run mine = ours(t);
        const Run reference = measured([&] {
            return shell("ffmpeg -v error -threads 1 -i '" + (t.folder / "screen.mov").string() +
                         "' -ac 1 -ar 8000 -f s16le -y /dev/null");
        });
        report(state, "waveform peaks", mine, reference, ours(big), 1.2);
    }
}
BENCHMARK(BM_WaveformPeaks)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace velmo
