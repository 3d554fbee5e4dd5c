#pragma once

#include <QGuiApplication>
#include <cstdlib>

namespace velmo::test {

// Drawing text and the preview need a GUI application object; one for the whole test program.
inline void guiApplication() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "editor_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

} // namespace velmo::test
