/*
 * Converts microphone buffers into the interleaved float layout of a track. Single channels are
 * first read out of whatever layout the buffer has, then picked, mixed or repeated to match the
 * track's channel count, and finally interleaved. Changing the sample rate is a separate step that
 * works on such interleaved output. An unreadable buffer gives an empty result rather than an
 * error.
 */
#include "capture/mic_channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmo {

int micTrackChannels(MicChannel choice, int deviceChannels) {
    return deviceChannels >= 2 && choice == MicChannel::asRecorded ? 2 : 1;
}

std::optional<std::vector<float>> channelSamples(const AudioSamples& s, int channel) {
    if (channel < 0 || channel >= s.channels || s.frames < 0) return std::nullopt;
    // Any type other than float32 is read as 16-bit integers.
    const std::size_t bytes = s.type == SampleType::float32 ? 4 : 2;
    const std::size_t n = static_cast<std::size_t>(s.frames);
    // Interleaved sound sits in plane 0, with the channel as offset and the channel count as step;
    // otherwise each channel has its own plane and a step of 1.
    std::size_t plane = s.interleaved ? 0 : static_cast<std::size_t>(channel);
    std::size_t stride = s.interleaved ? static_cast<std::size_t>(s.channels) : 1;
    std::size_t first = s.interleaved ? static_cast<std::size_t>(channel) : 0;
    if (plane >= s.planes.size()) return std::nullopt;
    const auto& data = s.planes[plane];
    // Checks the end of the last sample read: for channel 1 of 480 interleaved stereo int16
    // frames, (1 + 479 × 2 + 1) × 2 = 1920 bytes. Testing n first keeps n - 1 from wrapping around
    // at zero.
    if (n > 0 && (first + (n - 1) * stride + 1) * bytes > data.size()) return std::nullopt;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = data.data() + (first + i * stride) * bytes;
        if (s.type == SampleType::float32) {
            std::memcpy(&out[i], p, 4);
        } else {
            std::int16_t v;
            // Copied bytewise because the data need not be aligned for the sample type.
            std::memcpy(&v, p, 2);
            out[i] = static_cast<float>(v) * (1.0f / 32768.0f);
        }
    }
    return out;
}

std::vector<float> applyMicChannel(MicChannel choice, const AudioSamples& s, int trackChannels) {
    if (s.channels < 1 || trackChannels < 1 || s.frames <= 0) return {};
    const std::size_t n = static_cast<std::size_t>(s.frames);
    std::vector<std::vector<float>> source;
    if (s.channels >= 2 && choice != MicChannel::asRecorded) {
        // Mono from the chosen channel(s); a read failure keeps the sound as recorded.
        auto c0 = channelSamples(s, 0);
        auto c1 = channelSamples(s, 1);
        if (choice == MicChannel::mix && c0 && c1) {
            std::vector<float> mono(n);
            for (std::size_t i = 0; i < n; ++i)
                mono[i] = ((*c0)[i] + (*c1)[i]) * 0.5f;
            source.push_back(std::move(mono));
        } else if (choice == MicChannel::left && c0) {
            source.push_back(std::move(*c0));
        } else if (choice == MicChannel::right && c1) {
            source.push_back(std::move(*c1));
        }
    }
    // Reached for mono buffers, for sound kept as recorded, and when a channel needed by the
    // choice could not be read.
    if (source.empty()) {
        int keep = std::min(s.channels, trackChannels);
        for (int c = 0; c < keep; ++c) {
            auto ch = channelSamples(s, c);
            if (!ch) return {};
            source.push_back(std::move(*ch));
        }
        // Without this, a stereo buffer arriving for a mono track would keep only its first
        // channel.
        if (trackChannels == 1 && s.channels >= 2 && source.size() == 1) {
            // A multi-channel buffer for a mono track: mix the first two channels.
            if (auto c1 = channelSamples(s, 1))
                for (std::size_t i = 0; i < n; ++i)
                    source[0][i] = (source[0][i] + (*c1)[i]) * 0.5f;
        }
    }
    std::vector<float> out(n * static_cast<std::size_t>(trackChannels));
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < trackChannels; ++c) {
            // Past the last source channel the last one is repeated, so mono fills a stereo track.
            // The source holds at least one channel here, which keeps size() - 1 valid.
            const auto& from = source[std::min<std::size_t>(c, source.size() - 1)];
            out[i * trackChannels + c] = from[i];
        }
    return out;
}

std::vector<float> resampled(const std::vector<float>& in, int channels, int fromRate, int toRate) {
    if (fromRate == toRate || fromRate <= 0 || toRate <= 0 || channels <= 0) return in;
    std::size_t frames = in.size() / static_cast<std::size_t>(channels);
    if (frames == 0) return {};
    // Rounded to whole frames: 441 frames from 44100 to 48000 Hz become 480.
    auto outFrames =
        static_cast<std::size_t>(std::llround(static_cast<double>(frames) * toRate / fromRate));
    std::vector<float> out(outFrames * static_cast<std::size_t>(channels));
    double step = static_cast<double>(fromRate) / toRate;
    for (std::size_t i = 0; i < outFrames; ++i) {
        double at = static_cast<double>(i) * step;
        // Both neighbours are held within the input, so positions after the last frame repeat it
        // instead of reading beyond the end.
        auto a = std::min(static_cast<std::size_t>(at), frames - 1);
        auto b = std::min(a + 1, frames - 1);
        auto f = static_cast<float>(at - static_cast<double>(a));
        for (int c = 0; c < channels; ++c) {
            float va = in[a * channels + c], vb = in[b * channels + c];
            out[i * channels + c] = va + (vb - va) * f;
        }
    }
    return out;
}

} // namespace velmo
