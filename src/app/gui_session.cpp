#include "app/gui_session.h"

#include <QGuiApplication>
#include <cstdlib>

namespace velmo {

void ensureGuiApplication() {
    if (QCoreApplication::instance()) return;
    // Without a display (a terminal, a server) frames are still drawn, text included.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "velmo";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
}

} // namespace velmo
