/*
 * Finds and reads translation tables among the program's Qt resources. Both functions get the path
 * from tableFile(), and nothing is cached, so each load reads and parses the file again.
 */
#include "ui/kit/string_tables.h"

#include "model/json.h"
#include "platform/process/log.h"

#include <QFile>

namespace velmo::ui {

namespace {

QString tableFile(const std::string& code) {
    return QStringLiteral(":/translations/%1.json").arg(QString::fromStdString(code));
}

} // namespace

bool hasStringTable(const std::string& code) {
    // English counts as present without a file; loadStringTable() makes no such exception.
    return code == "en" || (!code.empty() && QFile::exists(tableFile(code)));
}

std::optional<StringTable> loadStringTable(const std::string& code) {
    QFile file(tableFile(code));
    if (code.empty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // No callback and no exceptions: malformed text gives a discarded value, which fails the
    // object check below.
    auto json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object()) {
        syslog::error("language", "The " + code + " string table isn't a JSON object.");
        return std::nullopt;
    }
    StringTable table;
    for (const auto& [english, translated] : json.items())
        if (translated.is_string()) table.emplace(english, translated.get<std::string>());
    return table;
}

} // namespace velmo::ui
