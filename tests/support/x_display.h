#pragma once

namespace velmo::test {

// Makes sure the process has an X display: keeps DISPLAY when set, else starts Xvfb on a free
// display number (stopped when the process exits) and sets DISPLAY. False when there is none and
// Xvfb cannot be started.
bool ensureXDisplay();

} // namespace velmo::test
