#pragma once

// Caption lines from transcribed words, and the SubRip and WebVTT texts made from caption lines.
// Stateless; any thread may call them.

#include "model/caption_types.h"
#include "model/time_map.h"

#include <string>
#include <vector>

namespace velmo {

struct Captions {
    // One subtitle cue, timed in finished seconds.
    struct Cue {
        double start = 0;
        double end = 0;
        std::string text;
        bool operator==(const Cue&) const = default;
    };

    // Groups words, in the given order, into lines short enough to read that break at natural
    // places and stay up long enough. Lengths count user-perceived characters.
    static std::vector<Caption> lines(const std::vector<Word>& words, int maxChars,
                                      double maxDuration, double pause);

    // The lines in order of start, mapped to the finished video; lines shorter than 0.1 s there
    // (inside a cut) or without text are left out. Empty lines inside a caption are removed,
    // so that they cannot end a cue early.
    static std::vector<Cue> cues(const std::vector<Caption>& captions, const TimeMap& map);

    // One time as SubRip writes it: HH:MM:SS,mmm, hours not wrapping at 24. Times below 0 or
    // not finite are written as 0.
    static std::string stamp(double seconds);

    // Subtitle texts of the cues. WebVTT escapes the markup characters of the text.
    static std::string srt(const std::vector<Caption>& captions, const TimeMap& map);
    static std::string vtt(const std::vector<Caption>& captions, const TimeMap& map);
};

} // namespace velmo
