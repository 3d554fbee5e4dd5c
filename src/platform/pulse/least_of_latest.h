#pragma once

// The least of the last N values seen: a figure that is sometimes inflated by a late or busy
// moment, read by its quickest (or smallest) recent sample. Not thread-safe.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

namespace velmo::pulse {

template <class T, std::size_t N> class LeastOfLatest {
public:
    void add(T value) { latest_[seen_++ % N] = value; }
    // None before the first value.
    std::optional<T> least() const {
        if (seen_ == 0) return std::nullopt;
        return *std::min_element(latest_.begin(), latest_.begin() + std::min(seen_, N));
    }
    void clear() { seen_ = 0; }

private:
    std::array<T, N> latest_{};
    std::size_t seen_ = 0;
};

} // namespace velmo::pulse
