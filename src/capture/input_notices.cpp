#include "capture/input_notices.h"

#include "model/timecode.h"

#include <optional>

namespace velmo {

std::vector<std::string> inputNotices(const std::vector<CaptureSink::InputEvent>& events,
                                      const std::string& micName) {
    std::vector<std::string> out;
    for (auto type : {StreamOutputType::microphone, StreamOutputType::systemAudio}) {
        bool mic = type == StreamOutputType::microphone;
        std::string who = mic ? (micName.empty() ? std::string("The microphone")
                                                 : "The microphone “" + micName + "”")
                              : std::string("The system sound");
        std::string what = mic ? "microphone sound" : "system sound";
        std::optional<double> lostAt;
        for (const auto& e : events) {
            if (e.type != type) continue;
            if (!e.available && !lostAt) {
                lostAt = e.t;
            } else if (e.available && lostAt) {
                out.push_back(who + " stopped at " + timecode(*lostAt) + " and came back at " +
                              timecode(e.t) + ". The take has no " + what + " in between.");
                lostAt.reset();
            }
        }
        if (lostAt)
            out.push_back(who + " stopped at " + timecode(*lostAt) +
                          ". The recording went on without it, so the take has no " + what +
                          " from there.");
    }
    return out;
}

} // namespace velmo
