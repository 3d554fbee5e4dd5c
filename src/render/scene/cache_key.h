#pragma once

// Keys of the renderer's caches. Every part is written with its length in front, so free texts
// (titles, paths) can hold any character without two different inputs making the same key.

#include <QRectF>
#include <QSizeF>
#include <string>
#include <string_view>

namespace velmo {

class CacheKey {
public:
    explicit CacheKey(std::string_view kind) { add(kind); }

    CacheKey& add(std::string_view text);
    // Without this, a literal would pick the bool overload.
    CacheKey& add(const char* text) { return add(std::string_view(text)); }
    // Exact: equal doubles give equal text and different doubles different text.
    CacheKey& add(double value);
    CacheKey& add(int value) { return add(static_cast<long long>(value)); }
    CacheKey& add(long long value);
    CacheKey& add(bool value) { return add(std::string_view(value ? "true" : "false")); }
    CacheKey& add(const QRectF& r);
    CacheKey& add(const QSizeF& s);

    const std::string& text() const { return text_; }
    operator const std::string&() const { return text_; }

private:
    std::string text_;
};

} // namespace velmo
