#pragma once

// What a stored record needs to declare itself: the JSON value type (declared only), the errors
// of reading and writing, the stored texts of enumerations and the list of a record's fields.
// Reading and writing themselves live in model/json.h, which only the files that do them include.

#include "model/velmo_error.h"

#include <array>
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace velmo {

using Json = nlohmann::ordered_json;
using namespace std::string_view_literals;

// A record could not be read. The message names the key path that failed.
class DecodeError : public VelmoError {
public:
    using VelmoError::VelmoError;
};

// A record could not be written (a number that is not finite).
class EncodeError : public VelmoError {
public:
    using VelmoError::VelmoError;
};

namespace json {

// Enumerations are stored by their case texts. Specialise with a constexpr array `items` of
// {case, text} pairs, in declaration order (tables are written with "text"sv literals).
template <class E> struct EnumTexts;

template <class E>
concept StoredEnum = std::is_enum_v<E> && requires {
    EnumTexts<E>::items;
};

template <StoredEnum E> std::string_view text(E value) {
    for (const auto& [v, t] : EnumTexts<E>::items)
        if (v == value) return t;
    return {};
}

template <StoredEnum E> std::optional<E> fromText(std::string_view t) {
    for (const auto& [v, name] : EnumTexts<E>::items)
        if (name == t) return v;
    return std::nullopt;
}

// Every case in declaration order.
template <StoredEnum E> constexpr auto allCases() {
    std::array<E, EnumTexts<E>::items.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = EnumTexts<E>::items[i].first;
    return out;
}

// Records may list their fields once, in declaration order:
//   static constexpr auto fields() { return std::tuple{json::field("t", &Word::t), ...}; }
// and then read and write themselves with readStrict / readLenient / writeFields (model/json.h).
// Optional members are optional keys; strict reading fails on the first bad key, lenient reading
// keeps the member's default for each bad key, and of a list the entries that read.
template <class T, class M> struct Field {
    const char* key;
    M T::*member;
};

template <class T, class M> constexpr Field<T, M> field(const char* key, M T::*member) {
    return {key, member};
}

} // namespace json

} // namespace velmo
