#pragma once

// Equality of stored records: texts are equal when they are canonically equivalent Unicode (a
// precomposed "é" equals "e" plus a combining accent), numbers by value, lists element by element,
// optional values when both are absent or both present and equal.

#include "model/unicode_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace velmo {

template <class T> bool sameValue(const T& a, const T& b);

namespace detail {
template <class> inline constexpr bool isVector = false;
template <class U> inline constexpr bool isVector<std::vector<U>> = true;
template <class> inline constexpr bool isOptionalValue = false;
template <class U> inline constexpr bool isOptionalValue<std::optional<U>> = true;
} // namespace detail

// Field by field over a record's fields() list; records that hold text define == with it.
template <class T> bool sameFields(const T& a, const T& b) {
    return std::apply(
        [&](const auto&... f) { return (sameValue(a.*f.member, b.*f.member) && ...); },
        T::fields());
}

template <class T> bool sameValue(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, std::string>) {
        return text::canonicallyEqual(a, b);
    } else if constexpr (detail::isOptionalValue<T>) {
        return a.has_value() == b.has_value() && (!a || sameValue(*a, *b));
    } else if constexpr (detail::isVector<T>) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i])) return false;
        return true;
    } else {
        return a == b;
    }
}

} // namespace velmo
