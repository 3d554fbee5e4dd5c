#pragma once

// The choices of the settings window that come from tables and files: the interface languages,
// the language the window starts with, and the look names offered to the automation.
// Threads: any.

#include "model/json_fields.h"
#include "model/looks.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmo::ui {

struct LanguageChoice {
    std::string code;
    std::string name; // in its own language, never translated
};

// The settings key that holds the chosen interface language as a one-entry list.
inline constexpr const char* kLanguagesKey = "AppleLanguages";

const std::vector<LanguageChoice>& interfaceLanguages();

// The rows the language picker offers: those whose language has a string table (English always
// has one), in table order; none at all when only English has one.
std::vector<LanguageChoice>
offeredLanguages(const std::function<bool(const std::string&)>& hasStringTable);

// The code of the first table row whose code the first preferred language begins with (a plain,
// case-sensitive prefix test); "" for none. `stored` is the application's own list; without one
// the system's preferred languages count.
std::string initialLanguage(const std::optional<Json>& stored,
                            const std::vector<std::string>& system);

// The starter look names, then every saved look's name in stored order.
std::vector<std::string> automationLookNames(const Looks& looks);

} // namespace velmo::ui
