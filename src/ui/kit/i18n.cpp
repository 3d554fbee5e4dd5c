#include "ui/kit/i18n.h"

#include "model/string_table.h"

#include <QLocale>

namespace velmo::ui {

QString i18n(std::string_view english) {
    return QString::fromStdString(localized(english));
}

QString numberText(const char* format, double value) {
    // printf writes the C locale's point; the default QLocale is the interface language's.
    return QString::asprintf(format, value).replace(u'.', QLocale().decimalPoint());
}

} // namespace velmo::ui
