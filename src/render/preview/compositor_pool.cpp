#include "render/preview/compositor_pool.h"

#include <chrono>

namespace velmo {

CompositorPool::CompositorPool(int size, LivePreview* live) {
    for (int i = 0; i < std::max(1, size); ++i)
        drawers_.push_back(std::make_unique<Drawer>(live));
}

CompositorPool::~CompositorPool() = default;

void CompositorPool::draw(std::shared_ptr<const VideoComposition> video,
                          std::shared_ptr<const SourceFrames> sources, std::function<bool()> wanted,
                          std::function<void(std::optional<QImage>, double)> finish) {
    Drawer& d = *drawers_[turn_++ % drawers_.size()];
    d.queue.async([&d, video = std::move(video), sources = std::move(sources),
                   wanted = std::move(wanted), finish = std::move(finish)] {
        if (!wanted()) return finish(std::nullopt, 0);
        const auto started = std::chrono::steady_clock::now();
        std::optional<QImage> frame;
        try {
            frame = d.compositor.draw(*video, *sources);
        } catch (const std::exception&) {
            frame.reset(); // a frame that cannot be drawn is not shown, like a missing one
        }
        finish(std::move(frame),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    });
}

} // namespace velmo
