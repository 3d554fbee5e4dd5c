/*
 * Turns locale identifiers into readable names through ICU, written either in the locale's own
 * language or in that of ICU's default locale. Both lookups put the identifier into underscore
 * form, give up when ICU has no language name for it, and convert the result to UTF-8.
 */
#include "model/locale_name.h"

#include <algorithm>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velmo {

namespace {

// ICU names a language it has no name for by its code ("c" for the plain C locale).
bool hasName(const icu::Locale& locale, const icu::Locale& in) {
    icu::UnicodeString name;
    locale.getDisplayLanguage(in, name);
    // Case is ignored, so a code handed back in other letter case still counts as no name.
    return !name.isEmpty() && name.caseCompare(icu::UnicodeString(locale.getLanguage()), 0) != 0;
}

} // namespace

std::string localeOwnName(const std::string& identifier) {
    std::string id = identifier;
    std::replace(id.begin(), id.end(), '-', '_');
    const icu::Locale locale(id.c_str());
    if (locale.isBogus() || id.empty() || std::string(locale.getLanguage()).empty() ||
        !hasName(locale, locale))
        return identifier;
    icu::UnicodeString name;
    locale.getDisplayName(locale, name);
    std::string out;
    name.toUTF8String(out);
    return out.empty() ? identifier : out;
}

std::optional<std::string> localeDisplayName(const std::string& identifier) {
    std::string id = identifier;
    std::replace(id.begin(), id.end(), '-', '_');
    const icu::Locale locale(id.c_str());
    // The name is tested in the default locale's language, the one it will be written in; a locale
    // can have a name there and none in its own.
    if (locale.isBogus() || id.empty() || std::string(locale.getLanguage()).empty() ||
        !hasName(locale, icu::Locale::getDefault()))
        return std::nullopt;
    icu::UnicodeString name;
    locale.getDisplayName(icu::Locale::getDefault(), name);
    std::string out;
    name.toUTF8String(out);
    if (out.empty()) return std::nullopt;
    return out;
}

std::string currentLanguageCode() {
    return icu::Locale::getDefault().getLanguage();
}

} // namespace velmo
