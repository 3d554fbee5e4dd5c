#include "platform/process/log.h"

#include <string>
#include <syslog.h>

namespace velmo::syslog {
namespace {

void write(int priority, std::string_view category, std::string_view text) {
    static const bool opened = [] {
        ::openlog("velmo", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    std::string line = "[" + std::string(category) + "] " + std::string(text);
    ::syslog(priority, "%s", line.c_str());
}

} // namespace

void info(std::string_view category, std::string_view text) {
    write(LOG_INFO, category, text);
}
void error(std::string_view category, std::string_view text) {
    write(LOG_ERR, category, text);
}

} // namespace velmo::syslog
