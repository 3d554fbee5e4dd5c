/*
 * Builds a list of pieces in finished order, each either playing a stretch of source or holding
 * one frame, and answers time questions from it. The constructor takes the ranges the cuts leave,
 * splits them at speed ends and freezes, and lays the pieces end to end. Both conversions search
 * that list; the jump and silence queries walk it, and `quiet` joins their results.
 */
#include "model/time_map.h"

#include "model/edit.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

constexpr double kMinKept = 0.05;    // kept stretches this short or shorter are dropped
constexpr double kSameMoment = 1e-9; // freezes and speed ends this close count as equal
constexpr double kMinPiece = 1e-6;   // shorter playing pieces are not made
constexpr double kJump = 1e-6;       // source discontinuities above this are jumps
constexpr double kMinRate = 0.1;
constexpr double kOutroBack = 1.0 / 30; // the end card holds one frame before the end

// Playing pieces, in order; holds carry no source time.
template <class F> void forEachPlaying(const std::vector<TimeMap::Piece>& pieces, F&& f) {
    // An exact test is enough: holds are stored with a literal 0, and playing pieces are longer
    // than kMinPiece.
    for (const auto& p : pieces)
        if (p.srcLen != 0) f(p);
}

// Calls f(previous, piece) for every playing piece that does not continue the source of the
// playing piece before it.
template <class F> void forEachJump(const std::vector<TimeMap::Piece>& pieces, F&& f) {
    const TimeMap::Piece* previous = nullptr;
    forEachPlaying(pieces, [&](const TimeMap::Piece& p) {
        // Compared with the last playing piece, not the last piece, so a freeze between two
        // continuous stretches is no jump.
        if (previous && std::abs(p.src - (previous->src + previous->srcLen)) > kJump)
            f(*previous, p);
        previous = &p;
    });
}

} // namespace

std::vector<TimeRange> kept(const std::vector<Cut>& cuts, double duration) {
    std::vector<const Cut*> order;
    order.reserve(cuts.size());
    for (const auto& c : cuts)
        order.push_back(&c);
    std::stable_sort(order.begin(), order.end(),
                     [](const Cut* a, const Cut* b) { return a->start < b->start; });
    std::vector<TimeRange> out;
    double a = 0;
    for (const Cut* c : order) {
        if (c->start > a + kMinKept) out.push_back({a, c->start});
        // The maximum keeps a cut nested in an earlier one from bringing removed time back: cuts
        // 2–5 and 3–4 of 10 s leave 0–2 and 5–10.
        a = std::max(a, c->end);
    }
    if (duration > a + kMinKept) out.push_back({a, duration});
    return out;
}

TimeMap TimeMap::finished(double duration, const Edit& edit) {
    return TimeMap(duration, edit.cuts, edit.speeds, edit.freezes,
                   edit.intro ? edit.intro->duration : 0.0,
                   edit.style.outro ? edit.style.outro->duration : 0.0);
}

TimeMap::TimeMap(double duration, const std::vector<Cut>& cuts, const std::vector<Speed>& speeds,
                 const std::vector<Freeze>& freezes, double intro, double outro) {
    const auto ranges = kept(cuts, duration);
    // Nothing of the recording is kept: no video, not even of the cards, which frame what is.
    if (ranges.empty()) return;
    // Finished time reached so far; each piece starts here and moves it on by its outLen, which
    // leaves no gaps between pieces.
    double t = 0;
    if (intro > 0) {
        pieces_.push_back({ranges.front().lower, 0, 0, intro, true});
        t = intro;
    }
    std::vector<const Freeze*> held;
    std::vector<double> bounds;
    for (const auto& [u, v] : ranges) {
        held.clear();
        for (const auto& f : freezes)
            if (holds(f, {u, v})) held.push_back(&f);

        // Splitting at every speed end and held freeze gives each stretch one rate and puts
        // freezes at its start. For 0–10 with rate 2 over 2–6 and a 1 s freeze at 4, the bounds
        // are 0, 2, 4, 6, 10 and the finished length is 2 + 1 + 1 + 1 + 4 = 9.
        bounds = {u, v};
        for (const auto& s : speeds) {
            if (s.start > u && s.start < v) bounds.push_back(s.start);
            if (s.end > u && s.end < v) bounds.push_back(s.end);
        }
        for (const Freeze* f : held)
            bounds.push_back(f->at);
        std::sort(bounds.begin(), bounds.end());
        bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

        for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
            const double a = bounds[k], b = bounds[k + 1];
            // Holds go in before the stretch that starts at the same moment, so the picture stops
            // there and then plays on. Several freezes at one moment follow each other in list
            // order.
            for (const Freeze* f : held) {
                if (std::abs(f->at - a) < kSameMoment) {
                    pieces_.push_back({a, 0, t, f->duration, true});
                    t += f->duration;
                }
            }
            if (b - a > kMinPiece) {
                double outLen = b - a;
                bool muted = false;
                // The first speed in list order that covers the whole stretch wins; overlapping
                // speeds don't multiply.
                for (const auto& s : speeds) {
                    if (s.start - kSameMoment <= a && b <= s.end + kSameMoment) {
                        outLen = (b - a) / rate(s);
                        muted = s.mute;
                        break;
                    }
                }
                pieces_.push_back({a, b - a, t, outLen, muted});
                t += outLen;
            }
        }
    }
    if (outro > 0) {
        const auto& last = ranges.back();
        pieces_.push_back({std::max(last.lower, last.upper - kOutroBack), 0, t, outro, true});
    }
}

bool TimeMap::holds(const Freeze& freeze, const TimeRange& range) {
    return freeze.duration > 0 && range.lower <= freeze.at && freeze.at < range.upper;
}

double TimeMap::rate(const Speed& speed) {
    // The floor also keeps zero and negative rates out of the division that gives a piece its
    // length.
    return speed.rate >= kMinRate ? speed.rate : kMinRate; // NaN fails the test too
}

double TimeMap::length() const {
    return pieces_.empty() ? 0.0 : pieces_.back().out + pieces_.back().outLen;
}

double TimeMap::output(double x) const {
    if (pieces_.empty()) return 0;
    for (const auto& p : pieces_) {
        // Skipping holds sends a frozen moment to the start of its hold, where the piece before it
        // ends. A time inside a cut passes the earlier pieces and gets the start of the next
        // playing one.
        if (p.srcLen == 0 || x > p.src + p.srcLen) continue;
        if (x <= p.src) return p.out;
        // The quotient is the piece's rate: 4 s of source played in 2 s gives 2, so 1 s into the
        // source is 0.5 s into the piece.
        return p.out + (x - p.src) / (p.srcLen / p.outLen);
    }
    return length();
}

double TimeMap::source(double y) const {
    if (pieces_.empty()) return y;
    const Piece* piece = &pieces_.front();
    // Searching from the end gives a shared boundary to the later piece. A time before the first
    // piece keeps the front one.
    for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) {
        if (it->out <= y) {
            piece = &*it;
            break;
        }
    }
    if (piece->srcLen == 0) return piece->src;
    // Times outside the map stay at the piece's nearest end instead of running on into source that
    // was cut.
    double d = std::clamp(y - piece->out, 0.0, piece->outLen);
    return piece->src + (piece->srcLen / piece->outLen) * d;
}

std::vector<TimeRange> TimeMap::silent() const {
    std::vector<TimeRange> out;
    for (const auto& p : pieces_)
        if (p.muted) out.push_back({p.out, p.out + p.outLen});
    return out;
}

std::vector<double> TimeMap::joins() const {
    // Not in ascending order: the length comes before the jumps, and `quiet` relies on `merge` to
    // sort.
    std::vector<double> out{0, length()};
    forEachJump(pieces_, [&](const Piece&, const Piece& p) { out.push_back(p.out); });
    return out;
}

std::vector<TimeMap::Seam> TimeMap::seams() const {
    std::vector<Seam> out;
    forEachJump(pieces_, [&](const Piece& before, const Piece& p) {
        out.push_back({p.out, before.src + before.srcLen, p.src});
    });
    return out;
}

std::vector<TimeRange> TimeMap::quiet(double fade) const {
    std::vector<TimeRange> ranges;
    // Joins enter as ranges of no length, so they merge with silent ranges: with a fade of 0.1, a
    // join at 3 and silence from 3.15 become one range.
    for (double j : joins())
        ranges.push_back({j, j});
    for (const auto& r : silent())
        ranges.push_back(r);
    return merge(std::move(ranges), 2 * fade);
}

std::vector<TimeRange> TimeMap::merge(std::vector<TimeRange> ranges, double gap) {
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TimeRange& a, const TimeRange& b) { return a.lower < b.lower; });
    std::vector<TimeRange> out;
    for (const auto& r : ranges) {
        if (!out.empty() && r.lower - out.back().upper <= gap)
            out.back().upper = std::max(out.back().upper, r.upper);
        else
            out.push_back(r);
    }
    return out;
}

} // namespace velmo
