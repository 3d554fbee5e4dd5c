#include "ui/kit/i18n.h"

#include "model/string_table.h"

namespace velmo::ui {

QString i18n(std::string_view english) {
    return QString::fromStdString(localized(english));
}

} // namespace velmo::ui
