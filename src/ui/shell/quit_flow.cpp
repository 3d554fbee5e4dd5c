#include "ui/shell/quit_flow.h"

#include "model/string_table.h"
#include "platform/process/log.h"
#include "ui/kit/i18n.h"
#include "ui/kit/sheet.h"
#include "ui/shell/app_state.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmo::ui {

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int) {
    char byte = 1;
    // Nothing else is safe here; a full pipe already holds a pending request.
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

bool installHandlers() {
    if (signalPipe[0] >= 0) return true;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    return true;
}

} // namespace

QuitFlow::QuitFlow(AppState& app) : app_(app) {
    if (installHandlers()) {
        notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            char buffer[64];
            while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            endForSignal();
        });
    }
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager& manager) { commitData(manager); });
    }
}

QuitFlow::~QuitFlow() = default;

bool QuitFlow::flush() {
    const auto& screen = app_.screen();
    return screen.isHome() || screen.editor->flushEdits();
}

void QuitFlow::requestQuit() {
    if (alert_ || quitting_) return; // already asking, or already on the way out
    if (!flush()) {
        showFailure();
        return;
    }
    leave();
}

void QuitFlow::endForSignal() {
    // Already ending the work: told again, nothing more is waited for.
    if (quitting_) {
        QCoreApplication::exit(0);
        return;
    }
    // Nobody is there to answer the alert (a logout, a service manager): the disk may have room
    // again, so the save is tried once more, and the edits it can't write are given up.
    if (auto alert = alert_) {
        alert_ = nullptr;
        alert->reject();
    }
    if (!flush()) {
        const auto error = app_.screen().editor ? app_.screen().editor->saveError() : std::nullopt;
        syslog::error("quit", "Ended without the open take's last edits: " +
                                  error.value_or("the take couldn't be saved."));
    }
    leave();
}

void QuitFlow::leave() {
    if (leaving) leaving();
    if (!finishWork) {
        QCoreApplication::exit(0);
        return;
    }
    // Nothing may still be writing when the objects it writes through are gone.
    quitting_ = true;
    finishWork([] { QCoreApplication::exit(0); });
}

void QuitFlow::commitData(QSessionManager& manager) {
    if (flush()) return;
    // The session may let us ask the user; else the logout goes on and the edits stay unsaved.
    if (manager.allowsInteraction()) {
        manager.cancel();
        manager.release();
        showFailure();
    }
}

void QuitFlow::showFailure() {
    auto text = app_.screen().editor ? app_.screen().editor->saveError() : std::nullopt;
    auto* alert =
        makeAlert(app_.window(), i18n("Couldn't save edits"),
                  QString::fromStdString(text.value_or(localized("The take couldn't be saved."))));
    auto* quit = alert->addButton(i18n("Quit Without Saving"), QMessageBox::DestructiveRole);
    alert->addButton(i18n("Keep Editing"), QMessageBox::RejectRole);
    alert_ = alert;
    openSheet(app_.window(), alert, [this, alert, quit] {
        if (alert->clickedButton() == quit) leave();
    });
}

} // namespace velmo::ui
