#include "capture/input_notices.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using Event = InputEvent;
constexpr auto kMic = StreamOutputType::microphone;
constexpr auto kSystem = StreamOutputType::systemAudio;

// Each input's sentence names it, says when it stopped and whether it came back.
TEST(InputNotices, SayWhichInputStoppedWhenAndWhetherItCameBack) {
    struct Case {
        std::vector<Event> events;
        std::string micName;
        std::vector<std::string> notices;
    };
    const std::vector<Case> cases = {
        {{}, "USB Mic", {}},
        {{{kMic, false, 15}, {kMic, true, 16}},
         "USB Mic",
         {"The microphone “USB Mic” stopped at 0:15 and came back at 0:16. The take has no "
          "microphone sound in between."}},
        {{{kMic, false, 15}, {kMic, true, 16}},
         "",
         {"The microphone stopped at 0:15 and came back at 0:16. The take has no microphone sound "
          "in between."}},
        {{{kMic, false, 75}},
         "USB Mic",
         {"The microphone “USB Mic” stopped at 1:15. The recording went on without it, so the take "
          "has no microphone sound from there."}},
        {{{kMic, false, 75}},
         "",
         {"The microphone stopped at 1:15. The recording went on without it, so the take has no "
          "microphone sound from there."}},
        // A chosen microphone not there when the take began: named, and when it came if it did;
        // a later loss is told as any other.
        {{{kMic, false, 0, true}},
         "usb_mic",
         {"The microphone “usb_mic” wasn't connected when the recording started, so the take has "
          "no microphone sound."}},
        {{{kMic, false, 0, true}, {kMic, true, 4.1}, {kMic, false, 9}},
         "usb_mic",
         {"The microphone “usb_mic” wasn't connected when the recording started. The take has its "
          "sound from 0:04.1, when it was connected.",
          "The microphone “usb_mic” stopped at 0:09. The recording went on without it, so the take "
          "has no microphone sound from there."}},
        // The microphone's sentences come first; each input's stretches in take order.
        {{{kSystem, false, 2}, {kSystem, true, 3}, {kMic, false, 4}, {kSystem, false, 5}},
         "USB Mic",
         {"The microphone “USB Mic” stopped at 0:04. The recording went on without it, so the take "
          "has no microphone sound from there.",
          "The system sound stopped at 0:02 and came back at 0:03. The take has no system sound in "
          "between.",
          "The system sound stopped at 0:05. The recording went on without it, so the take has no "
          "system sound from there."}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inputNotices(c.events, c.micName), c.notices) << c.notices.size();
}

} // namespace
} // namespace velmo
