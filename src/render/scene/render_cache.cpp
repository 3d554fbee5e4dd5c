/*
 * Returns stored values by key and runs the caller's build function on a miss. Because the lock
 * spans both, two threads that want the same missing key build it once, but a slow build holds up
 * every other lookup. Each build runs before its container changes, so one that throws leaves the
 * old entries in place.
 */
#include "render/scene/render_cache.h"

namespace velmo {

namespace {
template <class Map, class Build>
auto lookup(Map& map, const std::string& key, std::size_t limit, const Build& build) {
    if (auto it = map.find(key); it != map.end()) return it->second;
    auto value = build();
    // Tested before the insertion, so a limit of 8 allows 9 entries; the next new key empties the
    // map and is then its only entry.
    if (map.size() > limit) map.clear();
    map.emplace(key, value);
    return value;
}
} // namespace

Layer RenderCache::layer(const std::string& key, const std::function<Layer()>& build) {
    std::lock_guard lock(mutex_);
    return lookup(layers_, key, kMaxLayers, build);
}

SharedImage RenderCache::mask(const std::string& key, const std::function<SharedImage()>& build) {
    std::lock_guard lock(mutex_);
    return lookup(masks_, key, kMaxMasks, build);
}

Layer RenderCache::sprite(const std::string& key, const std::function<Layer()>& build) {
    std::lock_guard lock(mutex_);
    if (auto it = sprites_.find(key); it != sprites_.end()) return it->second;
    Layer value = build();
    // A picture that failed to load is not kept: the next frame tries again.
    if (!value.empty()) sprites_.emplace(key, value);
    return value;
}

std::shared_ptr<const std::vector<float>>
RenderCache::cube(const Tone& key, const std::function<std::vector<float>()>& build) {
    std::lock_guard lock(mutex_);
    if (!cubeKey_ || !(*cubeKey_ == key)) {
        cube_ = std::make_shared<const std::vector<float>>(build());
        // Set after the build, so the key never names a cube that was not made.
        cubeKey_ = key;
    }
    return cube_;
}

std::shared_ptr<const void>
RenderCache::slotValue(Slot kind, const std::string& key,
                       const std::function<std::shared_ptr<const void>()>& build) {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(kind);
    // The stored type is erased and slot() casts it back unchecked, so a kind must be used with
    // one T throughout.
    if (it != slots_.end() && it->second.key == key) return it->second.value;
    auto value = build();
    slots_[kind] = SlotEntry{key, value};
    return value;
}

std::size_t RenderCache::layerCount() const {
    std::lock_guard lock(mutex_);
    return layers_.size();
}

std::size_t RenderCache::maskCount() const {
    std::lock_guard lock(mutex_);
    return masks_.size();
}

} // namespace velmo
