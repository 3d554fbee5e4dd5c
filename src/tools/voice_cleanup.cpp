#include "tools/voice_cleanup.h"

#include "model/cancelled.h"
#include "model/project.h"
#include "model/string_table.h"
#include "model/velmo_error.h"
#include "platform/files/scratch_folder.h"
#include "platform/media/movie_writer.h"
#include "platform/sound/audio_filter.h"
#include "platform/sound/audio_reader.h"
#include "tools/audio_tools.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <unistd.h>

namespace velmo {

namespace fs = std::filesystem;

namespace {

constexpr float kSpeechRms = 0.0056f;
constexpr float kKnee = 0.89f;
constexpr int kChunk = 8192;
constexpr const char* kFilterFailed = textKey("Voice cleanup failed while processing the audio.");

[[noreturn]] void failTemporary(int error) {
    if (error == ENOSPC)
        throw VelmoError("There isn't enough free space in the temporary folder to clean up the "
                         "voice.");
    throw VelmoError("Couldn't process the audio.");
}

// The voice as raw interleaved floats in a private scratch file, gone whatever happens. The
// noise-removal pass rewrites it in place: its output never runs ahead of its input.
class Scratch {
public:
    explicit Scratch(int channels) : channels_(channels) {
        const int fd = scratch::openFile();
        if (fd < 0) failTemporary(errno);
        file_ = ::fdopen(fd, "w+b");
        if (!file_) {
            const int error = errno;
            ::close(fd);
            failTemporary(error);
        }
    }
    ~Scratch() { std::fclose(file_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    void write(std::int64_t frame, const float* data, std::int64_t frames) {
        seek(frame);
        const std::size_t n = std::size_t(frames) * channels_;
        if (std::fwrite(data, sizeof(float), n, file_) != n) failTemporary(errno);
    }
    // Reads up to `frames` frames at `frame`; the number read.
    std::int64_t read(std::int64_t frame, float* data, std::int64_t frames) {
        seek(frame);
        return std::int64_t(
                   std::fread(data, sizeof(float), std::size_t(frames) * channels_, file_)) /
               channels_;
    }

private:
    void seek(std::int64_t frame) {
        // Switching between reading and writing needs a seek in between.
        if (fseeko(file_, off_t(frame) * channels_ * off_t(sizeof(float)), SEEK_SET) != 0)
            failTemporary(errno);
    }

    std::FILE* file_ = nullptr;
    int channels_;
};

// The level of the quietest blocks: the 10th percentile of 50 ms block levels, in dBFS, kept as
// a histogram so memory stays flat however long the voice is.
class NoiseFloor {
public:
    NoiseFloor(int sampleRate, int channels) : blocks_(sampleRate / 20, channels) {}

    void add(const float* interleaved, std::int64_t frames) {
        blocks_.add(interleaved, frames, [&](float rms) {
            const double db = rms > 0 ? 20 * std::log10(double(rms)) : kLowest;
            ++bins_[std::size_t(std::clamp(int((db - kLowest) * 2), 0, kBins - 1))];
            ++count_;
        });
    }
    double level() const {
        if (count_ == 0) return kLowest;
        std::int64_t seen = 0;
        for (int b = 0; b < kBins; ++b) {
            seen += bins_[std::size_t(b)];
            if (seen * 10 >= count_) return kLowest + b / 2.0;
        }
        return 0;
    }

private:
    static constexpr double kLowest = -120;
    static constexpr int kBins = 240; // half-decibel steps up to 0 dBFS
    VoiceCleanup::BlockRms blocks_;
    std::int64_t count_ = 0;
    std::array<std::int64_t, kBins> bins_{};
};

// How many frames the chain holds back: an impulse after silence comes out that much later.
std::int64_t measureDelay(const std::string& chain, int sampleRate, int channels) {
    AudioFilter filter(chain, sampleRate, channels);
    const std::int64_t lead = sampleRate / 4, tail = sampleRate;
    std::vector<float> in(std::size_t(lead + tail) * channels, 0.0f), out;
    for (int c = 0; c < channels; ++c)
        in[std::size_t(lead) * channels + c] = 0.5f;
    for (std::int64_t at = 0; at < lead + tail; at += 1024) {
        const auto n = int(std::min<std::int64_t>(1024, lead + tail - at));
        if (!filter.push(in.data() + std::size_t(at) * channels, n, out))
            throw VelmoError(kFilterFailed);
    }
    if (!filter.finish(out)) throw VelmoError(kFilterFailed);
    std::int64_t peak = lead;
    float loudest = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (std::fabs(out[i]) > loudest) {
            loudest = std::fabs(out[i]);
            peak = std::int64_t(i) / channels;
        }
    return std::clamp<std::int64_t>(peak - lead, 0, tail - 1);
}

} // namespace

VoiceCleanup::SpeechLevel::SpeechLevel(double sampleRate, int channels)
    : blocks_(std::int64_t(sampleRate * 0.05), channels) {}

void VoiceCleanup::SpeechLevel::add(const float* interleaved, std::int64_t frames) {
    blocks_.add(interleaved, frames, [&](float rms) {
        if (rms > kSpeechRms) {
            speechSum_ += double(rms) * double(rms);
            ++speechBlocks_;
        }
    });
}

float VoiceCleanup::SpeechLevel::gain() const {
    if (speechBlocks_ == 0) return 1;
    const float level = std::sqrt(float(speechSum_ / double(speechBlocks_)));
    return std::min(std::max(0.1f / level, 0.1f), 10.0f);
}

float VoiceCleanup::speechGain(const std::vector<std::vector<float>>& channels, double sampleRate) {
    if (channels.empty()) return 1;
    const std::size_t frames = channels[0].size();
    SpeechLevel level(sampleRate, int(channels.size()));
    std::vector<float> interleaved(channels.size());
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels.size(); ++c)
            interleaved[c] = i < channels[c].size() ? channels[c][i] : 0.0f;
        level.add(interleaved.data(), 1);
    }
    return level.gain();
}

float VoiceCleanup::limit(float y) {
    const float a = std::fabs(y);
    if (a <= kKnee) return y;
    const float k = 1.0f - kKnee;
    // In 32-bit floats the curve rounds to exactly 1 from about 1.9 on; full scale stays out of
    // reach.
    constexpr float kBelowOne = 0.99999994f;
    return std::copysign(std::min(kKnee + k * std::tanh((a - kKnee) / k), kBelowOne), y);
}

std::string VoiceCleanup::filterChain(double noiseFloor) {
    // afftdn's floor sits about 10 dB above the broadband level of the noise it removes.
    const double floor = std::clamp(noiseFloor + 10, -80.0, -20.0);
    return fmt::format("highpass=f=90,afftdn=nf={:.1f}:nr=36:rf=-80,"
                       "acompressor=threshold=0.0501:ratio=3:attack=4:release=150:makeup=1",
                       floor);
}

VoiceCleanup::Report VoiceCleanup::process(const FolderHandle& folder, const Recording& recording,
                                           const Progress& progress, const Flag* cancelled) {
    const auto started = std::chrono::steady_clock::now();
    auto report = [&](double f) {
        if (progress) progress(f);
    };
    const VoiceTrack voice = AudioTools::voiceTrack(folder, recording);
    const int rate = voice.sampleRate, channels = voice.channels;
    throwIfCancelled(cancelled);

    // 1. Decode the voice into the scratch file and measure the noise in its quietest blocks.
    Scratch scratch(channels);
    const std::unique_ptr<AudioReader> reader =
        AudioTools::voiceReader(voice, {rate, channels, SampleType::float32}, kChunk);
    NoiseFloor noise(rate, channels);
    const double expected = std::max(voice.duration * rate, 1.0);
    std::int64_t frames = 0;
    while (true) {
        throwIfCancelled(cancelled);
        const std::optional<AudioChunk> chunk = reader->read();
        if (!chunk) break;
        scratch.write(frames, chunk->floats.data(), chunk->frames);
        noise.add(chunk->floats.data(), chunk->frames);
        frames += chunk->frames;
        report(std::min(0.25 * double(frames) / expected, 0.25));
    }
    if (frames == 0) throw VelmoError("The audio was empty after cleanup.");

    // 2. Remove the noise and compress, in place, dropping the chain's delay so the result
    // starts at the same instant and keeps every frame; measure the speech level on the way.
    const std::string chain = filterChain(noise.level());
    const std::int64_t skip = measureDelay(chain, rate, channels);
    AudioFilter filter(chain, rate, channels);
    SpeechLevel level(rate, channels);
    std::vector<float> in(std::size_t(kChunk) * channels), out;
    std::int64_t readAt = 0, written = 0, dropped = 0;
    auto keep = [&] {
        std::size_t from = 0;
        const std::size_t available = out.size() / channels;
        if (dropped < skip) {
            const auto d = std::size_t(std::min<std::int64_t>(skip - dropped, available));
            dropped += std::int64_t(d);
            from = d;
        }
        auto n = std::int64_t(available - from);
        n = std::min(n, frames - written);
        if (n > 0) {
            const float* p = out.data() + from * channels;
            scratch.write(written, p, n);
            level.add(p, n);
            written += n;
        }
        out.clear(); // whatever lies beyond the voice's length is the chain's tail
    };
    while (readAt < frames) {
        throwIfCancelled(cancelled);
        const std::int64_t n =
            scratch.read(readAt, in.data(), std::min<std::int64_t>(kChunk, frames - readAt));
        if (n <= 0) throw VelmoError("Couldn't process the audio.");
        if (!filter.push(in.data(), int(n), out)) throw VelmoError(kFilterFailed);
        readAt += n;
        keep();
        report(0.25 + 0.6 * double(readAt) / double(frames));
    }
    // Silence pushes the held-back end out of the chain.
    std::fill(in.begin(), in.end(), 0.0f);
    for (std::int64_t pad = skip + kChunk; pad > 0 && written < frames; pad -= kChunk) {
        if (!filter.push(in.data(), kChunk, out)) throw VelmoError(kFilterFailed);
        keep();
    }
    if (!filter.finish(out)) throw VelmoError(kFilterFailed);
    keep();
    if (written < frames) {
        // The chain gave back less than it took: the rest is silence.
        std::fill(in.begin(), in.end(), 0.0f);
        while (written < frames) {
            const std::int64_t n = std::min<std::int64_t>(kChunk, frames - written);
            scratch.write(written, in.data(), n);
            written += n;
        }
    }
    throwIfCancelled(cancelled);

    // 3. Level and limit into voice-clean.m4a, through a hidden file moved into place at the end.
    const float gain = level.gain();
    MovieWriter::Options writerOptions;
    writerOptions.destination = folder.path() / "voice-clean.m4a";
    writerOptions.folder = folder;
    writerOptions.container = MovieContainer::mpeg4;
    writerOptions.audio = {AudioTrackSettings{rate, channels, 64000 * channels}};
    writerOptions.temporaryPrefix = ".velmo-";
    MovieWriter writer(writerOptions);
    for (std::int64_t at = 0; at < frames;) {
        throwIfCancelled(cancelled); // the writer goes with its hidden file
        const std::int64_t n =
            scratch.read(at, in.data(), std::min<std::int64_t>(kChunk, frames - at));
        if (n <= 0) {
            writer.cancel();
            throw VelmoError("Couldn't process the audio.");
        }
        for (std::size_t i = 0; i < std::size_t(n) * channels; ++i)
            in[i] = limit(in[i] * gain);
        if (!writer.appendAudio(0, in.data(), int(n), double(at) / rate)) break;
        at += n;
    }
    if (writer.finish() != MovieWriter::Status::completed) throw VelmoError(writer.errorMessage());
    report(1);

    Report result;
    result.duration = double(frames) / rate;
    result.elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.gain = 20 * std::log10(double(gain));
    return result;
}

VoiceCleanup::Report VoiceCleanup::process(const Project& project, const Progress& progress,
                                           const Flag* cancelled) {
    return process(project.folderHandle(), project.recording, progress, cancelled);
}

} // namespace velmo
