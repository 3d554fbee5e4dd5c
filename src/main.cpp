/*
 * Registers the window app with Entry, then hands over the arguments.
 */
#include "app/entry.h"
#include "ui/shell/window_app.h"

int main(int argc, char** argv) {
    velmo::Entry::setWindowApp(velmo::ui::runWindowApp);
    return velmo::Entry::main(argc, argv);
}
