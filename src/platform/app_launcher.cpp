/*
 * Starts the running program's own executable again, without further arguments.
 */
#include "platform/app_launcher.h"

#include "platform/child_process.h"

namespace velmo {

void launchNewInstance() {
    startDetached({"/proc/self/exe"});
}

} // namespace velmo
