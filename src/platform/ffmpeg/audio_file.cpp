/*
 * Loads a sound file into one float vector per channel, and writes such data as float WAV or as
 * AAC in an MPEG-4 file. Reading takes the rate and channel count from the first audio track and
 * splits the reader's interleaved chunks. Writing goes through checkShape() first, because both
 * writers index every channel by a common frame count. WAV is built whole in memory, while AAC is
 * passed on in chunks. Failures found here are thrown as VelmoError.
 */
#include "platform/sound/audio_file.h"

#include "model/velmo_error.h"
#include "model/whole_file.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_writer.h"
#include "platform/sound/audio_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmo {

using ffmpeg::quotedName;
namespace {

void checkShape(const std::filesystem::path& path, const AudioData& audio) {
    // channels[0] is read only inside the lambda, which isn't called for an empty list, so testing
    // for emptiness afterwards is enough.
    bool even = std::all_of(audio.channels.begin(), audio.channels.end(),
                            [&](const auto& c) { return c.size() == audio.channels[0].size(); });
    if (audio.channels.empty() || audio.channels.size() > 8 || !even || audio.sampleRate < 8000 ||
        audio.sampleRate > 192000)
        throw VelmoError("The sound for %1 can't be written in this format.", {quotedName(path)});
}

void append(std::string& out, const void* data, std::size_t n) {
    out.append(static_cast<const char*>(data), n);
}

// Low byte first whatever the host's order: 18 in 4 bytes comes out as 12 00 00 00 in hex.
void appendLE(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

// 32-bit float WAV, written in one piece.
void writeWav(const std::filesystem::path& path, const AudioData& audio) {
    const std::uint64_t channels = audio.channels.size();
    const std::uint64_t dataBytes = std::uint64_t(audio.frames()) * channels * 4;
    // The size fields have 32 bits. The margin of 64 covers the 50 bytes that the RIFF size adds
    // to the data.
    if (dataBytes > 0xFFFFFFFFull - 64)
        throw VelmoError("The sound is too long to write as %1.", {quotedName(path)});
    std::string out;
    out.reserve(std::size_t(dataBytes) + 64);
    append(out, "RIFF", 4);
    // Counts all that follows this field: 4 for WAVE, 26 for the fmt chunk with its 8-byte header,
    // 12 for fact and 8 for the data header. One second of stereo at 48 kHz has 384000 data bytes,
    // so 384050 is written. Adding or resizing a chunk must change this sum.
    appendLE(out, std::uint32_t(4 + 26 + 12 + 8 + dataBytes), 4);
    append(out, "WAVE", 4);
    append(out, "fmt ", 4);
    appendLE(out, 18, 4);
    appendLE(out, 3, 2); // IEEE float
    appendLE(out, std::uint32_t(channels), 2);
    appendLE(out, std::uint32_t(audio.sampleRate), 4);
    appendLE(out, std::uint32_t(audio.sampleRate * channels * 4), 4);
    appendLE(out, std::uint32_t(channels * 4), 2);
    appendLE(out, 32, 2);
    // An empty format extension; this length field completes the 18 bytes announced for the chunk.
    appendLE(out, 0, 2);
    // Float WAV needs a fact chunk with the frame count.
    append(out, "fact", 4);
    appendLE(out, 4, 4);
    appendLE(out, std::uint32_t(audio.frames()), 4);
    append(out, "data", 4);
    appendLE(out, std::uint32_t(dataBytes), 4);
    for (std::int64_t i = 0; i < audio.frames(); ++i)
        for (const auto& c : audio.channels) {
            float v = c[std::size_t(i)];
            static_assert(sizeof v == 4);
            append(out, &v, 4); // little-endian host
        }
    writeFileAtomically(path, out);
}

void writeAac(const std::filesystem::path& path, const AudioData& audio, int bitRate) {
    MovieWriter::Options options;
    options.destination = path;
    options.container = MovieContainer::mpeg4;
    options.audio = {AudioTrackSettings{audio.sampleRate, int(audio.channels.size()), bitRate}};
    options.temporaryPrefix = ".velmo-audio-";
    MovieWriter writer(options);
    const std::size_t channels = audio.channels.size();
    constexpr std::int64_t kChunk = 4096;
    std::vector<float> interleaved;
    for (std::int64_t at = 0; at < audio.frames(); at += kChunk) {
        // The last chunk may be short: 10000 frames go out as 4096, 4096 and 1808.
        std::int64_t n = std::min(kChunk, audio.frames() - at);
        interleaved.resize(std::size_t(n) * channels);
        for (std::int64_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < channels; ++c)
                interleaved[std::size_t(i) * channels + c] = audio.channels[c][std::size_t(at + i)];
        // Each chunk's time is worked out from its frame index, so rounding doesn't add up. A
        // refused chunk only ends the loop; the status from finish() decides whether the writer's
        // message is thrown.
        if (!writer.appendAudio(0, interleaved.data(), int(n), double(at) / audio.sampleRate))
            break;
    }
    if (writer.finish() != MovieWriter::Status::completed) throw VelmoError(writer.errorMessage());
}

} // namespace

AudioData readAudioFile(const std::filesystem::path& path, bool mixAllTracks, double maxSeconds) {
    MediaInfo info = probeMedia(path);
    auto tracks = info.audioTracks();
    if (tracks.empty()) throw VelmoError("The file %1 has no sound.", {quotedName(path)});
    const MediaTrack& first = *tracks.front();
    AudioReader::Options options;
    options.format = {first.sampleRate, first.channels, SampleType::float32};
    if (!mixAllTracks) options.trackIds = {first.id};
    options.chunkFrames = 16384;
    AudioReader reader(path, options);
    // Whatever the file claims, a whole-file read never holds more than 4 GB of samples.
    constexpr std::int64_t kMaxSamples = std::int64_t(1) << 30;
    // The limit is in frames, the smaller of the caller's seconds and the sample cap shared among
    // the channels: stereo stops at 536870912 frames, about 3.1 hours at 48 kHz.
    const std::int64_t limit = std::min<std::int64_t>(std::int64_t(maxSeconds * first.sampleRate),
                                                      kMaxSamples / std::max(1, first.channels));
    AudioData audio;
    audio.sampleRate = first.sampleRate;
    audio.channels.resize(std::size_t(first.channels));
    std::int64_t frames = 0;
    while (auto chunk = reader.read()) {
        // Counted from what the reader delivers and checked before copying, so the chunk that
        // crosses the limit is never stored.
        frames += chunk->frames;
        if (frames > limit)
            throw VelmoError("The sound in %1 is too long to load.", {quotedName(path)});
        for (std::int64_t i = 0; i < chunk->frames; ++i)
            for (std::size_t c = 0; c < audio.channels.size(); ++c)
                audio.channels[c].push_back(
                    chunk->floats[std::size_t(i) * audio.channels.size() + c]);
    }
    return audio;
}

void writeAudioFile(const std::filesystem::path& path, const AudioData& audio, AudioFileType type,
                    int bitRate) {
    checkShape(path, audio);
    if (type == AudioFileType::pcmFloat)
        writeWav(path, audio);
    else
        writeAac(path, audio, bitRate);
}

} // namespace velmo
