#include "platform/pulse/pulse_audio_sources.h"

#include "model/velmo_error.h"
#include "platform/pulse/pulse_context.h"
#include "platform/pulse/pulse_devices.h"

namespace velmo::pulse {

namespace {

AudioDevice toDevice(const Source& s) {
    return {s.name, s.description.empty() ? s.name : s.description, s.channels};
}

} // namespace

PulseAudioSources::PulseAudioSources() = default;
PulseAudioSources::~PulseAudioSources() = default;

std::shared_ptr<Context> PulseAudioSources::context() {
    std::lock_guard lock(mutex_);
    if (!context_ || !context_->ready()) context_ = std::make_shared<Context>();
    return context_;
}

std::vector<AudioDevice> PulseAudioSources::inputs() {
    std::vector<AudioDevice> out;
    try {
        Devices devices(*context());
        for (const auto& s : devices.microphones())
            out.push_back(toDevice(s));
    } catch (const VelmoError&) {
    }
    return out;
}

std::optional<AudioDevice> PulseAudioSources::defaultInput() {
    try {
        Devices devices(*context());
        if (auto s = devices.defaultMicrophone()) return toDevice(*s);
    } catch (const VelmoError&) {
    }
    return std::nullopt;
}

} // namespace velmo::pulse
