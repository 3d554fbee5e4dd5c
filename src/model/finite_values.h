#pragma once

// Whether every number of a stored record is finite. A record holding NaN or infinity can't be
// written (the JSON writer refuses it), so editors check before such a value enters a document.

#include "model/geometry.h"
#include "model/json_fields.h"

#include <cmath>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

namespace velmo {

template <class T> bool allFinite(const T& value);

namespace detail {
template <class T>
concept HasFields = requires {
    T::fields();
};
template <class> inline constexpr bool isFiniteVector = false;
template <class U> inline constexpr bool isFiniteVector<std::vector<U>> = true;
template <class> inline constexpr bool isFiniteOptional = false;
template <class U> inline constexpr bool isFiniteOptional<std::optional<U>> = true;
} // namespace detail

template <class T> bool allFinite(const T& value) {
    if constexpr (std::is_floating_point_v<T>) {
        return std::isfinite(value);
    } else if constexpr (std::is_same_v<T, Point>) {
        return std::isfinite(value.x) && std::isfinite(value.y);
    } else if constexpr (std::is_same_v<T, Size>) {
        return std::isfinite(value.width) && std::isfinite(value.height);
    } else if constexpr (std::is_same_v<T, Rect>) {
        return allFinite(value.origin) && allFinite(value.size);
    } else if constexpr (detail::isFiniteOptional<T>) {
        return !value || allFinite(*value);
    } else if constexpr (detail::isFiniteVector<T>) {
        for (const auto& v : value)
            if (!allFinite(v)) return false;
        return true;
    } else if constexpr (detail::HasFields<T>) {
        return std::apply([&](const auto&... f) { return (allFinite(value.*f.member) && ...); },
                          T::fields());
    } else {
        return true; // texts, identifiers, enumerations, flags, whole numbers
    }
}

} // namespace velmo
