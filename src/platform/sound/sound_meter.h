#pragma once

// Live loudness of a microphone for a level meter, without recording anything.

#include <memory>
#include <optional>
#include <string>

namespace velmo {

class SoundMeter {
public:
    virtual ~SoundMeter() = default; // stops listening
    // The loudest channel's average power since the previous reading, in decibels (0 for full
    // scale, -160 for silence). Any thread.
    virtual double averagePowerDb() = 0;
};

class SoundMeters {
public:
    virtual ~SoundMeters() = default;
    // Listens to the microphone with that identifier (none, empty or unknown: the default one).
    // Nothing when there is no microphone or it cannot be opened. Blocking; any thread.
    virtual std::unique_ptr<SoundMeter> openMeter(const std::optional<std::string>& micID) = 0;
};

} // namespace velmo
