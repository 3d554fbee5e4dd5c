// Decoding to BGRA and encoding BGRA frames, each against the ffmpeg command doing the same work
// on the same input with the same thread count, measured in the same run. The counters `ratio`
// are our frames per second over ffmpeg's (1 = as fast). Scrubbing has no reference: it reports
// exact frames per second at scattered times.
//
// VELMO_BENCH_THREADS sets the codec threads (default 4); VELMO_BENCH_DIR keeps the fixtures.

#include "platform/media/movie_writer.h"
#include "platform/media/video_reader.h"
#include "support/quiet_process.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace velmo;
namespace fs = std::filesystem;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRate = 60;
constexpr int kDecodeSeconds = 5;
constexpr int kEncodeFrames = 240;
constexpr int kDistinctFrames = 30; // encoded frames cycle through these
// The export rule for H.264: width × height × fps × 0.1.
constexpr std::int64_t kBitRate = std::int64_t(kWidth) * kHeight * kRate / 10;

int threads() {
    const char* text = std::getenv("VELMO_BENCH_THREADS");
    return text ? std::max(1, std::atoi(text)) : 4;
}

fs::path workDir() {
    const char* text = std::getenv("VELMO_BENCH_DIR");
    fs::path dir = text ? fs::path(text) : fs::temp_directory_path() / "velmo-media-bench";
    fs::create_directories(dir);
    return dir;
}

constexpr auto run = test::runQuiet;
constexpr auto secondsOf = test::secondsOf;

// 1080p60 H.264 with motion in every frame, made once by the ffmpeg command.
fs::path decodeFixture() {
    fs::path path = workDir() / "decode-1080p60.mp4";
    if (!fs::exists(path)) {
        run({"ffmpeg",
             "-y",
             "-f",
             "lavfi",
             "-i",
             "testsrc2=size=1920x1080:rate=60,format=yuv420p",
             "-t",
             std::to_string(kDecodeSeconds),
             "-c:v",
             "libx264",
             "-preset",
             "fast",
             "-b:v",
             std::to_string(kBitRate),
             "-g",
             "120",
             "-color_primaries",
             "bt709",
             "-color_trc",
             "bt709",
             "-colorspace",
             "bt709",
             path.string()});
    }
    return path;
}

// The same pictures for both encoders: decoded frames kept in memory for us, and as raw BGRA
// for the ffmpeg command.
struct EncodeInput {
    std::vector<ImageBuffer> frames;
    fs::path raw;
};

const EncodeInput& encodeInput() {
    static EncodeInput input = [] {
        EncodeInput in;
        in.raw = workDir() / "encode-1080p.bgra";
        VideoReader reader(decodeFixture());
        std::ofstream raw(in.raw, std::ios::binary | std::ios::trunc);
        while (in.frames.size() < kDistinctFrames) {
            auto frame = reader.next();
            if (!frame) break;
            const ImageBuffer& image = frame->image;
            for (int y = 0; y < image.height(); ++y)
                raw.write(reinterpret_cast<const char*>(image.view().row(y)), image.width() * 4);
            in.frames.push_back(image);
        }
        return in;
    }();
    return input;
}

void BM_DecodeH264ToBgra(benchmark::State& state) {
    if (run({"ffmpeg", "-version"}) != 0) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    fs::path fixture = decodeFixture();
    const int n = threads();
    std::int64_t frames = 0;
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        VideoReader::Options options;
        options.threads = n;
        options.cacheFrames = 0;
        VideoReader reader(fixture, options);
        std::int64_t count = 0;
        while (auto frame = reader.next()) {
            benchmark::DoNotOptimize(frame->image.data());
            ++count;
        }
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames += count;
        // Alternating with ours, so a busy machine slows both alike.
        theirs += secondsOf({"ffmpeg", "-threads", std::to_string(n), "-i", fixture.string(),
                             "-pix_fmt", "bgra", "-f", "null", "-"});
    }
    double ourFps = double(frames) / ours;
    double theirFps = double(frames) / theirs;
    state.counters["fps"] = ourFps;
    state.counters["ffmpeg_fps"] = theirFps;
    state.counters["ratio"] = theirs > 0 ? ourFps / theirFps : 0;
}
BENCHMARK(BM_DecodeH264ToBgra)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// Scrubbing: frames at scattered times, each exact, as the editor's playhead asks for them.
void BM_ScrubFrameAt(benchmark::State& state) {
    if (run({"ffmpeg", "-version"}) != 0) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    VideoReader::Options options;
    options.threads = threads();
    VideoReader reader(decodeFixture(), options);
    const double times[] = {3.1, 0.4, 4.7, 2.05, 2.1, 1.0, 4.99, 0.0, 3.5, 1.75};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.frameAt(times[i++ % std::size(times)]).image.data());
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScrubFrameAt)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

void BM_EncodeBgraToH264(benchmark::State& state) {
    if (run({"ffmpeg", "-version"}) != 0) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    const EncodeInput& input = encodeInput();
    const int n = threads();
    fs::path out = workDir() / "ours.mp4";
    const int loops = kEncodeFrames / int(input.frames.size()) - 1;
    // The same encoder settings as ours: preset, bit rate, keyframe interval, threads, scaler and
    // colour tags.
    // clang-format off
    const std::vector<std::string> reference = {
        "ffmpeg", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1920x1080",
        "-r", std::to_string(kRate), "-stream_loop", std::to_string(loops), "-i", input.raw.string(),
        "-sws_flags", "bilinear", "-c:v", "libx264", "-preset", "fast",
        "-b:v", std::to_string(kBitRate), "-g", std::to_string(2 * kRate),
        "-threads", std::to_string(n), "-pix_fmt", "yuv420p",
        "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
        (workDir() / "theirs.mp4").string()};
    // clang-format on
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        MovieWriter::Options options;
        options.destination = out;
        options.container = MovieContainer::mpeg4;
        options.video = VideoSettings{VideoCodec::h264, kWidth, kHeight,          kRate, kBitRate,
                                      2 * kRate,        true,   ColorTags::bt709, n};
        MovieWriter writer(options);
        for (int i = 0; i < kEncodeFrames; ++i)
            writer.appendVideo(input.frames[std::size_t(i) % input.frames.size()].view(),
                               double(i) / kRate);
        if (writer.finish() != MovieWriter::Status::completed) {
            state.SkipWithError(writer.errorMessage().c_str());
            return;
        }
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        theirs += secondsOf(reference);
    }
    double ourFps = kEncodeFrames * double(state.iterations()) / ours;
    double theirFps = kEncodeFrames * double(state.iterations()) / theirs;
    state.counters["fps"] = ourFps;
    state.counters["ffmpeg_fps"] = theirFps;
    state.counters["ratio"] = theirs > 0 ? ourFps / theirFps : 0;
}
BENCHMARK(BM_EncodeBgraToH264)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace
