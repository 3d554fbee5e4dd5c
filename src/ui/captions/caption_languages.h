#pragma once

// The transcription languages offered by the captions panel: their names, their order, and which
// one stays chosen when the offered list changes. Pure.

#include <optional>
#include <string>
#include <vector>

namespace velmo::ui {

struct CaptionLanguage {
    std::string id;                  // "en_US"
    std::optional<std::string> name; // in the user's language; none when there is no name
};

// The name shown for an identifier: its name, else the identifier itself.
std::string shownName(const CaptionLanguage& language);

// Sorted by name, code point by code point (a missing name counts as empty); equal names keep
// their order.
std::vector<CaptionLanguage> sortedLanguages(std::vector<CaptionLanguage> languages);

// The identifier to store after the list arrived: nothing when `stored` is offered or the list
// is empty; else the first offered language of the user's language `userLanguage`, else the
// first offered one.
std::optional<std::string> replacementLanguage(const std::vector<CaptionLanguage>& sorted,
                                               const std::string& stored,
                                               const std::string& userLanguage);

// The language part of an identifier ("en" of "en_US" or "en-US"); empty when it has none.
std::string languageCode(const std::string& id);

} // namespace velmo::ui
