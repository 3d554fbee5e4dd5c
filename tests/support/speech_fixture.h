#pragma once

// Takes whose sound is recorded speech with known words (pocketsphinx-testdata: goforward.raw
// says "go forward ten meters", numbers.raw a run of numbers), made with the ffmpeg command.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmo::test {

// The path of a recorded speech sample (16 kHz mono 16-bit raw), or nothing when the test data
// package is missing.
std::optional<std::filesystem::path> speechSample(const std::string& name);

struct SoundTrack {
    std::optional<std::filesystem::path> speech; // raw 16 kHz sample; nothing: silence
    double delay = 0;                            // seconds of silence before the speech
    double whiteNoise = 0;                       // amplitudes of added noise
    double pinkNoise = 0;
    int channels = 1;
};

struct VoiceTakeSpec {
    std::vector<SoundTrack> tracks; // in file order
    std::optional<std::vector<std::string>> labels;
    double duration = 5;
    bool withVideo = true;
};

// Writes folder/screen.mov (a small grey picture, AAC tracks at 48 kHz) and project.json.
// Throws std::runtime_error when ffmpeg fails.
void makeVoiceTake(const std::filesystem::path& folder, const VoiceTakeSpec& spec);

// A file's audio (the given tracks mixed, all when empty) at 48 kHz in `channels` channels,
// interleaved.
std::vector<float> decodeAudio(const std::filesystem::path& file, int channels = 1,
                               std::vector<int> trackIds = {});

} // namespace velmo::test
