#pragma once

// Finds the flashes and beeps of a SyncSignal in a recorded movie and measures how far the sound
// is placed from the picture against what really happened.

#include "platform/process/clock.h"

#include <filesystem>
#include <vector>

namespace velmo::test {

// Movie times at which the picture turns from dark to bright.
std::vector<double> flashesIn(const std::filesystem::path& movie);
// Movie times at which a beep starts in the audio track with MediaTrack id `trackId`.
std::vector<double> beepsIn(const std::filesystem::path& movie, int trackId);

// Marks step through the phases of a 60 Hz capture in this many steps (see SyncSignal).
inline constexpr std::size_t kPhases = 7;
inline constexpr double kCaptureInterval = 1.0 / 60;

struct SyncReport {
    struct Mark {
        double at = 0;     // movie time of the flash
        double offset = 0; // seconds the sound lies later than the picture, against the marks
    };
    std::vector<Mark> marks;
    // The offset at the start and at the end, from kPhases marks in a row there, with the
    // picture's capture delay taken out.
    double start = 0;
    double end = 0;
    double driftPerHour = 0; // slope of the offset over the movie, seconds per hour
    // Share of marks within one capture interval of on time (between one interval early, as
    // a picture stamped just before the next tick shows, and on time), give or take `slack`.
    double withinAFrame(double slack) const;

    double worst() const; // the largest offset either way
};

// Pairs what was found in the movie with the helper's marks (the k-th flash mark and the k-th
// beep mark belong together) and measures each pair. A picture is stamped when the capture looked
// at the screen, up to one capture interval after its flash, so a perfect recording gives offsets
// between minus one frame and 0. `looks` holds, for each mark, when the capture first looked at
// the screen from that flash on (kUnsure where not known): with it the start and end estimates
// take the capture's delay out.
SyncReport compareSync(const std::vector<double>& flashes, const std::vector<double>& beeps,
                       const std::vector<HostTime>& flashMarks,
                       const std::vector<HostTime>& beepMarks, const std::vector<HostTime>& looks);

} // namespace velmo::test
