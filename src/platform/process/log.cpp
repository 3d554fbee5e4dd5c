#include "platform/process/log.h"

#include <cstdlib>
#include <string>
#include <syslog.h>

namespace velmo::syslog {
namespace {

void write(int priority, std::string_view category, std::string_view text) {
    static const bool opened = [] {
        // VELMO_LOG_STDERR=1 copies the lines to stderr, where benchmarks and debugging read them
        // on machines without a system log.
        const char* copy = std::getenv("VELMO_LOG_STDERR");
        ::openlog("velmo", LOG_PID | (copy && *copy == '1' ? LOG_PERROR : 0), LOG_USER);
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
