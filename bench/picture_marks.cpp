// Reads the pictures of a test video as a recording caught them (raw RGB frames on stdin, cropped
// to the video) and prints, for each, the number of the video's picture it shows and its SSIM
// against that picture as the video made it (raw RGB frames of the video from picture 0 on, read
// from the file named by the third argument, usually a pipe). Each picture of the video carries
// its number in a row of black and white boxes across its top, the bits and then their
// complement, so that a misread box is found out (see bench/capture_changes.sh).
// Usage: picture_marks <width> <height> <reference>; prints "<number> <ssim>" a line, or
// "- -" for a picture whose marks cannot be read.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kBits = 12;
constexpr int kBoxWidth = 40;
constexpr int kBoxHeight = 16;

bool readFrame(std::FILE* in, std::vector<std::uint8_t>& rgb) {
    return std::fread(rgb.data(), 1, rgb.size(), in) == rgb.size();
}

// One luma formula for every source, so colour conversions count only as far as they differ.
std::vector<float> luma(const std::vector<std::uint8_t>& rgb) {
    std::vector<float> y(rgb.size() / 3);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = 0.299f * rgb[3 * i] + 0.587f * rgb[3 * i + 1] + 0.114f * rgb[3 * i + 2];
    return y;
}

// The number in the marks; -1 when a box is neither clearly black nor clearly white, or a bit
// and its complement agree.
int number(const std::vector<float>& y, int width) {
    auto box = [&](int i) {
        float v = y[std::size_t(kBoxHeight / 2) * std::size_t(width) +
                    std::size_t(i * kBoxWidth + kBoxWidth / 2)];
        return v > 160 ? 1 : v < 96 ? 0 : -1;
    };
    int n = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        int b = box(bit), complement = box(kBits + bit);
        if (b < 0 || complement < 0 || b == complement) return -1;
        n |= b << bit;
    }
    return n;
}

// Mean SSIM of 8 × 8 windows every 4 pixels, below the marks.
double ssim(const std::vector<float>& a, const std::vector<float>& b, int width, int height) {
    constexpr double c1 = 6.5025, c2 = 58.5225; // (0.01 × 255)², (0.03 × 255)²
    double sum = 0;
    long windows = 0;
    for (int y0 = kBoxHeight; y0 + 8 <= height; y0 += 4)
        for (int x0 = 0; x0 + 8 <= width; x0 += 4) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int y = y0; y < y0 + 8; ++y)
                for (int x = x0; x < x0 + 8; ++x) {
                    double va = a[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                    double vb = b[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                    sa += va;
                    sb += vb;
                    saa += va * va;
                    sbb += vb * vb;
                    sab += va * vb;
                }
            double ma = sa / 64, mb = sb / 64;
            double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
            sum +=
                (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    return windows ? sum / double(windows) : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: picture_marks <width> <height> <reference>\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    if (width < 2 * kBits * kBoxWidth || height <= kBoxHeight + 8) {
        std::fprintf(stderr, "picture_marks: the pictures are too small for the marks\n");
        return 2;
    }
    std::FILE* reference = std::fopen(argv[3], "rb");
    if (!reference) {
        std::fprintf(stderr, "picture_marks: can't read %s\n", argv[3]);
        return 1;
    }
    std::vector<std::uint8_t> frame(std::size_t(width) * std::size_t(height) * 3), ref(frame);
    std::vector<float> refLuma;
    int refNumber = -1;
    while (readFrame(stdin, frame)) {
        auto y = luma(frame);
        int n = number(y, width);
        // The reference moves on only: a picture older than one compared before has no SSIM.
        while (n > refNumber && readFrame(reference, ref)) {
            ++refNumber;
            if (refNumber == n) refLuma = luma(ref);
        }
        if (n < 0)
            std::printf("- -\n");
        else if (n == refNumber && !refLuma.empty())
            std::printf("%d %.5f\n", n, ssim(y, refLuma, width, height));
        else
            std::printf("%d -\n", n);
    }
    std::fclose(reference);
    return 0;
}
