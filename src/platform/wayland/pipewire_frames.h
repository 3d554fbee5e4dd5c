#pragma once

// Pictures (and the pointer, where the desktop sends it) of one PipeWire video stream, read from
// shared-memory buffers on PipeWire's own thread: every picture, oldest first, when several wait.
//
// Threads: start() and stop() on one thread; the handlers run on the PipeWire thread, one call
// at a time, and never after stop() returned.

#include "model/geometry.h"
#include "platform/media/image_buffer.h"
#include "platform/process/clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmo::wayland {

// One picture as PipeWire holds it: valid only during the handler call.
struct RawPicture {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool rgbOrder = false; // bytes R, G, B, x instead of B, G, R, x
    HostTime time = 0;     // when the desktop made it, or else when it arrived
};

struct StreamPointer {
    bool visible = false;
    Point position;                     // stream pixels, from the picture's top-left
    std::optional<ImageBuffer> picture; // premultiplied BGRA, when the desktop sent a new one
    Point hotSpot;                      // pixels
};

class PipeWireFrames {
public:
    using PictureHandler = std::function<void(const RawPicture&)>;
    using PointerHandler = std::function<void(const StreamPointer&)>;
    using ErrorHandler = std::function<void(const std::string& message)>;

    PipeWireFrames(PictureHandler onPicture, PointerHandler onPointer, ErrorHandler onError);
    ~PipeWireFrames(); // stops
    PipeWireFrames(const PipeWireFrames&) = delete;
    PipeWireFrames& operator=(const PipeWireFrames&) = delete;

    // Connects to the remote `fd` (taking it over) and to `node` on it. Throws VelmoError when
    // PipeWire refuses.
    void start(int fd, std::uint32_t node);
    void stop();
    // Pauses and resumes the stream: a desktop that sends pictures only on change sends the
    // screen as it is now when a reader comes back. Any thread, while started.
    void refresh();
    // Whether the desktop has sent a buffer: its pictures are on their way. A stream that agreed
    // on a format may still carry none (KWin on a virtual output). Any thread.
    bool sending() const;

    struct State; // PipeWire's callbacks reach it

private:
    std::unique_ptr<State> state_;
};

} // namespace velmo::wayland
