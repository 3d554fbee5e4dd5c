/*
 * Answers whether an input is still missing by its latest event, and fills a track with zero
 * samples in chunks of at most one second.
 */
#include "capture/lost_inputs.h"

#include "platform/media/movie_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace velmo {

bool stillLost(const std::vector<InputEvent>& events, StreamOutputType type) {
    // Searched from the back; an input without events counts as present.
    auto last = std::find_if(events.rbegin(), events.rend(),
                             [&](const InputEvent& e) { return e.type == type; });
    return last != events.rend() && !last->available;
}

void writeSilence(MovieWriter& writer, int track, int channels, int sampleRate, double from,
                  double to) {
    // A second at a time, so a long silence never needs much memory.
    std::vector<float> silence(std::size_t(sampleRate) * std::size_t(channels), 0.0f);
    // A remainder of a millisecond or less is left out.
    while (to - from > 0.001) {
        int frames =
            static_cast<int>(std::min<double>(sampleRate, std::ceil((to - from) * sampleRate)));
        // Waits about one second at most (200 × 5 ms), then tries the append anyway.
        for (int i = 0; i < 200 && !writer.isReadyForAudio(track); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!writer.appendAudio(track, silence.data(), frames, from)) break;
        from += double(frames) / sampleRate;
    }
}

} // namespace velmo
