#include "model/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace velmo::text {

namespace {

icu::UnicodeString composed(std::string_view text) {
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return s;
    icu::UnicodeString out = nfc->normalize(s, status);
    return U_FAILURE(status) ? s : out;
}

// `text` without the code points at either end for which `drop` holds.
template <class Drop> std::string trimWhere(std::string_view text, Drop drop) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = int32_t(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !drop(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(bytes, begin, prev, c);
        if (c < 0 || !drop(c)) break;
        end = prev;
    }
    return std::string(text.substr(std::size_t(begin), std::size_t(end - begin)));
}

} // namespace

std::string trimmed(std::string_view text) {
    return trimWhere(text, [](UChar32 c) { return bool(u_isUWhiteSpace(c)); });
}

std::string trimmedPunctuation(std::string_view text) {
    return trimWhere(text, [](UChar32 c) { return bool(u_ispunct(c)); });
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    std::string out;
    s.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return composed(a).foldCase() == composed(b).foldCase();
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return composed(a) == composed(b);
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    icu::UnicodeString haystack = composed(text).foldCase();
    icu::UnicodeString needle = composed(part).foldCase();
    return haystack.indexOf(needle) >= 0;
}

} // namespace velmo::text
