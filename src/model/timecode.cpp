#include "model/timecode.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace velmo {

std::string timecode(double seconds, bool tenths) {
    // Clamped so that a hand-edited duration cannot overflow the minute count.
    double t = std::isfinite(seconds) && seconds > 0 ? std::min(seconds, 1e15) : 0;
    // Rounded to tenths before splitting, so 59.96 s reads 1:00.0 rather than 0:60.0.
    if (tenths) t = std::nearbyint(t * 10) / 10;
    double minutes = std::floor(t / 60);
    double rest = std::max(0.0, t - minutes * 60);
    auto m = static_cast<long long>(minutes);
    if (tenths) return fmt::format("{}:{:04.1f}", m, rest);
    return fmt::format("{}:{:02d}", m, std::min(59, static_cast<int>(rest)));
}

} // namespace velmo
