#pragma once

// Which channels of the microphone a take keeps. Many microphones deliver two channels of which
// only one carries the voice; every choice but asRecorded records mono.

#include "model/json_fields.h"
#include "platform/sound/audio_source.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo {

enum class MicChannel { asRecorded, mix, left, right };

namespace json {
template <> struct EnumTexts<MicChannel> {
    static constexpr std::array<std::pair<MicChannel, std::string_view>, 4> items{{
        {MicChannel::asRecorded, "asRecorded"},
        {MicChannel::mix, "mix"},
        {MicChannel::left, "left"},
        {MicChannel::right, "right"},
    }};
};
} // namespace json

// Channels of the microphone track: stereo only when the device delivers two or more channels
// and they are kept as recorded.
int micTrackChannels(MicChannel choice, int deviceChannels);

// The buffer as interleaved float in the track's channel count, the choice applied. A buffer
// whose channels differ from the track's is always converted (never a stereo buffer into a mono
// track): extra channels are dropped, a mono buffer fills every channel. Empty for a buffer that
// cannot be read. Stateless; any thread.
std::vector<float> applyMicChannel(MicChannel choice, const AudioSamples& samples,
                                   int trackChannels);

// Interleaved float sound at another sample rate (linear interpolation), so a buffer that
// arrives at a rate other than its track's is never written at the wrong speed.
std::vector<float> resampled(const std::vector<float>& interleaved, int channels, int fromRate,
                             int toRate);

// One channel of a buffer as float (int16 scaled by 1/32768); nothing when the buffer does not
// hold that channel or its layout is inconsistent.
std::optional<std::vector<float>> channelSamples(const AudioSamples& samples, int channel);

} // namespace velmo
