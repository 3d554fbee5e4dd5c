/*
 * Turns an edit into volume curves for the audio tracks, then flattens a composition and those
 * curves into lanes for the mixdown. mix places its ramps in output time, after the map, and
 * soundLanes pairs each curve with its track by id. Both use a timescale of 48000, so ramps and
 * segments share one grid.
 */
#include "render/composition/composition_builder.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

constexpr double kFade = 0.03;
// Slightly longer than the fade, so a ramp ending at a dip this far in still starts after 0.
constexpr double kFirstRange = 0.031;
constexpr double kEndMargin = 0.001;

// Times go through the mix's timescale so every ramp starts on a sample.
double onSample(double seconds) {
    return RationalTime::fromSeconds(seconds, 48000).seconds();
}

// A value that must not be negative: a negative or undefined one counts as 0.
double atLeastZero(double v) {
    // NaN fails the comparison and becomes 0; std::clamp alone would let it through.
    return v > 0 ? v : 0.0;
}

} // namespace

AudioMix CompositionBuilder::Built::mix(const Edit& edit) const {
    bool hasMic = false, hasVoice = false;
    for (const AudioTrack& a : audio) {
        hasMic = hasMic || a.kind == "mic";
        hasVoice = hasVoice || a.kind == "voice-clean";
    }
    // The clean voice and the microphone share one gain: at 0.7 the clean voice gets 0.7 of it and
    // the microphone 0.3. With the voice off or no clean track, the microphone keeps it all.
    const double blend =
        hasVoice && edit.voice.on ? std::clamp(atLeastZero(edit.voice.amount), 0.0, 1.0) : 0.0;
    const double total = map && !map->pieces().empty() ? map->length() : 0.0;

    auto speechVolume = [&](const std::string& kind) {
        if (kind == "voice-clean") return edit.gains.mic * blend;
        if (kind == "mic") return edit.gains.mic * (1 - blend);
        // Without a microphone track, the other sound gives way to the clean voice instead.
        return hasMic ? edit.gains.system : edit.gains.system * (1 - blend);
    };

    AudioMix result;
    for (const AudioTrack& a : audio) {
        AudioMix::InputParameters p;
        p.trackID = a.track;
        if (a.kind == "sound") {
            std::vector<SoundClip> clips = edit.sounds;
            // Sorted on a copy, so the volumes are set in time order whatever order the edit lists
            // them in.
            std::stable_sort(
                clips.begin(), clips.end(),
                [](const SoundClip& x, const SoundClip& y) { return x.start < y.start; });
            for (const SoundClip& clip : clips)
                p.volume.set(clip.volume, onSample(map ? map->output(clip.start) : clip.start));
        } else if (a.kind == "music" && edit.music) {
            // A negative fade or volume from a hand-edited take counts as 0.
            const double volume = atLeastZero(edit.music->volume);
            // At most half the length, so the two ramps can't overlap: a fade of 8 in 10 seconds
            // becomes 5, up until 5 and down from there.
            const double fade = std::min(total * 0.5, atLeastZero(edit.music->fade));
            p.volume.ramp(0, volume, 0, onSample(fade));
            p.volume.ramp(volume, 0, onSample(total - fade), onSample(fade));
        } else {
            const double v = speechVolume(a.kind);
            const std::vector<TimeRange> dips = map ? map->quiet(kFade) : std::vector<TimeRange>{};
            // A dip this close to the start has no room for a ramp down, so the track begins
            // silent.
            p.volume.set(!dips.empty() && dips.front().lower < kFirstRange ? 0.0 : v, 0);
            for (const TimeRange& dip : dips) {
                if (dip.lower >= kFirstRange)
                    p.volume.ramp(v, 0, onSample(dip.lower - kFade), onSample(kFade));
                // A dip from 2.00 to 2.50 ramps down from 1.97 and back up until 2.53. One that
                // reaches the end stays silent.
                if (dip.upper < total - kEndMargin)
                    p.volume.ramp(0, v, onSample(dip.upper), onSample(kFade));
            }
        }
        result.inputParameters.push_back(std::move(p));
    }
    return result;
}

std::vector<AudioMixdown::Lane> soundLanes(const Composition& composition, const AudioMix& mix) {
    std::vector<AudioMixdown::Lane> lanes;
    for (const Composition::Track* track : composition.tracks(Composition::Kind::audio)) {
        AudioMixdown::Lane lane;
        for (const Composition::Segment& s : track->segments()) {
            // Segments carry their own start, so skipping an empty one leaves a gap and shifts
            // nothing.
            if (s.isEmpty()) continue;
            AudioMixdown::Segment m;
            m.start = s.target.start.convert(48000).value;
            m.length = s.target.duration.convert(48000).value;
            m.file = s.source->file;
            m.trackId = s.source->track;
            m.sourceStart = s.sourceRange.start.seconds();
            m.sourceLength = s.sourceRange.duration.seconds();
            lane.segments.push_back(m);
        }
        for (const AudioMix::InputParameters& p : mix.inputParameters)
            if (p.trackID == track->id()) lane.volume = p.volume;
        if (!lane.segments.empty()) lanes.push_back(std::move(lane));
    }
    return lanes;
}

} // namespace velmo
