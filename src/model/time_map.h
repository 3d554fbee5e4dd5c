#pragma once

// How the recording's timeline (source seconds) becomes the finished video's timeline (finished
// seconds) once cuts, speed changes, freezes and the card holds are applied. An immutable value:
// any thread may build and query one.

#include "model/timeline_items.h"

#include <vector>

namespace velmo {

struct Edit;

// A closed range lower...upper.
struct TimeRange {
    double lower = 0;
    double upper = 0;
    bool operator==(const TimeRange&) const = default;
};

// The source ranges of 0...duration that no cut removes, in ascending order. Stretches of
// 0.05 s or less between cuts, or at either end, are dropped.
std::vector<TimeRange> kept(const std::vector<Cut>& cuts, double duration);

class TimeMap {
public:
    struct Piece {
        double src = 0;    // source start
        double srcLen = 0; // 0 marks a hold showing the frame at src
        double out = 0;    // finished start
        double outLen = 0;
        bool muted = false;
        bool operator==(const Piece&) const = default;
    };

    struct Seam {
        double at = 0;   // finished time of the first frame after the jump
        double from = 0; // source time where the material before the jump ends
        double to = 0;   // source time where it resumes
        bool operator==(const Seam&) const = default;
    };

    TimeMap() = default;
    // intro and outro are the card holds in finished seconds, 0 for none.
    TimeMap(double duration, const std::vector<Cut>& cuts, const std::vector<Speed>& speeds,
            const std::vector<Freeze>& freezes, double intro, double outro);

    // The finished video's map of a take of `duration` source seconds: its cuts, speeds and
    // freezes, with the intro and outro card holds.
    static TimeMap finished(double duration, const Edit& edit);

    const std::vector<Piece>& pieces() const { return pieces_; }
    // The finished length: the end of the last piece, 0 for an empty map.
    double length() const;

    double output(double source) const;
    double source(double finished) const;

    // Finished ranges of the muted pieces, in piece order.
    std::vector<TimeRange> silent() const;
    // 0, the finished length, then the finished time of every jump in the source.
    std::vector<double> joins() const;
    std::vector<Seam> seams() const;
    // Where the sound dips: every join and silent range, merged within 2 * fade of each other.
    std::vector<TimeRange> quiet(double fade) const;

    // Whether the finished video holds `freeze` in the kept range `range`: a freeze at the very
    // end of a kept range, inside a cut or of no length is not held.
    static bool holds(const Freeze& freeze, const TimeRange& range);

    // The rate a speed change plays at: at least 0.1, and 0.1 for a rate that is not a number.
    static double rate(const Speed& speed);

    // Merges closed ranges whose gaps are at most `gap`, sorted by lower bound.
    static std::vector<TimeRange> merge(std::vector<TimeRange> ranges, double gap);

    bool operator==(const TimeMap&) const = default;

private:
    std::vector<Piece> pieces_;
};

} // namespace velmo
