/*
 * Spreads playback frames over several compositors in rotation, each drawing on its own queue, so
 * frames may finish out of order.
 */
#include "render/preview/compositor_pool.h"

#include <chrono>

namespace velmo {

CompositorPool::CompositorPool(int size, LivePreview* live) {
    // At least one drawer is made even for a size of zero or less, as draw() takes turn_ modulo
    // their number.
    for (int i = 0; i < std::max(1, size); ++i)
        drawers_.push_back(std::make_unique<Drawer>(live));
}

CompositorPool::~CompositorPool() = default;

void CompositorPool::draw(std::shared_ptr<const VideoComposition> video,
                          std::shared_ptr<const SourceFrames> sources, std::function<bool()> wanted,
                          std::function<void(Drawn)> finish) {
    Drawer& d = *drawers_[turn_++ % drawers_.size()];
    d.queue.async([&d, video = std::move(video), sources = std::move(sources),
                   wanted = std::move(wanted), finish = std::move(finish)] {
        Drawn drawn;
        // A skipped frame still reaches finish, with no image, no error and zero seconds.
        if (!wanted()) return finish(std::move(drawn));
        const auto started = std::chrono::steady_clock::now();
        try {
            drawn.image = d.compositor.draw(*video, *sources);
        } catch (...) {
            // The failure travels to the caller in the result instead of escaping the queue's
            // task.
            drawn.error = std::current_exception();
        }
        drawn.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        finish(std::move(drawn));
    });
}

} // namespace velmo
