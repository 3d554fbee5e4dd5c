/*
 * Picks the locale from the environment, in the order of precedence POSIX gives these variables.
 */
#include "platform/desktop/system_locale.h"

#include <cstdlib>

namespace velmo {

std::string systemLocaleIdentifier() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string id = value;
        id = id.substr(0, id.find_first_of(".@")); // "de_DE.UTF-8@euro" -> "de_DE"
        // The first non-empty variable decides: LC_ALL=C.UTF-8 is cut to "C" and gives "en_US",
        // whatever LANG says.
        if (id.empty() || id == "C" || id == "POSIX") break;
        return id;
    }
    return "en_US";
}

} // namespace velmo
