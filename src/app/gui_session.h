#pragma once

namespace velmo {

// Makes sure a GUI application object exists, which drawing text needs: on the offscreen
// platform unless one was chosen. Call on the main thread before anything is drawn; later calls
// do nothing.
void ensureGuiApplication();

} // namespace velmo
