// The floor for the window application's start: read the library as the application does and
// show one empty window. bench/startup_bench.sh times it beside velmo in the same run.

#include "model/project.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QApplication app(argc, argv);
    auto takes = velmo::Project::all(argv[1]);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Startup reference %1").arg(takes.size()));
    window.resize(1100, 760);
    window.show();
    return app.exec();
}
