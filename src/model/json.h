#pragma once

// Conventions shared by every stored record: compact JSON, keys in declaration order, optional
// fields left out, strict records that fail on a missing or unreadable value and lenient records
// whose fields fall back to their defaults one by one. Record headers declare themselves with
// model/json_fields.h; the files that read or write JSON include this one.

#include "model/geometry.h"
#include "model/json_fields.h"
#include "model/uuid.h"
#include "model/whole_file.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmo {

namespace json {

inline constexpr int kDefaultMaxDepth = 64;

// Parses bytes from outside: rejects invalid UTF-8, nesting deeper than maxDepth and inputs over
// maxBytes with a DecodeError.
Json parse(std::string_view bytes, std::size_t maxBytes = kDefaultMaxBytes,
           int maxDepth = kDefaultMaxDepth);

// Compact text as stored: slashes escaped, integral doubles written without a fraction. Throws
// EncodeError when any number is not finite.
std::string encode(const Json& value);

// Records provide `static T fromJson(const Json&)` (throws DecodeError) and `Json toJson() const`
// (throws EncodeError only through nested values).
template <class T>
concept Record = requires(const T& t, const Json& j) {
    { T::fromJson(j) } -> std::same_as<T>;
    { t.toJson() } -> std::same_as<Json>;
};

[[noreturn]] void fail(std::string_view what);

template <class T> struct Codec;

template <class T> T read(const Json& j) {
    return Codec<T>::read(j);
}
template <class T> Json write(const T& v) {
    return Codec<T>::write(v);
}

template <> struct Codec<double> {
    static double read(const Json& j);
    static Json write(double v) { return v; }
};
template <> struct Codec<std::int64_t> {
    static std::int64_t read(const Json& j);
    static Json write(std::int64_t v) { return v; }
};
template <> struct Codec<int> {
    static int read(const Json& j);
    static Json write(int v) { return v; }
};
template <> struct Codec<bool> {
    static bool read(const Json& j);
    static Json write(bool v) { return v; }
};
template <> struct Codec<std::string> {
    static std::string read(const Json& j);
    static Json write(const std::string& v) { return v; }
};
template <> struct Codec<Uuid> {
    static Uuid read(const Json& j);
    static Json write(const Uuid& v) { return v.string(); }
};
template <> struct Codec<Point> {
    static Point read(const Json& j);
    static Json write(const Point& p) { return Json::array({p.x, p.y}); }
};
template <> struct Codec<Size> {
    static Size read(const Json& j);
    static Json write(const Size& s) { return Json::array({s.width, s.height}); }
};
template <> struct Codec<Rect> {
    static Rect read(const Json& j);
    static Json write(const Rect& r) {
        return Json::array({Codec<Point>::write(r.origin), Codec<Size>::write(r.size)});
    }
};
template <StoredEnum E> struct Codec<E> {
    static E read(const Json& j) {
        if (!j.is_string()) fail("expected a text");
        if (auto v = fromText<E>(j.get_ref<const std::string&>())) return *v;
        fail("unknown value \"" + j.get<std::string>() + "\"");
    }
    static Json write(E v) { return std::string(text(v)); }
};
template <Record R> struct Codec<R> {
    static R read(const Json& j) { return R::fromJson(j); }
    static Json write(const R& r) { return r.toJson(); }
};
template <class T> struct Codec<std::vector<T>> {
    static std::vector<T> read(const Json& j) {
        if (!j.is_array()) fail("expected a list");
        std::vector<T> out;
        out.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            try {
                out.push_back(Codec<T>::read(j[i]));
            } catch (const DecodeError& e) {
                fail("[" + std::to_string(i) + "]: " + e.message());
            }
        }
        return out;
    }
    static Json write(const std::vector<T>& v) {
        Json out = Json::array();
        for (const auto& item : v)
            out.push_back(Codec<T>::write(item));
        return out;
    }
};

// Fails unless j is an object; every record reader starts with it.
void requireObject(const Json& j);

// Strict: the key must be present and readable.
template <class T> T required(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) fail(std::string("missing \"") + key + "\"");
    try {
        return Codec<T>::read(*it);
    } catch (const DecodeError& e) {
        fail(std::string("\"") + key + "\": " + e.message());
    }
}

// Optional: absent or null gives nothing; a present value must be readable.
template <class T> std::optional<T> optional(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    try {
        return Codec<T>::read(*it);
    } catch (const DecodeError& e) {
        fail(std::string("\"") + key + "\": " + e.message());
    }
}

// Lenient: the default when the key is absent, null or unreadable. Never fails.
template <class T> T value(const Json& obj, const char* key, T fallback) {
    if (!obj.is_object()) return fallback;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return fallback;
    try {
        return Codec<T>::read(*it);
    } catch (const DecodeError&) {
        return fallback;
    } catch (const nlohmann::json::exception&) {
        return fallback;
    }
}

// Lenient optional: absent, null or unreadable give nothing.
template <class T> std::optional<T> valueOptional(const Json& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    try {
        return Codec<T>::read(*it);
    } catch (const DecodeError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Counts, on this thread and while it lives, the list entries that lenient records left out
// because they could not be read. Scopes nest; the innermost one counts.
class SkippedEntries {
public:
    SkippedEntries();
    ~SkippedEntries();
    SkippedEntries(const SkippedEntries&) = delete;
    SkippedEntries& operator=(const SkippedEntries&) = delete;
    int count() const { return count_; }
    // Adds to the innermost live scope of this thread, if any.
    static void add(int n);

private:
    SkippedEntries* outer_;
    int count_ = 0;
};

template <class> inline constexpr bool isList = false;
template <class U> inline constexpr bool isList<std::vector<U>> = true;

// The entries of a list that read, in order; each one that does not is left out and counted in
// SkippedEntries. A value that is no list gives nothing and counts as one.
template <class T> std::vector<T> readEach(const Json& list) {
    if (!list.is_array()) {
        SkippedEntries::add(1);
        return {};
    }
    std::vector<T> out;
    out.reserve(list.size());
    for (const Json& entry : list) {
        try {
            out.push_back(Codec<T>::read(entry));
        } catch (const DecodeError&) {
            SkippedEntries::add(1);
        } catch (const nlohmann::json::exception&) {
            SkippedEntries::add(1);
        }
    }
    return out;
}

// A list inside a lenient record: one bad entry costs only itself (readEach). Absent or null
// gives the fallback, and so does a value that is no list.
template <class T>
std::vector<T> valueEach(const Json& obj, const char* key, std::vector<T> fallback) {
    if (!obj.is_object()) return fallback;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return fallback;
    if (!it->is_array()) {
        SkippedEntries::add(1);
        return fallback;
    }
    return readEach<T>(*it);
}

template <class T> void put(Json& obj, const char* key, const T& v) {
    obj[key] = Codec<T>::write(v);
}

template <class T> void put(Json& obj, const char* key, const std::optional<T>& v) {
    if (v) obj[key] = Codec<T>::write(*v);
}

template <class> inline constexpr bool isOptional = false;
template <class U> inline constexpr bool isOptional<std::optional<U>> = true;

// A record may bound what it read (`void bound()`): values far outside any sensible range, which
// only a damaged or hand-edited file holds, are brought within it.
template <class T> void boundRead(T& record) {
    if constexpr (requires { record.bound(); }) record.bound();
}

// Reading and writing a record through its fields() (model/json_fields.h).
template <class T> T readStrict(const Json& j) {
    requireObject(j);
    T out{};
    auto readOne = [&](const auto& f) {
        auto& into = out.*f.member;
        using M = std::remove_reference_t<decltype(into)>;
        if constexpr (isOptional<M>)
            into = optional<typename M::value_type>(j, f.key);
        else
            into = required<M>(j, f.key);
    };
    std::apply([&](const auto&... f) { (readOne(f), ...); }, T::fields());
    boundRead(out);
    return out;
}

template <class T> T readLenient(const Json& j) {
    requireObject(j);
    T out{};
    auto readOne = [&](const auto& f) {
        auto& into = out.*f.member;
        using M = std::remove_reference_t<decltype(into)>;
        if constexpr (isOptional<M>)
            into = valueOptional<typename M::value_type>(j, f.key);
        else if constexpr (isList<M>)
            into = valueEach(j, f.key, into);
        else
            into = value(j, f.key, into);
    };
    std::apply([&](const auto&... f) { (readOne(f), ...); }, T::fields());
    boundRead(out);
    return out;
}

template <class T> Json writeFields(const T& v) {
    Json j = Json::object();
    std::apply([&](const auto&... f) { (put(j, f.key, v.*f.member), ...); }, T::fields());
    return j;
}

// A record from stored bytes / to stored bytes.
template <class T> T decode(std::string_view bytes) {
    return Codec<T>::read(parse(bytes));
}
template <class T> std::string encodeRecord(const T& v) {
    return encode(Codec<T>::write(v));
}

} // namespace json

// Encodes first, so a document that cannot be encoded leaves the file untouched.
void writeJsonFile(const std::filesystem::path& path, const Json& value);

} // namespace velmo
