// Text recognition with Tesseract: the picture goes in as grey, enlarged twice when it is small
// (screen text is far below the size Tesseract reads best), and comes out line by line.

#include "platform/process/log.h"
#include "platform/recognition/text_recognition.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <omp.h>
#include <string_view>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace velmo {

namespace {

constexpr int kUpscaleShortSide = 1440; // at or below: read at twice the size
constexpr int kScreenPpi = 96;

struct Grey {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
};

// Premultiplied BGRA to grey (Rec. 601 weights); transparency reads as black, as it shows.
Grey toGrey(const BgraView& image) {
    Grey g{std::vector<std::uint8_t>(std::size_t(image.width) * std::size_t(image.height)),
           image.width, image.height};
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        std::uint8_t* out = g.pixels.data() + std::size_t(y) * std::size_t(image.width);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = row + 4 * x;
            out[x] = std::uint8_t((114 * p[0] + 587 * p[1] + 299 * p[2] + 500) / 1000);
        }
    }
    return g;
}

// Twice the size, bilinear, with pixel centres kept aligned.
Grey doubled(const Grey& in) {
    Grey out{std::vector<std::uint8_t>(std::size_t(in.width) * std::size_t(in.height) * 4),
             in.width * 2, in.height * 2};
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, in.width - 1);
        y = std::clamp(y, 0, in.height - 1);
        return int(in.pixels[std::size_t(y) * std::size_t(in.width) + std::size_t(x)]);
    };
    for (int y = 0; y < out.height; ++y) {
        // The output centre lies a quarter step from a source centre: weights 1/4 and 3/4.
        const int ya = y % 2 == 0 ? y / 2 - 1 : y / 2; // the source row above the centre
        const int wa = y % 2 == 0 ? 1 : 3;             // its weight in quarters
        std::uint8_t* row = out.pixels.data() + std::size_t(y) * std::size_t(out.width);
        for (int x = 0; x < out.width; ++x) {
            const int xa = x % 2 == 0 ? x / 2 - 1 : x / 2;
            const int wl = x % 2 == 0 ? 1 : 3;
            const int top = at(xa, ya) * wl + at(xa + 1, ya) * (4 - wl);
            const int bottom = at(xa, ya + 1) * wl + at(xa + 1, ya + 1) * (4 - wl);
            row[x] = std::uint8_t((top * wa + bottom * (4 - wa) + 8) / 16);
        }
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

} // namespace

std::vector<std::string> recognizeTextLines(const BgraView& image,
                                            const TextRecognitionOptions& options) {
    if (image.empty()) return {};
    // Tesseract's OpenMP teams make it many times slower as soon as the machine is busy (one
    // thread reads a frame in about a second); nothing else here uses OpenMP. These settings
    // belong to the calling thread, and recognition runs on whichever worker is free: set them
    // on every call.
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
    tesseract::TessBaseAPI api;
    // Tesseract's own complaints (a missing file, a low resolution) go nowhere; ours is logged.
    const std::vector<std::string> names{"debug_file"};
    const std::vector<std::string> values{"/dev/null"};
    const std::string folder = options.dataFolder.string();
    if (api.Init(folder.empty() ? nullptr : folder.c_str(), options.language.c_str(),
                 tesseract::OEM_DEFAULT, nullptr, 0, &names, &values, false) != 0) {
        syslog::error("ocr", "Text recognition needs the language data of the package "
                             "tesseract-ocr-" +
                                 options.language + ".");
        return {};
    }
    Grey grey = toGrey(image);
    int ppi = kScreenPpi;
    if (std::min(grey.width, grey.height) <= kUpscaleShortSide) {
        grey = doubled(grey);
        ppi *= 2;
    }
    api.SetImage(grey.pixels.data(), grey.width, grey.height, 1, grey.width);
    api.SetSourceResolution(ppi);
    if (api.Recognize(nullptr) != 0) return {};

    std::vector<std::string> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return lines;
    do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!text) continue;
        const std::string_view line = trimmed(text.get());
        if (!line.empty()) lines.emplace_back(line);
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

} // namespace velmo
