/*
 * Holds a fixed table of languages, which one function filters by available string tables and
 * another matches against the preferred languages, and joins the built-in look names with the
 * saved ones. The table is built on first use and is the only thing kept between calls.
 */
#include "ui/library/settings_choices.h"

#include "model/json.h"
#include "model/string_table.h"

namespace velmo::ui {

const std::vector<LanguageChoice>& interfaceLanguages() {
    static const std::vector<LanguageChoice> table{{"en", untranslated("English")},
                                                   {"es", untranslated("Español")},
                                                   {"fr", untranslated("Français")},
                                                   {"de", untranslated("Deutsch")},
                                                   {"pt-BR", untranslated("Português (Brasil)")},
                                                   {"hi", untranslated("हिन्दी")},
                                                   {"ja", untranslated("日本語")},
                                                   {"zh-Hans", untranslated("简体中文")}};
    return table;
}

std::vector<LanguageChoice>
offeredLanguages(const std::function<bool(const std::string&)>& hasStringTable) {
    std::vector<LanguageChoice> offered;
    for (const auto& row : interfaceLanguages())
        if (hasStringTable(row.code)) offered.push_back(row);
    // The settings window hides its language section when this list is empty.
    if (offered.size() == 1 && offered.front().code == "en") offered.clear();
    return offered;
}

std::string initialLanguage(const std::optional<Json>& stored,
                            const std::vector<std::string>& system) {
    std::string first;
    if (stored) {
        // A stored list that is malformed or empty ends the search here; the system's languages
        // are not tried instead.
        if (!stored->is_array() || stored->empty()) return "";
        for (const auto& entry : *stored)
            if (!entry.is_string()) return "";
        first = (*stored)[0].get<std::string>();
    } else {
        if (system.empty()) return "";
        first = system.front();
    }
    // "es-MX" begins with "es" and gives "es", while "pt-PT" doesn't begin with "pt-BR" and gives
    // "".
    for (const auto& row : interfaceLanguages())
        if (first.rfind(row.code, 0) == 0) return row.code;
    return "";
}

std::vector<std::string> automationLookNames(const Looks& looks) {
    std::vector<std::string> names;
    for (const auto& starter : Looks::starters())
        names.emplace_back(starter.name);
    for (const auto& look : looks.load())
        names.push_back(look.name);
    return names;
}

} // namespace velmo::ui
