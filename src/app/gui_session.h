#pragma once

namespace velmo {

// Makes sure a GUI application object exists, which drawing text needs: on the offscreen
// platform unless one was chosen. Call on the main thread before anything is drawn; later calls
// do nothing.
void ensureGuiApplication();

// Draws off screen unless the user chose a Qt platform. The choice is this process's own: the
// window application it starts must not inherit it (chosenOffscreen() says whether it was made
// here).
void drawOffscreenUnlessChosen();
bool chosenOffscreen();

} // namespace velmo
