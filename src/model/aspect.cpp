#include "model/aspect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velmo {

Size aspectSize(Aspect aspect, double shortSide) {
    if (!(shortSide >= 0) || !std::isfinite(shortSide)) return {};
    constexpr double kLimit = 1e15; // keeps s × 16 well inside the exactly representable range
    const double s = std::min(shortSide, kLimit);
    // Nearest whole number, halves away from zero, then the lowest bit cleared.
    auto even = [](double v) { return double(std::int64_t(std::round(v)) & ~std::int64_t(1)); };
    const double a = even(s);
    const double b = even((s * 4) / 3);
    const double c = even((s * 16) / 9);
    switch (aspect) {
    case Aspect::wide:
        return {c, a};
    case Aspect::classic:
        return {b, a};
    case Aspect::square:
        return {a, a};
    case Aspect::portrait:
        return {a, b};
    case Aspect::tall:
        return {a, c};
    }
    return {};
}

} // namespace velmo
