#include "ui/shell/main_window.h"

#include "platform/capture/setup_checks.h"
#include "ui/kit/app_mark.h"
#include "ui/kit/i18n.h"
#include "ui/kit/off_main_thread.h"
#include "ui/kit/sheet.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QThreadPool>
#include <QWindow>

namespace velmo::ui {

namespace {

QString plain(const std::optional<std::string>& text) {
    return QString::fromStdString(text.value_or(std::string()));
}

} // namespace

MainWindow::MainWindow(AppState& app, WindowAreas areas)
    : app_(app), areas_(std::move(areas)), stack_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(i18n("Brisora Recorder"));
    setWindowIcon(appMarkIcon());
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kDefaultWidth, kDefaultHeight);
    // The icon-only buttons say what they do also while another window has the keyboard.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // Filled from the inherited palette (Theme::ink), never a copy of it: a copy would keep the
    // old appearance when the application palette changes.
    stack_->setAutoFillBackground(true);
    setCentralWidget(stack_);
    app_.setWindow(this);

    connect(&app_, &AppState::screenChanged, this, [this] { showScreen(); });
    connect(&app_, &AppState::errorChanged, this, [this] { showAlerts(); });
    connect(&app_, &AppState::noticeChanged, this, [this] { showAlerts(); });
    connect(&app_, &AppState::showCaptureChanged, this, [this] {
        // The new-recording sheet showed the error itself: don't show it twice.
        if (!app_.showCapture()) app_.setError(std::nullopt);
    });
    connect(&app_, &AppState::showPermissionsChanged, this, [this] { syncPermissions(); });
    showScreen();
}

MainWindow::~MainWindow() {
    alive_.reset();
}

QWidget* MainWindow::currentArea() const {
    return stack_->currentWidget();
}

void MainWindow::showScreen() {
    const auto& screen = app_.screen();
    if (screen.isHome()) {
        if (!home_) {
            home_ = areas_.home ? areas_.home(app_) : new QWidget;
            home_->setObjectName(QStringLiteral("library"));
            stack_->addWidget(home_);
        }
        stack_->setCurrentWidget(home_);
        if (editor_) {
            stack_->removeWidget(editor_);
            editor_->deleteLater();
            editor_ = nullptr;
            shownEditor_.reset();
        }
        return;
    }
    // A different editor is a different take: its view starts afresh.
    if (editor_ && shownEditor_ == screen.editor) return;
    if (editor_) {
        stack_->removeWidget(editor_);
        editor_->deleteLater();
    }
    editor_ = areas_.editor ? areas_.editor(app_, screen.editor) : new QWidget;
    editor_->setObjectName(QStringLiteral("editor"));
    shownEditor_ = screen.editor;
    stack_->addWidget(editor_);
    stack_->setCurrentWidget(editor_);
}

void MainWindow::showAlerts() {
    if (alert_) {
        // An alert whose text was cleared elsewhere goes away; one still wanted stays.
        bool wanted = alertIsError_ ? app_.error().has_value() : app_.notice().has_value();
        if (wanted) return;
        alert_->done(0);
        return;
    }
    if (!isVisible()) return;
    // The error goes first when both are set; the notice follows once it is closed.
    if (app_.error() && !app_.showCapture()) {
        auto text = plain(app_.error());
        auto* alert = makeAlert(this, i18n("Something went wrong"), text);
        QPushButton* permissions = nullptr;
        if (text.contains(i18n("Screen Recording")))
            permissions = alert->addButton(i18n("Check Permissions…"), QMessageBox::ActionRole);
        alert->addButton(i18n("OK"), QMessageBox::RejectRole);
        alert_ = alert;
        alertIsError_ = true;
        openSheet(this, alert, [this, alert, permissions] {
            bool openPermissions = permissions && alert->clickedButton() == permissions;
            alert_ = nullptr;
            app_.setError(std::nullopt);
            if (openPermissions) app_.setShowPermissions(true);
            showAlerts();
        });
        return;
    }
    if (app_.notice()) {
        auto* alert =
            makeAlert(this, QString::fromStdString(app_.noticeTitle()), plain(app_.notice()));
        alert->addButton(i18n("OK"), QMessageBox::RejectRole);
        alert_ = alert;
        alertIsError_ = false;
        openSheet(this, alert, [this] {
            alert_ = nullptr;
            app_.setNotice(std::nullopt);
            showAlerts();
        });
    }
}

void MainWindow::syncPermissions() {
    if (app_.showPermissions() && !permissions_ && areas_.permissions) {
        auto* sheet = areas_.permissions(app_);
        permissions_ = sheet;
        openSheet(this, sheet, [this] {
            permissions_ = nullptr;
            app_.setShowPermissions(false);
        });
    } else if (!app_.showPermissions() && permissions_) {
        permissions_->reject();
    }
}

void MainWindow::checkScreenOnce() {
    if (checked_ || !areas_.checks) return;
    checked_ = true;
    // Probing connects to the display and the sound server: never on the main thread.
    runOffMainThread(
        alive_, [checks = areas_.checks] { return checks->probe(); },
        [this](SetupReport report) {
            if (!report.screen.usable()) app_.setShowPermissions(true);
        });
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The screen check waits for the first frame: its thread loads the sound server's libraries,
    // which would hold up the window's own loading and painting.
    if (!checked_) {
        if (auto* native = windowHandle())
            native->installEventFilter(this);
        else
            checkScreenOnce();
    }
    syncPermissions();
    showAlerts();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        // Queued, so it comes after the frame this exposure paints.
        QMetaObject::invokeMethod(
            this, [this] { checkScreenOnce(); }, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Quitting saves the open take first and may be refused; the quit path closes us itself.
    if (onCloseRequest) {
        event->ignore();
        onCloseRequest();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace velmo::ui
