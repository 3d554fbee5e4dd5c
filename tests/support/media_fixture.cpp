/*
 * Makes test pictures, sound and movies with known content, damages or converts them, and measures
 * what comes back. patternFrame() draws a number into the picture and readFrameNumber() reads it
 * out again, so a test can tell which frame it got after encoding. writePatternMovie() feeds those
 * frames and tone() to MovieWriter in step. The remaining helpers run outside programs, mostly
 * ffmpeg, or read the sound through AudioReader.
 */
#include "support/media_fixture.h"

#include "platform/sound/audio_reader.h"
#include "support/child_process.h"
#include "support/quiet_process.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace velmo::test {
namespace {

// Writer and reader share this width. Twelve bits tell 0 to 4095 apart; frame 4096 would show as 0
// again.
constexpr int kBits = 12;

} // namespace

ImageBuffer patternFrame(int width, int height, int number, std::uint8_t alpha) {
    return ImageBuffer::make(width, height, [&](std::uint8_t* data, int stride) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = data + std::ptrdiff_t(y) * stride;
            for (int x = 0; x < width; ++x) {
                std::uint8_t b = 0, g = 0, r = 0;
                if (y < height / 2) {
                    // Splits the width into twelve blocks even when it doesn't divide evenly. At
                    // 320 pixels, x = 26 gives 312 / 320 = 0 and x = 27 gives 324 / 320 = 1, so
                    // block 0 is 27 pixels wide.
                    int bit = x * kBits / width;
                    std::uint8_t v = (number >> bit) & 1 ? 255 : 0;
                    b = g = r = v;
                } else if (x < width / 2) {
                    r = 220;
                } else {
                    g = 220;
                }
                // Premultiplied.
                row[4 * x + 0] = std::uint8_t(b * alpha / 255);
                row[4 * x + 1] = std::uint8_t(g * alpha / 255);
                row[4 * x + 2] = std::uint8_t(r * alpha / 255);
                row[4 * x + 3] = alpha;
            }
        }
    });
}

// Samples one pixel at the middle of each block, halfway down the top half, as far as possible
// from edges that compression and scaling blur.
int readFrameNumber(const ImageBuffer& image) {
    if (image.isNull()) return -1;
    int number = 0;
    int y = image.height() / 4;
    for (int bit = 0; bit < kBits; ++bit) {
        // The centre of the block, in whole numbers: at 320 pixels bit 0 is read at 320 / 24 = 13
        // and bit 1 at 960 / 24 = 40.
        int x = (2 * bit + 1) * image.width() / (2 * kBits);
        const std::uint8_t* p = image.view().row(y) + 4 * x;
        // Above 160 counts as white and up to 90 as black. A level between them, such as 128,
        // makes the whole frame unreadable, so a blend of two frames isn't taken for a wrong
        // number.
        int level = (p[0] + p[1] + p[2]) / 3;
        if (level > 160)
            number |= 1 << bit;
        else if (level > 90)
            return -1;
    }
    return number;
}

// The rectangle must lie inside the picture and must not be empty: nothing is clipped, and the sum
// is divided by w * h.
std::array<double, 4> meanColour(const ImageBuffer& image, int x, int y, int w, int h) {
    std::array<double, 4> sum{};
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            for (int c = 0; c < 4; ++c)
                sum[std::size_t(c)] += image.view().row(j)[4 * i + c];
    for (auto& s : sum)
        s /= double(w) * h;
    return sum;
}

std::vector<float> tone(int sampleRate, int channels, std::int64_t first, int frames,
                        double frequency, float level) {
    std::vector<float> out(std::size_t(frames) * std::size_t(channels));
    for (int i = 0; i < frames; ++i) {
        // The phase comes from the absolute position first + i, so pieces made one after another
        // join without a click.
        float v = level * float(std::sin(2 * M_PI * frequency * double(first + i) / sampleRate));
        for (int c = 0; c < channels; ++c)
            out[std::size_t(i) * std::size_t(channels) + std::size_t(c)] = v;
    }
    return out;
}

void writePatternMovie(const std::filesystem::path& path, const MovieSpec& spec) {
    MovieWriter::Options options;
    options.destination = path;
    options.container = spec.container;
    if (spec.withVideo) options.video = spec.video;
    options.audio.assign(std::size_t(spec.audioTracks), AudioTrackSettings{});
    options.fragmented = spec.fragmented;
    MovieWriter writer(options);
    const double rate = spec.video.frameRate;
    // Sound frames per picture: 1600 at 30 pictures a second. Other rates are rounded, 48000 /
    // 29.97 to 1602, and the sound's times below count in the same rounded steps, so it has no
    // gaps.
    const int perFrame = int(std::lround(48000 / rate));
    for (int i = 0; i < spec.frames; ++i) {
        // A negative pictureFrames never stops the picture. Otherwise it ends at that count while
        // the sound goes on to spec.frames.
        if (spec.withVideo && (spec.pictureFrames < 0 || i < spec.pictureFrames)) {
            ImageBuffer frame = patternFrame(spec.video.width, spec.video.height, i);
            if (!writer.appendVideo(frame.view(), i / rate))
                throw std::runtime_error("frame " + std::to_string(i) + " was not taken");
        }
        for (int t = 0; t < spec.audioTracks; ++t) {
            // Each track has its own pitch, 440 Hz for the first and 880 Hz for the second, so
            // mixed-up tracks can be told apart.
            auto samples = tone(48000, 2, std::int64_t(i) * perFrame, perFrame, 440.0 * (t + 1));
            if (!writer.appendAudio(t, samples.data(), perFrame, double(i) * perFrame / 48000))
                throw std::runtime_error("sound was not taken");
        }
    }
    // Only a completed finish counts, as a movie that was not closed properly would mislead the
    // test reading it.
    if (writer.finish() != MovieWriter::Status::completed)
        throw std::runtime_error("writing failed: " + writer.errorMessage());
}

int runProgram(const std::vector<std::string>& argv) {
    return runQuiet(argv);
}

void overwriteWithNoise(const std::filesystem::path& file, double from, double to) {
    const auto size = double(std::filesystem::file_size(file));
    // For a file of 1000 bytes, 0.25 and 0.5 give bytes 250 to 499; the end is not included.
    const auto start = std::uintmax_t(size * from), end = std::uintmax_t(size * to);
    // Opening for reading as well as writing keeps the existing content; writing alone would empty
    // the file.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff(start));
    std::mt19937 noise(73);
    for (std::uintmax_t at = start; at < end; ++at)
        out.put(char(noise() & 0xff));
    if (!out) throw std::runtime_error("couldn't damage " + file.string());
}

void cutOff(const std::filesystem::path& file, double keep) {
    std::filesystem::resize_file(file,
                                 std::uintmax_t(double(std::filesystem::file_size(file)) * keep));
}

std::string decodeErrors(const std::filesystem::path& movie) {
    auto result = runCapturing(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", movie.string(), "-f", "null", "-"});
    // The prefix keeps a failed run from looking like a clean decode, even when ffmpeg printed
    // nothing.
    return result.status == 0 ? result.output : "ffmpeg failed: " + result.output;
}

bool haveProgram(const std::string& name) {
    // Works for programs that accept "-version" and then exit with 0, as ffmpeg does.
    return runProgram({name, "-version"}) == 0;
}

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n;
        // Reads until the command closes its output. The exit status is dropped, so a failed
        // command shows only in what it printed.
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

double loudness(const std::filesystem::path& file, double start, double length) {
    AudioReader::Options o;
    o.start = start;
    o.length = length;
    AudioReader reader(file, o);
    double sum = 0;
    std::int64_t n = 0;
    while (auto chunk = reader.read()) {
        // Samples of all channels go into one sum. A sine of level 0.5 comes to about 0.354, and a
        // range with no sound gives 0.
        for (float s : chunk->floats)
            sum += double(s) * s;
        n += std::int64_t(chunk->floats.size());
    }
    return n ? std::sqrt(sum / double(n)) : 0;
}

bool writeRotatedCopy(const std::filesystem::path& from, const std::filesystem::path& to,
                      int degrees) {
    // The streams are copied without encoding again, so the stored pixels stay as they were and
    // only the rotation tag differs.
    return runProgram({"ffmpeg", "-y", "-i", from.string(), "-c", "copy", "-metadata:s:v:0",
                       "rotate=" + std::to_string(degrees), to.string()}) == 0;
}

bool writeToneFile(const std::filesystem::path& path, double seconds) {
    std::filesystem::create_directories(path.parent_path());
    return runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=" + std::to_string(seconds), path.string()}) ==
           0;
}

} // namespace velmo::test
