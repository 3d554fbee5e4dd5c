#pragma once

// Caption lines from transcribed words, and the SubRip and WebVTT texts made from caption lines.
// Stateless; any thread may call them.

#include "model/caption_types.h"
#include "model/time_map.h"

#include <string>
#include <vector>

namespace velmo {

struct Captions {
    // Groups words, in the given order, into lines short enough to read that break at natural
    // places and stay up long enough. Lengths count user-perceived characters.
    static std::vector<Caption> lines(const std::vector<Word>& words, int maxChars,
                                      double maxDuration, double pause);

    // One time as SubRip writes it: HH:MM:SS,mmm, hours not wrapping at 24. Times below 0 or
    // not finite are written as 0.
    static std::string stamp(double seconds);

    // The caption lines as subtitle cues on the finished video's timeline. Empty lines inside a
    // caption are left out, so that they cannot end a cue early.
    static std::string srt(const std::vector<Caption>& captions, const TimeMap& map);
    static std::string vtt(const std::vector<Caption>& captions, const TimeMap& map);
};

} // namespace velmo
