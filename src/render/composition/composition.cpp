/*
 * Keeps an edited timeline as tracks of segments and maps output times back to source times.
 * Inserting and scaling first cut a segment at the boundary they need, then move or resize whole
 * segments, so each track stays contiguous from 0. The arithmetic is on integer ticks, 48000 to
 * the second: times are converted on entry and wrapped again when stored. Material goes in at its
 * own speed; scaling changes only the target range, and the ratio to the untouched source range
 * gives the playing rate.
 */
#include "render/composition/composition.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

using Tick = std::int64_t;

Tick ticks(RationalTime t) {
    return t.convert(Composition::kTimescale).value;
}
RationalTime time(Tick t) {
    return {t, Composition::kTimescale};
}
// Reads the raw value without converting, so a segment's target must already be held at
// kTimescale.
Tick startOf(const Composition::Segment& s) {
    return s.target.start.value;
}
Tick endOf(const Composition::Segment& s) {
    return s.target.start.value + s.target.duration.value;
}

// Rounds a * b / c to the nearest integer without overflow for the values a take produces.
Tick mulDiv(Tick a, Tick b, Tick c) {
    // A zero divisor gives 0; halves round away from zero, so 1 * 1 / 2 gives 1.
    if (c == 0) return 0;
    return Tick(std::llroundl((long double)a * b / c));
}

} // namespace

double Composition::Segment::sourceSeconds(RationalTime t) const {
    const double into = t.seconds() - target.start.seconds();
    const double length = target.duration.seconds();
    // With 2 s of source over a 4 s target the rate is 0.5, so 1 s into the segment shows 0.5 s
    // into the source. Times outside the target clamp to the ends of the source range.
    const double rate = length > 0 ? sourceRange.duration.seconds() / length : 0.0;
    return sourceRange.start.seconds() + std::clamp(into, 0.0, std::max(length, 0.0)) * rate;
}

RationalTime Composition::Track::end() const {
    return time(segments_.empty() ? 0 : endOf(segments_.back()));
}

void Composition::Track::splitAt(Tick tick) {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        Segment& s = segments_[i];
        // A tick on an existing boundary or past the end needs no cut, so no zero-length segment
        // is made.
        if (tick <= startOf(s) || tick >= endOf(s)) continue;
        Segment tail = s;
        const Tick head = tick - startOf(s);
        const Tick total = s.target.duration.value;
        const Tick srcTotal = s.sourceRange.duration.value;
        // The source is cut in proportion: 200 source ticks over 100 target ticks, cut at 25,
        // leave 50 in the head and 150 in the tail.
        const Tick srcHead = mulDiv(srcTotal, head, total);
        s.target.duration = time(head);
        s.sourceRange.duration = time(srcHead);
        tail.target.start = time(tick);
        tail.target.duration = time(total - head);
        tail.sourceRange.start = time(s.sourceRange.start.value + srcHead);
        tail.sourceRange.duration = time(srcTotal - srcHead);
        // The insertion may reallocate and leave s dangling, so s is not used after it.
        segments_.insert(segments_.begin() + std::ptrdiff_t(i) + 1, tail);
        return;
    }
}

void Composition::Track::insertSegment(Tick at, Tick length, const Segment& segment) {
    const Tick trackEnd = ticks(end());
    if (at > trackEnd) {
        Segment gap;
        gap.target = {time(trackEnd), time(at - trackEnd)};
        segments_.push_back(gap);
    } else {
        splitAt(at);
    }
    // Searched only after the gap or cut is in place, as either may invalidate iterators. No
    // segment straddles the insertion point now.
    auto pos = std::find_if(segments_.begin(), segments_.end(),
                            [&](const Segment& s) { return startOf(s) >= at; });
    for (auto it = pos; it != segments_.end(); ++it)
        it->target.start.value += length;
    Segment placed = segment;
    placed.target = {time(at), time(length)};
    segments_.insert(pos, placed);
}

bool Composition::Track::insert(const TimeSpan& sourceRange, const Source& source,
                                RationalTime at) {
    const Tick length = ticks(sourceRange.duration);
    const Tick where = ticks(at);
    if (length <= 0 || where < 0) return false;
    Segment s;
    s.source = source;
    s.sourceRange = {time(ticks(sourceRange.start)), time(length)};
    insertSegment(where, length, s);
    return true;
}

bool Composition::Track::insertEmpty(const TimeSpan& range) {
    const Tick length = ticks(range.duration);
    const Tick where = ticks(range.start);
    if (length <= 0 || where < 0) return false;
    insertSegment(where, length, Segment{});
    return true;
}

bool Composition::Track::scale(const TimeSpan& range, RationalTime duration) {
    const Tick from = ticks(range.start);
    const Tick length = ticks(range.duration);
    const Tick to = ticks(duration);
    // A new duration of 0 is accepted and removes the range.
    if (length <= 0 || to < 0 || from < 0 || from + length > ticks(end())) return false;
    splitAt(from);
    splitAt(from + length);
    // New boundaries are rounded from the range's start, so the pieces add up exactly.
    for (Segment& s : segments_) {
        const Tick a = startOf(s), b = endOf(s);
        if (a >= from + length) {
            s.target.start.value += to - length;
        } else if (a >= from) {
            // Scaling 3 ticks to 10 with inner boundaries at 1 and 2 puts them at 3 and 7, giving
            // lengths 3, 4 and 3.
            const Tick na = from + mulDiv(a - from, to, length);
            const Tick nb = from + mulDiv(b - from, to, length);
            s.target = {time(na), time(nb - na)};
        }
    }
    // Pieces squeezed to nothing go; their neighbours already touch, so no gap opens.
    std::erase_if(segments_, [](const Segment& s) { return s.target.duration.value <= 0; });
    return true;
}

const Composition::Segment* Composition::Track::segmentAt(RationalTime t) const {
    const Tick tick = ticks(t);
    // Finds the first segment starting after the tick; the one before it is the only candidate.
    // This relies on segments being in order.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                               [](Tick v, const Segment& s) { return v < startOf(s); });
    if (it == segments_.begin()) return nullptr;
    --it;
    return tick < endOf(*it) ? &*it : nullptr;
}

std::int32_t Composition::addTrack(Kind kind) {
    const auto id = std::int32_t(tracks_.size() + 1);
    // Growing the vector may move the tracks, so Track pointers obtained earlier must be fetched
    // again by id.
    tracks_.emplace_back(id, kind);
    return id;
}

Composition::Track* Composition::track(std::int32_t id) {
    return id >= 1 && std::size_t(id) <= tracks_.size() ? &tracks_[std::size_t(id) - 1] : nullptr;
}

const Composition::Track* Composition::track(std::int32_t id) const {
    return id >= 1 && std::size_t(id) <= tracks_.size() ? &tracks_[std::size_t(id) - 1] : nullptr;
}

std::vector<const Composition::Track*> Composition::tracks(Kind kind) const {
    std::vector<const Track*> out;
    for (const Track& t : tracks_)
        if (t.kind() == kind) out.push_back(&t);
    return out;
}

RationalTime Composition::duration() const {
    Tick longest = 0;
    for (const Track& t : tracks_)
        longest = std::max(longest, ticks(t.end()));
    return time(longest);
}

} // namespace velmo
