#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmo {

// Whole audio held as planar float, one vector per channel, all of equal length.
struct AudioData {
    int sampleRate = 48000;
    std::vector<std::vector<float>> channels;

    std::int64_t frames() const { return channels.empty() ? 0 : std::int64_t(channels[0].size()); }
    double duration() const { return sampleRate > 0 ? double(frames()) / sampleRate : 0; }
};

enum class AudioFileType {
    pcmFloat, // 32-bit float WAV
    aacM4a,   // MPEG-4 audio with AAC
};

// Reads the first audio track (or all of them, mixed, when `mixAllTracks`) of a local file at
// its own sample rate and channel count, exactly as many frames as the file holds. Throws
// VelmoError for unreadable, damaged or audio-less files and above `maxSeconds`. Any thread.
AudioData readAudioFile(const std::filesystem::path& path, bool mixAllTracks = false,
                        double maxSeconds = 6 * 3600.0);

// Writes `audio` to `path` (through a temporary file beside it, moved into place when complete),
// so that reading it back gives exactly audio.frames() frames. `bitRate` applies to AAC only.
// Throws VelmoError. Any thread.
void writeAudioFile(const std::filesystem::path& path, const AudioData& audio, AudioFileType type,
                    int bitRate = 192000);

} // namespace velmo
