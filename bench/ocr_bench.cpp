// Text recognition of a 1080p frame against the `tesseract` command on the same picture, in the
// same run (aim ≤ 1.1). Ours includes the grey conversion and the 2× enlargement; the command
// reads the PNG itself. The command runs twice: as installed (OpenMP teams on every core) and
// with one OpenMP thread, as ours runs.

#include "platform/media/picture.h"
#include "platform/recognition/text_recognition.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmo {
namespace {

namespace fs = std::filesystem;

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of three runs.
double median3(const std::function<void()>& work) {
    std::vector<double> t{seconds(work), seconds(work), seconds(work)};
    std::sort(t.begin(), t.end());
    return t[1];
}

// A 1080p frame with a few lines of text on a light window over a darker backdrop.
fs::path makeFrame() {
    const fs::path png = fs::temp_directory_path() / "velmo-ocr-bench.png";
    const std::string command =
        "convert -size 1920x1080 xc:'#2d4f6e' -fill white -draw 'rectangle 160,120 1760,960' "
        "-font DejaVu-Sans -fill '#202020' -pointsize 40 "
        "-annotate +240+260 'Quarterly report: revenue grew 12 percent' "
        "-annotate +240+340 'Open the settings and choose a folder' "
        "-annotate +240+420 'The export finished in 42 seconds' "
        "-pointsize 28 -annotate +240+520 'File  Edit  View  Window  Help' "
        "-annotate +240+580 'Saved to the pictures folder on this computer' '" +
        png.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    return png;
}

void BM_RecognizeFrame(benchmark::State& state) {
    const fs::path png = makeFrame();
    if (png.empty()) {
        state.SkipWithError("convert (imagemagick) failed");
        return;
    }
    const ImageBuffer frame = loadPicture(png);
    std::size_t lines = 0;
    const std::string tess = "tesseract '" + png.string() + "' - >/dev/null 2>&1";
    const std::string one = "OMP_THREAD_LIMIT=1 " + tess;
    for (auto _ : state) {
        const double ours = median3([&] { lines = recognizeTextLines(frame.view()).size(); });
        const double command = median3([&] { (void)std::system(tess.c_str()); });
        const double single = median3([&] { (void)std::system(one.c_str()); });
        state.SetIterationTime(ours);
        state.counters["ratio"] = ours / command;
        state.counters["ratio_1thread"] = ours / single;
        std::printf("text recognition of a 1080p frame (%zu lines): ours %.2f s, tesseract %.2f s "
                    "(ratio %.2f), tesseract with one OpenMP thread %.2f s (ratio %.2f); aim 1.1 "
                    "or less\n",
                    lines, ours, command, ours / command, single, ours / single);
    }
    fs::remove(png);
}
BENCHMARK(BM_RecognizeFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace velmo
