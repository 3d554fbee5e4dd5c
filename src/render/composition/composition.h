#pragma once

#include "platform/media/media_file.h"
#include "render/composition/rational_time.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace velmo {

// Media laid out on an output timeline: tracks of segments over source files. A segment shows a
// source range of one track of a file over a target range of the output; when the two lengths
// differ the material is played faster or slower (a scaled range). Empty segments hold nothing.
// Plain value; not thread-safe while being built, read-only afterwards.
class Composition {
public:
    // Every time inside is held at this timescale: a multiple of each timescale the builder
    // converts with (600, 6000, 48000, 60) and of every common frame rate.
    static constexpr std::int32_t kTimescale = 48000;

    enum class Kind { video, audio };

    struct Source {
        MediaFile file;
        int track = 0; // the file's own track id (MediaTrack::id)
        bool operator==(const Source&) const = default;
    };

    struct Segment {
        TimeSpan target;              // where on the output timeline
        std::optional<Source> source; // absent: an empty range
        TimeSpan sourceRange;         // what of the source; meaningless when empty
        bool isEmpty() const { return !source.has_value(); }
        // The source time, in seconds, shown at output time t inside target.
        double sourceSeconds(RationalTime t) const;
    };

    class Track {
    public:
        Track(std::int32_t id, Kind kind) : id_(id), kind_(kind) {}
        std::int32_t id() const { return id_; }
        Kind kind() const { return kind_; }
        const std::vector<Segment>& segments() const { return segments_; }
        RationalTime end() const;

        // Inserts a source range at `at`, pushing later material back; a gap before `at` becomes
        // an empty segment. False when the range is not positive.
        bool insert(const TimeSpan& sourceRange, const Source& source, RationalTime at);
        // Inserts nothing for a stretch, pushing later material back.
        bool insertEmpty(const TimeSpan& range);
        // Plays the material of `range` over `duration` instead; later material moves with it.
        bool scale(const TimeSpan& range, RationalTime duration);

        // The segment whose target covers t (start included, end excluded), or none.
        const Segment* segmentAt(RationalTime t) const;

    private:
        void splitAt(std::int64_t tick);
        void insertSegment(std::int64_t at, std::int64_t length, const Segment& segment);

        std::int32_t id_;
        Kind kind_;
        std::vector<Segment> segments_; // contiguous from 0, in order
    };

    // Adds a track and returns its identifier (1, 2, 3, ... in order of adding).
    std::int32_t addTrack(Kind kind);
    Track* track(std::int32_t id);
    const Track* track(std::int32_t id) const;
    const std::vector<Track>& tracks() const { return tracks_; }
    std::vector<const Track*> tracks(Kind kind) const;

    // The end of the longest track.
    RationalTime duration() const;

private:
    std::vector<Track> tracks_;
};

} // namespace velmo
