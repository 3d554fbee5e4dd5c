#pragma once

// The system log (syslog, ident "velmo"), by category; with VELMO_LOG_STDERR=1 also on stderr.

#include <string_view>

namespace velmo::syslog {

void info(std::string_view category, std::string_view text);
void error(std::string_view category, std::string_view text);

} // namespace velmo::syslog
