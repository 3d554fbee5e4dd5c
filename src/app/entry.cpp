#include "app/entry.h"

#include "app/cli.h"
#include "app/gui_session.h"
#include "app/render_test.h"
#include "model/aspect.h"
#include "model/string_table.h"
#include "model/unicode_text.h"
#include "platform/process/heap_policy.h"
#include "platform/process/interrupts.h"
#include "platform/process/lock_seam.h"
#include "platform/process/process_name.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QtGlobal>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velmo {

namespace {

// Qt's own notes (a missing runtime folder, font fallbacks) are not for command-line users; only
// its critical messages are shown.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// The command runs on a thread of its own while the main thread serves the application's event
// loop, so work that must happen on the main thread can be posted there. The command line shows
// no window, so it draws off screen even where a display exists.
int runCommandLine(int argc, char** argv, std::vector<std::string> arguments) {
    drawOffscreenUnlessChosen();
    qInstallMessageHandler(quietQtMessages);
    QGuiApplication app(argc, argv);
    int status = 1;
    std::thread command([&] {
        status = CLI::run(std::move(arguments));
        // By name, so nothing of ours crosses threads through Qt's event queue, whose locks
        // ThreadSanitizer can't see.
        QMetaObject::invokeMethod(&app, "quit", Qt::QueuedConnection);
    });
    app.exec();
    command.join();
    return status;
}

Entry::WindowApp windowApp = nullptr;

} // namespace

void Entry::setWindowApp(WindowApp app) {
    windowApp = app;
}

Entry::Mode Entry::choose(const std::vector<std::string>& args) {
    Mode mode;
    if (args.size() >= 2 && args[1] == "--cli") {
        mode.kind = ModeKind::commandLine;
        mode.cliArguments.assign(args.begin() + 2, args.end());
        return mode;
    }
    if (args.size() <= 1) return mode;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A link's text is never read as an option, whatever it says.
        if (args[i] == "--open-url") {
            ++i;
            continue;
        }
        if (args[i] != "--render-test") continue;
        if (args.size() - i - 1 < 2) {
            mode.kind = ModeKind::usageError;
            mode.usage =
                untranslated("--render-test needs a movie and an output file: "
                             "`velmo --render-test <movie> <output.mp4> [16:9|4:3|1:1|3:4|9:16]`.");
            return mode;
        }
        const std::string aspect = i + 3 < args.size() ? args[i + 3] : "16:9";
        if (!json::fromText<Aspect>(aspect)) {
            mode.kind = ModeKind::usageError;
            mode.usage = fillPlaceholders(
                untranslated("Unknown aspect “%1”: use 16:9, 4:3, 1:1, 3:4 or 9:16."), {aspect});
            return mode;
        }
        mode.kind = ModeKind::renderTest;
        mode.input = args[i + 1];
        mode.output = args[i + 2];
        mode.aspect = aspect;
        return mode;
    }
    return mode;
}

int Entry::main(int argc, char** argv) {
    if (argc > 0) nameProcessAfter(argv[0]);
    limitHeapGrowth();
    lockSeam::install();
    std::vector<std::string> args(argv, argv + argc);
    Mode mode = choose(args);
    switch (mode.kind) {
    case ModeKind::commandLine: {
        Interrupts::start();
        const int status = runCommandLine(argc, argv, std::move(mode.cliArguments));
        Interrupts::finish();
        return status;
    }
    case ModeKind::renderTest: {
        Interrupts::start();
        const int status = RenderTest::run(
            mode.input, mode.output, json::fromText<Aspect>(mode.aspect).value_or(Aspect::wide));
        Interrupts::finish();
        return status;
    }
    case ModeKind::usageError:
        std::fprintf(stderr, "velmo: %s\n", text::printable(mode.usage).c_str());
        return 2;
    case ModeKind::windowApp:
        if (windowApp) return windowApp(argc, argv);
        return CLI::run({});
    }
    return 1;
}

} // namespace velmo
