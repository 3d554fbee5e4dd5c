#pragma once

#include "platform/media/image_buffer.h"
#include "platform/media/movie_writer.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace velmo::test {

// Frames that carry their own number: the top half holds 12 black or white blocks (bit i of the
// number, lowest bit on the left), the bottom half is red on the left and green on the right, so
// turned or mirrored pictures are told apart.
ImageBuffer patternFrame(int width, int height, int number, std::uint8_t alpha = 255);
// The number a decoded pattern frame shows, or -1 when the blocks are unreadable.
int readFrameNumber(const ImageBuffer& image);
// The mean B, G, R and A of a rectangle, to check colours with a tolerance.
std::array<double, 4> meanColour(const ImageBuffer& image, int x, int y, int w, int h);

// A sine tone, interleaved, starting at sample frame `first`.
std::vector<float> tone(int sampleRate, int channels, std::int64_t first, int frames,
                        double frequency = 440, float level = 0.5f);

struct MovieSpec {
    VideoSettings video{VideoCodec::h264, 320, 240, 30, 0, 0, true, ColorTags::bt709, 2};
    MovieContainer container = MovieContainer::quickTime;
    int frames = 90;
    int pictureFrames = -1; // fewer frames of picture than of sound; -1: all `frames`
    bool withVideo = true;
    int audioTracks = 1; // tone tracks at 48 kHz stereo
    bool fragmented = false;
};
// Writes frames 0…n−1 at n / rate seconds with our own writer, plus the tone. Throws on failure.
void writePatternMovie(const std::filesystem::path& path, const MovieSpec& spec = {});

// Runs a program with arguments (no shell), its output discarded; the exit status, or -1 when it
// could not be started.
int runProgram(const std::vector<std::string>& argv);
bool haveProgram(const std::string& name);
// What a shell command writes to standard output (tests quote their own paths).
std::string commandOutput(const std::string& command);

// Damage as a disk fault or an interrupted copy leaves it: the bytes between the fractions `from`
// and `to` of the file's size overwritten with noise (the same noise every run), or everything
// past the fraction `keep` cut off.
void overwriteWithNoise(const std::filesystem::path& file, double from, double to);
void cutOff(const std::filesystem::path& file, double keep);

// What the ffmpeg command reports while decoding the whole movie; empty when it decodes cleanly.
std::string decodeErrors(const std::filesystem::path& movie);

// Root mean square of the sound of a file's audio tracks over [start, start + length).
double loudness(const std::filesystem::path& file, double start, double length);

// Copies a movie with the ffmpeg command, marking its picture to be shown turned clockwise by
// `degrees` (as phones store portrait movies). False when that fails.
bool writeRotatedCopy(const std::filesystem::path& from, const std::filesystem::path& to,
                      int degrees);

// Writes a 440 Hz sine tone of `seconds` with the ffmpeg command, in the format the file's
// extension names, creating its folder. False when that fails.
bool writeToneFile(const std::filesystem::path& path, double seconds);

} // namespace velmo::test
