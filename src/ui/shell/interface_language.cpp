/*
 * Picks the interface language at start and sets up everything that depends on it.
 * installInterfaceLanguage() drives the rest: it chooses a code, loads its string table, derives
 * the locale for dates and numbers, then installs the table and Qt's own translation. The language
 * has to be final before the locale is derived from it.
 */
#include "ui/shell/interface_language.h"

#include "model/date_text.h"
#include "model/json.h"
#include "platform/desktop/system_locale.h"
#include "platform/files/settings.h"
#include "platform/process/log.h"
#include "ui/kit/string_tables.h"
#include "ui/library/settings_choices.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <algorithm>

namespace velmo::ui {

std::string startLanguage(const std::optional<Json>& stored, const std::vector<std::string>& system,
                          const std::function<bool(const std::string&)>& hasTable) {
    std::vector<std::string> preferred;
    if (stored && stored->is_array())
        for (const auto& entry : *stored) {
            if (!entry.is_string()) {
                // One entry that isn't text discards the whole stored list: ["de", 5] leaves only
                // the system's languages.
                preferred.clear();
                break;
            }
            preferred.push_back(entry.get<std::string>());
        }
    // A stored language without a table shows as "Same as this computer" in the settings.
    preferred.insert(preferred.end(), system.begin(), system.end());
    // Preferences form the outer loop, so their order beats the order of the table's rows.
    for (const auto& entry : preferred)
        for (const auto& row : interfaceLanguages())
            if (entry.rfind(row.code, 0) == 0 && hasTable(row.code)) return row.code;
    return "en";
}

std::string formatLocale(const std::string& code, const std::string& system) {
    std::string language = code;
    std::replace(language.begin(), language.end(), '-', '_');
    // For "pt-BR" the system's "pt_PT" doesn't match and "pt_BR" is returned; for "de", "de_AT" is
    // kept. The added underscore stops "de" from matching a longer language code.
    if (system == language || system.rfind(language + "_", 0) == 0) return system;
    return language;
}

std::vector<std::string> systemLanguages() {
    std::vector<std::string> out;
    for (const auto& language : QLocale::system().uiLanguages())
        out.push_back(language.toStdString());
    return out;
}

std::string installInterfaceLanguage(const Settings& settings, QCoreApplication& application) {
    auto code = startLanguage(settings.get(kLanguagesKey), systemLanguages(), hasStringTable);
    auto table = code == "en" ? std::nullopt : loadStringTable(code);
    // A table that fails to load means English, decided before the formats so that they match the
    // texts.
    if (!table) code = "en";
    const std::string locale = formatLocale(code, systemLocaleIdentifier());
    setDateLocale(locale);
    // Numbers (sizes, seconds) take the same format as dates.
    QLocale::setDefault(QLocale(QString::fromStdString(locale)));
    // Past this return the table holds a value, since a missing one has just turned the code into
    // "en".
    if (code == "en") return code;
    installStringTable(std::move(*table));
    auto* qt = new QTranslator(&application);
    if (qt->load(QLocale(QString::fromStdString(code)), QStringLiteral("qtbase"),
                 QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    syslog::info("language", "Interface texts in " + code + ".");
    return code;
}

} // namespace velmo::ui
