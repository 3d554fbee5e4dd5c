#pragma once

// Interface texts for widgets: the English text looked up in the installed string table (see
// model/string_table.h). Names, paths and other text from outside are never looked up.
// Threads: any, once the table is installed.

#include <QString>
#include <string_view>

namespace velmo::ui {

// `english` in the interface language. Placeholders %1… stay for QString::arg.
QString i18n(std::string_view english);

} // namespace velmo::ui
