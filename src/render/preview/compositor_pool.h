#pragma once

// A few compositors that draw playback frames at once, each on its own serial queue
// "velmo.compositor" with its own renderer. Frames are handed to them in turn; the caller puts
// the results back in order.
//
// Threads: draw() from one feeding thread; `wanted` and `finish` run on the compositors' queues.

#include "platform/process/serial_queue.h"
#include "render/preview/playback_compositor.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmo {

class CompositorPool {
public:
    CompositorPool(int size, LivePreview* live);
    ~CompositorPool(); // runs the drawings already queued

    int size() const { return int(drawers_.size()); }

    // What became of one frame: the picture (nothing when skipped or when nothing covers its
    // time), the seconds the drawing took, and the failure when it could not be drawn.
    struct Drawn {
        std::optional<QImage> image;
        double seconds = 0;
        std::exception_ptr error;
    };

    // Draws `sources` by `video` on the next compositor. `wanted` is asked right before drawing:
    // false skips the frame.
    void draw(std::shared_ptr<const VideoComposition> video,
              std::shared_ptr<const SourceFrames> sources, std::function<bool()> wanted,
              std::function<void(Drawn)> finish);

private:
    struct Drawer {
        explicit Drawer(LivePreview* live) : compositor(live), queue("velmo.compositor") {}
        PlaybackCompositor compositor; // used on queue only
        SerialQueue queue;             // destroyed first, so its tasks finish first
    };
    std::vector<std::unique_ptr<Drawer>> drawers_;
    std::size_t turn_ = 0;
};

} // namespace velmo
