#pragma once

// Sound inputs that go away during a take (a microphone that is unplugged) and may come back:
// when each went and returned, and the silence that keeps a track as long as the picture when
// its input is still gone at the end.

#include "platform/capture/screen_stream.h"

#include <vector>

namespace velmo {

class MovieWriter;

// A sound input that went away or came back, at take time t (0 before the start).
struct InputEvent {
    StreamOutputType type = StreamOutputType::microphone;
    bool available = false;
    double t = 0;
    bool beforeStart = false; // told before the take began: the input was not there at its start
};

// Whether the input of `type` is gone after these events, in take order.
bool stillLost(const std::vector<InputEvent>& events, StreamOutputType type);

// Writes silence to a sound track of `writer` from `from` to `to` (movie seconds).
void writeSilence(MovieWriter& writer, int track, int channels, int sampleRate, double from,
                  double to);

} // namespace velmo
