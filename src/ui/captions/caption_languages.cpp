/*
 * Orders the offered languages, derives display names and language codes, and picks a replacement
 * for a stored choice that is no longer offered.
 */
#include "ui/captions/caption_languages.h"

#include <algorithm>

namespace velmo::ui {

std::string shownName(const CaptionLanguage& language) {
    return language.name.value_or(language.id);
}

std::vector<CaptionLanguage> sortedLanguages(std::vector<CaptionLanguage> languages) {
    std::stable_sort(languages.begin(), languages.end(),
                     [](const CaptionLanguage& a, const CaptionLanguage& b) {
                         return a.name.value_or("") < b.name.value_or("");
                     });
    return languages;
}

std::string languageCode(const std::string& id) {
    // Without a separator the whole identifier is kept: "fr" stays "fr", while "_US" gives an
    // empty code.
    const std::string code = id.substr(0, id.find_first_of("_-@."));
    return code;
}

std::optional<std::string> replacementLanguage(const std::vector<CaptionLanguage>& sorted,
                                               const std::string& stored,
                                               const std::string& userLanguage) {
    if (sorted.empty()) return std::nullopt;
    for (const CaptionLanguage& l : sorted)
        if (l.id == stored) return std::nullopt;
    // The list's order decides between regions: with en_GB ahead of en_US, "en" picks en_GB.
    // `userLanguage` must be a bare code.
    for (const CaptionLanguage& l : sorted)
        if (languageCode(l.id) == userLanguage) return l.id;
    return sorted.front().id;
}

} // namespace velmo::ui
