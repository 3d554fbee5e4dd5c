/*
 * Turns a list of availability events into sentences for the user. For each kind of input in turn,
 * the events are walked once and every loss is paired with the next return; a loss that is still
 * open at the end gets the other wording. The sentence tables and the argument lists in the
 * function depend on each other, because placeholders are filled by position.
 */
#include "capture/input_notices.h"

#include "model/string_table.h"
#include "model/timecode.h"

#include <optional>

namespace velmo {
namespace {

// Whole sentences for each input, so that a translation can word each one as its language needs:
// when it stopped, when it came back, the microphone's name.
struct InputSentences {
    // Used when the loss was followed by a return; the other text is for a loss that lasts to the
    // end of the events.
    const char* cameBack;
    const char* wentOn;
};

// A chosen microphone that was not there when the take began: when it came, its name.
constexpr InputSentences kAbsentMicrophone = {
    textKey("The microphone “%2” wasn't connected when the recording started. The take has its "
            "sound from %1, when it was connected."),
    textKey("The microphone “%1” wasn't connected when the recording started, so the take has no "
            "microphone sound.")};

// Placeholder numbers follow the arguments passed below: loss time, return time, name for a
// return, but loss time, name for a lasting loss. That is why the name is %3 in one text and %2 in
// the other.
constexpr InputSentences kNamedMicrophone = {
    textKey("The microphone “%3” stopped at %1 and came back at %2. The take has no microphone "
            "sound in between."),
    textKey("The microphone “%2” stopped at %1. The recording went on without it, so the take has "
            "no microphone sound from there.")};
// The name is still passed as an argument but is empty here, so no placeholder refers to it.
constexpr InputSentences kMicrophone = {
    textKey("The microphone stopped at %1 and came back at %2. The take has no microphone sound "
            "in between."),
    textKey("The microphone stopped at %1. The recording went on without it, so the take has no "
            "microphone sound from there.")};
constexpr InputSentences kSystemSound = {
    textKey("The system sound stopped at %1 and came back at %2. The take has no system sound in "
            "between."),
    textKey("The system sound stopped at %1. The recording went on without it, so the take has no "
            "system sound from there.")};

} // namespace

std::vector<std::string> inputNotices(const std::vector<InputEvent>& events,
                                      const std::string& micName) {
    std::vector<std::string> out;
    for (auto type : {StreamOutputType::microphone, StreamOutputType::systemAudio}) {
        const InputSentences& say = type == StreamOutputType::systemAudio ? kSystemSound
                                    : micName.empty()                     ? kMicrophone
                                                                          : kNamedMicrophone;
        // Start of the stretch now open; declared inside the loop so that one input's loss never
        // carries over to the other.
        std::optional<double> lostAt;
        bool absent = false; // not there when the take began
        for (const auto& e : events) {
            if (e.type != type) continue;
            // Repeats are ignored: lost at 5, lost again at 7 and back at 9 gives one stretch from
            // 5 to 9. A return without a loss before it says nothing.
            if (!e.available && !lostAt) {
                lostAt = e.t;
                // The sentences about an absent microphone need its name, so without one the
                // ordinary wording is used.
                absent = e.beforeStart && type == StreamOutputType::microphone && !micName.empty();
            } else if (e.available && lostAt) {
                out.push_back(
                    absent ? localized(kAbsentMicrophone.cameBack, {timecode(e.t, true), micName})
                           : localized(say.cameBack, {timecode(*lostAt), timecode(e.t), micName}));
                lostAt.reset();
            }
        }
        if (lostAt)
            out.push_back(absent ? localized(kAbsentMicrophone.wentOn, {micName})
                                 : localized(say.wentOn, {timecode(*lostAt), micName}));
    }
    return out;
}

} // namespace velmo
