#include "render/scene/cache_key.h"

#include <fmt/format.h>

namespace velmo {

CacheKey& CacheKey::add(std::string_view text) {
    text_ += fmt::format("{}:", text.size());
    text_ += text;
    text_ += ';';
    return *this;
}

CacheKey& CacheKey::add(double value) {
    // Shortest text that reads back as the same double; 0 and -0 draw alike.
    return add(std::string_view(fmt::format("{}", value == 0 ? 0.0 : value)));
}

CacheKey& CacheKey::add(long long value) {
    return add(std::string_view(fmt::format("{}", value)));
}

CacheKey& CacheKey::add(const QRectF& r) {
    return add(r.x()).add(r.y()).add(r.width()).add(r.height());
}

CacheKey& CacheKey::add(const QSizeF& s) {
    return add(s.width()).add(s.height());
}

} // namespace velmo
