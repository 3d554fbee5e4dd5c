#pragma once

// The system log (syslog, ident "velmo"), by category.

#include <string_view>

namespace velmo::syslog {

void info(std::string_view category, std::string_view text);
void error(std::string_view category, std::string_view text);

} // namespace velmo::syslog
