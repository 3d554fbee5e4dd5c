#pragma once

namespace velmo {

// Starts a new instance of this program (the window application, told that it replaces this
// one), detached from this process. A failure to start it is not reported.
void launchNewInstance();

} // namespace velmo
