#pragma once

// The caches of one scene renderer. Every lookup and insertion happens under the one mutex
// (private to render_cache.cpp); a producer's build function runs while the mutex is held, so a
// build must never ask this cache for another entry: fetch what it needs first.
//
// Whole-output layers (background, shadow, frame art, bubble art) share one dictionary that is
// emptied when it holds more than 8 entries as a new one comes in; corner masks likewise above
// 16; sprites (cursor pictures, logos) are kept; every other kind of picture has one slot that
// is replaced whenever its key changes. Everything stored is immutable and shared, so a hit
// hands back the same object as long as its key does not change.

#include "model/tone.h"
#include "render/scene/shared_image.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

class RenderCache {
public:
    static constexpr std::size_t kMaxLayers = 8;
    static constexpr std::size_t kMaxMasks = 16;

    // Single-slot kinds used by the overlay layers.
    enum class Slot { textScreen, keystrokes, cursorPath, caption, card, floatingBackdrop };

    Layer layer(const std::string& key, const std::function<Layer()>& build);
    SharedImage mask(const std::string& key, const std::function<SharedImage()>& build);
    // Kept for the renderer's life; an empty result is not kept.
    Layer sprite(const std::string& key, const std::function<Layer()>& build);
    // The colour cube of a tone's colour part.
    std::shared_ptr<const std::vector<float>>
    cube(const Tone& key, const std::function<std::vector<float>()>& build);
    // Any value kept in a single slot.
    template <class T>
    std::shared_ptr<const T> slot(Slot kind, const std::string& key,
                                  const std::function<std::shared_ptr<const T>()>& build) {
        return std::static_pointer_cast<const T>(
            slotValue(kind, key, [&]() -> std::shared_ptr<const void> { return build(); }));
    }

    std::size_t layerCount() const;
    std::size_t maskCount() const;

private:
    std::shared_ptr<const void>
    slotValue(Slot kind, const std::string& key,
              const std::function<std::shared_ptr<const void>()>& build);

    struct SlotEntry {
        std::string key;
        std::shared_ptr<const void> value;
    };

    mutable std::mutex mutex_;
    std::map<std::string, Layer> layers_;            // guarded by mutex_
    std::map<std::string, SharedImage> masks_;       // guarded by mutex_
    std::map<std::string, Layer> sprites_;           // guarded by mutex_
    std::optional<Tone> cubeKey_;                    // guarded by mutex_
    std::shared_ptr<const std::vector<float>> cube_; // guarded by mutex_
    std::map<Slot, SlotEntry> slots_;                // guarded by mutex_
};

} // namespace velmo
