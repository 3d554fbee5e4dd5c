#include "platform/desktop/app_launcher.h"

#include "platform/process/child_process.h"

namespace velmo {

void launchNewInstance() {
    // The new instance waits until this one has let the instance lock go.
    startThisProgram({"--relaunched"});
}

} // namespace velmo
