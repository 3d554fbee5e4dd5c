/*
 * Prints kVersion, or "dev" when that is empty.
 */
#include "app/cli.h"
#include "velmo_version.h"

namespace velmo {

void CLI::version(Arguments& arguments) {
    noMoreArguments(arguments);
    const std::string v = kVersion;
    print(v.empty() ? "dev" : v);
}

} // namespace velmo
