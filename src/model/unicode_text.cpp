/*
 * Trims, compares, counts and rewrites UTF-8 text with the help of ICU. Three private walkers do
 * the scanning: one works inwards from both ends, one steps by user-perceived characters, and one
 * passes each code point to a replacement function. The public functions mostly supply the rule
 * for a walker, while the comparisons go through NFC and, where case is ignored, case folding.
 * Nothing is kept between calls.
 */
#include "model/unicode_text.h"

#include <memory>
#include <optional>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace velmo::text {

namespace {

// Converts to UTF-16 in NFC, so "e" followed by U+0301 becomes the single U+00E9 and matches text
// typed either way. If ICU cannot normalise, the converted text is used as it is.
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
        // A negative c marks a malformed byte sequence. Trimming stops there, so broken bytes are
        // kept and not silently dropped.
        if (c < 0 || !drop(c)) break;
        begin = next;
    }
    int32_t end = length;
    // Scanning back no further than begin keeps the ends from crossing: when the first loop has
    // dropped the whole text, this one does not run and the result is empty.
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(bytes, begin, prev, c);
        if (c < 0 || !drop(c)) break;
        end = prev;
    }
    return std::string(text.substr(std::size_t(begin), std::size_t(end - begin)));
}

// Walks `text` one user-perceived character at a time: `step` gets the byte offset after each
// and returns false to stop. Without ICU's break data it steps by code points instead.
template <class Step> void eachGrapheme(std::string_view text, Step step) {
    if (text.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Opening the text as UTF-8 makes the iterator report byte offsets into it, which step needs.
    // A UnicodeString would give UTF-16 positions instead.
    UText* ut = U_SUCCESS(status) ? utext_openUTF8(nullptr, text.data(),
                                                   static_cast<int64_t>(text.size()), &status)
                                  : nullptr;
    if (ut && U_SUCCESS(status)) breaks->setText(ut, status);
    // Checked again because setText can fail too. The UText stays open until the walk is over,
    // since the iterator reads through it.
    if (ut && U_SUCCESS(status)) {
        breaks->first();
        for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next())
            if (!step(static_cast<std::size_t>(at))) break;
        utext_close(ut);
        return;
    }
    if (ut) utext_close(ut);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    // In this fallback "e" followed by U+0301 counts as two steps instead of one.
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (!step(static_cast<std::size_t>(i))) break;
    }
}

} // namespace

// Uses Unicode white space, so a no-break space at either end goes too; inner spaces stay.
std::string trimmed(std::string_view text) {
    return trimWhere(text, [](UChar32 c) { return bool(u_isUWhiteSpace(c)); });
}

// "(ok)" becomes "ok", but "ok! " is unchanged, because the final space is not punctuation and
// stops the scan.
std::string trimmedPunctuation(std::string_view text) {
    return trimWhere(text, [](UChar32 c) { return bool(u_ispunct(c)); });
}

// The root locale keeps the result independent of the user's language: "I" gives "i" on a Turkish
// system as well. The byte length may change, so offsets into the input do not carry over.
std::string lowercased(std::string_view text) {
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    std::string out;
    s.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// Folding may lengthen the text, so "Straße" equals "STRASSE"; comparing lengths first would be
// wrong.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return composed(a).foldCase() == composed(b).foldCase();
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // Identical bytes need no conversion, which spares the common case two normalisations.
    if (a == b) return true;
    return composed(a) == composed(b);
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    icu::UnicodeString haystack = composed(text).foldCase();
    icu::UnicodeString needle = composed(part).foldCase();
    return haystack.indexOf(needle) >= 0;
}

// The range from 0x2028 also takes in the line and paragraph separators, which come just before
// the embedding and override controls.
bool isDirectionControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

namespace {

// The text with each character (or -1 for a byte that is not valid UTF-8) replaced by what
// `replace` gives: nothing keeps it, any text stands in its place.
template <class Replace> std::string eachCharacter(std::string_view text, Replace replace) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    std::string out;
    out.reserve(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // The view is copied into out before replace runs again, so it need stay valid only until
        // the next call. Kept characters are copied as their original bytes, malformed ones
        // included.
        if (const std::optional<std::string_view> instead = replace(c))
            out += *instead;
        else
            out.append(text.substr(std::size_t(start), std::size_t(i - start)));
    }
    return out;
}

} // namespace

std::string printable(std::string_view text) {
    return eachCharacter(text, [](UChar32 c) -> std::optional<std::string_view> {
        // The first test also catches the -1 given for malformed bytes, and tabs and line breaks
        // along with the other control characters.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || isDirectionControl(char32_t(c)))
            return "\xEF\xBF\xBD";
        return std::nullopt;
    });
}

std::string withoutDirectionControls(std::string_view text) {
    return eachCharacter(text, [](UChar32 c) -> std::optional<std::string_view> {
        // Malformed bytes are ruled out before the cast, which would turn -1 into a huge code
        // point, and pass through unchanged.
        if (c >= 0 && isDirectionControl(char32_t(c))) return "";
        return std::nullopt;
    });
}

std::string withPlainSpaces(std::string_view text) {
    return eachCharacter(text, [](UChar32 c) -> std::optional<std::string_view> {
        // These are the spaces that forbid a line break; other Unicode spaces are kept.
        if (c == 0xA0 || c == 0x2007 || c == 0x202F) return " ";
        return std::nullopt;
    });
}

std::string replacedCharacters(std::string_view text,
                               const std::function<std::optional<std::string>(char32_t)>& replace) {
    // Lives outside the lambda because the returned view points into it. The next character
    // overwrites it, by which time the text has been appended.
    std::optional<std::string> instead;
    return eachCharacter(text, [&](UChar32 c) -> std::optional<std::string_view> {
        if (c < 0 || !(instead = replace(char32_t(c)))) return std::nullopt;
        return *instead;
    });
}

std::size_t graphemeCount(std::string_view text) {
    std::size_t n = 0;
    eachGrapheme(text, [&](std::size_t) {
        ++n;
        return true;
    });
    return n;
}

// With count 2, "abc" stops after byte offset 2 and gives "ab". A count beyond the end gives the
// whole text.
std::string graphemePrefix(std::string_view text, std::size_t count) {
    std::size_t end = 0, n = 0;
    // The step records an offset before it compares, so without this test a count of 0 would still
    // return one character.
    if (count > 0)
        eachGrapheme(text, [&](std::size_t after) {
            end = after;
            return ++n < count;
        });
    return std::string(text.substr(0, end));
}

} // namespace velmo::text
