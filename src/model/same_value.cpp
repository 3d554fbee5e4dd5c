/*
 * Compares two UTF-8 texts by canonical equivalence, cheapest test first, so ICU normalizes only
 * unequal texts of which at least one holds non-ASCII bytes.
 */
#include "model/same_value.h"

#include <algorithm>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace velmo {

bool sameText(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Texts that differ only in ASCII cannot be canonically equivalent.
    auto ascii = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
    };
    if (ascii(a) && ascii(b)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return false;
    icu::UnicodeString na = nfd->normalize(icu::UnicodeString::fromUTF8(a), status);
    icu::UnicodeString nb = nfd->normalize(icu::UnicodeString::fromUTF8(b), status);
    // ICU calls do nothing once status holds a failure, so this one test covers both
    // normalizations.
    return U_SUCCESS(status) && na == nb;
}

} // namespace velmo
