#pragma once

#include "platform/media/media_file.h"
#include "platform/sound/audio_format.h"
#include "platform/sound/audio_stretch.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace velmo {

// Volume over time: set points and linear ramps, as an audio mix describes them. Before the first
// point the volume is 1; between points it holds the last value reached; a ramp of length 0 jumps.
// Plain value.
class VolumeAutomation {
public:
    struct Point {
        double start = 0;  // seconds
        double length = 0; // 0 for a set point
        double from = 1;
        double to = 1;
    };

    void set(double volume, double at) { add({at, 0, volume, volume}); }
    void ramp(double from, double to, double start, double length) {
        add({start, length, from, to});
    }
    const std::vector<Point>& points() const { return points_; }
    double at(double t) const;

private:
    void add(Point p);
    std::vector<Point> points_; // sorted by start; equal starts keep their order
};

// Renders the sound of a composition: lanes of segments over audio tracks of local files, each
// segment placed at an output range and stretched to it keeping its pitch when the lengths
// differ, mixed by summing with each lane's volume. Reads chunk by chunk, so memory stays small
// whatever the length. One mixdown belongs to one thread at a time.
class AudioMixdown {
public:
    struct Segment {
        std::int64_t start = 0;  // output position in sample frames at the mixdown's rate
        std::int64_t length = 0; // output length in sample frames
        MediaFile file;
        int trackId = 0;         // MediaTrack::id of the source track
        double sourceStart = 0;  // seconds
        double sourceLength = 0; // seconds
    };
    struct Lane {
        std::vector<Segment> segments; // in output order, not overlapping
        VolumeAutomation volume;
    };

    // Output from frame `start` for `length` frames, 48 kHz float at the channel count given.
    AudioMixdown(std::vector<Lane> lanes, std::int64_t start, std::int64_t length,
                 int sampleRate = 48000, int channels = 2, int chunkFrames = 4096);
    ~AudioMixdown();
    AudioMixdown(const AudioMixdown&) = delete;
    AudioMixdown& operator=(const AudioMixdown&) = delete;

    AudioFormat format() const;
    // The next chunk (its time counts from the start of the output), or nothing when done. A
    // source that cannot be read plays as silence (see refuseUnreadable()); throws VelmoError only
    // when a stretch cannot be set up at all.
    std::optional<AudioChunk> read();
    // From now on a source that cannot be read makes read() throw its reader's VelmoError
    // instead of playing as silence.
    void refuseUnreadable();
    // Replaces the lanes' volumes (in lane order; missing ones play at 1) from the next read on.
    void setVolumes(std::vector<VolumeAutomation> volumes);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmo
