#pragma once

// Interface texts for widgets: the English text looked up in the installed string table (see
// model/string_table.h). Names, paths and other text from outside are never looked up.
// Threads: any, once the table is installed.

#include <QString>
#include <string_view>

namespace velmo::ui {

// `english` in the interface language. Placeholders %1… stay for QString::arg.
QString i18n(std::string_view english);

// `value` printed by the printf `format` (one number, and its unit), with the interface language's
// decimal mark: "1,5 s" in German.
QString numberText(const char* format, double value);

} // namespace velmo::ui
