#include "app/gui_session.h"

#include <QGuiApplication>
#include <atomic>
#include <cstdlib>

namespace velmo {

namespace {
std::atomic<bool> offscreenHere{false};
}

void drawOffscreenUnlessChosen() {
    if (const char* chosen = std::getenv("QT_QPA_PLATFORM"); chosen && *chosen) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    offscreenHere = true;
}

bool chosenOffscreen() {
    return offscreenHere;
}

void ensureGuiApplication() {
    if (QCoreApplication::instance()) return;
    // Without a display (a terminal, a server) frames are still drawn, text included.
    drawOffscreenUnlessChosen();
    static int argc = 1;
    static char name[] = "velmo";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
}

} // namespace velmo
