/*
 * Shows whether the desktop grants the screen, the microphone and the camera, and offers a restart
 * when screen access turned up late. A one-second timer calls probe(), which runs the checks off
 * the main thread and hands the report to present(). That method updates the rows, the Wayland
 * note and the restart button, but only when something differs from what is already shown. The
 * probing flag allows one probe at a time, and the alive token ties an answer to the sheet's
 * lifetime. restart() saves open edits before it starts a new instance.
 */
#include "ui/recording/permissions_sheet.h"

#include "capture/recorder.h"
#include "model/string_table.h"
#include "model/velmo_error.h"
#include "platform/desktop/app_launcher.h"
#include "ui/kit/controls.h"
#include "ui/kit/i18n.h"
#include "ui/kit/off_main_thread.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/sheet.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"
#include "ui/recording/desktop_shortcuts.h"
#include "ui/shell/app_state.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace velmo::ui {

namespace {

using Access = SetupReport::Access;

// The rows' box: a faint rounded fill.
class RowsBox : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::raised());
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

// A 1-pixel line inset 44 points from the leading edge.
QWidget* divider(QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    // The inset lines the divider up with the row texts: 12 of row margin, 20 of icon and 12 of
    // spacing make 44. Changing one of these in makeRow() means changing this too.
    row->setContentsMargins(44, 0, 0, 0);
    row->addWidget(hairline(holder, Theme::line2));
    return holder;
}

} // namespace

PermissionsSheet::PermissionsSheet(AppState& app, std::shared_ptr<SetupChecks> checks,
                                   std::function<bool()> shortcutsRefused, QWidget* parent)
    : QDialog(parent), app_(app), checks_(std::move(checks)),
      shortcutsRefused_(std::move(shortcutsRefused)) {
    setObjectName(QStringLiteral("permissions"));
    auto* column = sheetColumn(this, i18n("Permissions"), 480, 18);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(
        textLabel(i18n("Set up Brisora Recorder"), 17, QFont::DemiBold, Theme::text, this));
    header->addWidget(textLabel(i18n("Recording needs these three things from your desktop. "
                                     "Everything stays on this computer."),
                                12, QFont::Normal, Theme::muted, this));
    column->addLayout(header);

    auto* box = new RowsBox(this);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    screen_ = makeRow(rows, static_cast<int>(Symbol::screen), i18n("Screen Recording"),
                      i18n("Needed to record. Without it Brisora Recorder can't see "
                           "your screen."));
    rows->addWidget(divider(box));
    microphone_ = makeRow(rows, static_cast<int>(Symbol::microphone), i18n("Microphone"),
                          i18n("For your voice. Optional."));
    rows->addWidget(divider(box));
    camera_ = makeRow(rows, static_cast<int>(Symbol::camera), i18n("Camera"),
                      i18n("For the camera bubble and camera-only takes. Optional."));
    column->addWidget(box);

    waylandNote_ = textLabel(QString(), 12, QFont::Normal, Theme::muted, this);
    waylandNote_->hide();
    column->addWidget(waylandNote_);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    restart_ = new QPushButton(i18n("Restart Brisora Recorder"), this);
    makePrimary(restart_);
    restart_->hide();
    connect(restart_, &QPushButton::clicked, this, [this] { restart(); });
    done_ = new QPushButton(i18n("Done"), this);
    // Buttons in a dialog are auto-default, so without this Enter could press Done when another
    // button isn't the default.
    done_->setAutoDefault(false);
    connect(done_, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(restart_);
    footer->addWidget(done_);
    column->addLayout(footer);

    // Until the first probe answers, each row reads as not found and has no advice under it.
    for (auto* row : {&screen_, &microphone_, &camera_})
        showRow(*row, {Access::missing, {}});

    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    connect(clock_, &QTimer::timeout, this, [this] { probe(); });
    clock_->start();
    // The timer first fires after a second, so one probe is started by hand to fill the rows
    // sooner.
    probe();
}

PermissionsSheet::~PermissionsSheet() {
    // Gives up the token before the members are destroyed, so that the answer of a probe still
    // running is not delivered to a sheet that is going away.
    alive_.reset();
}

// Builds one row and returns pointers to the labels that showRow() changes later. The widgets
// belong to the holder through Qt's parent links, so the returned Row owns none of them. The
// symbol arrives as an int and is cast back to Symbol for drawing.
PermissionsSheet::Row PermissionsSheet::makeRow(QVBoxLayout* box, int symbol, const QString& title,
                                                const QString& detail) {
    auto* holder = new QWidget(this);
    holder->setAccessibleName(title);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* icon = new QLabel(holder);
    Theme::follow(icon, [icon, symbol] {
        icon->setPixmap(symbolPixmap(static_cast<Symbol>(symbol), 20, Theme::muted(),
                                     icon->devicePixelRatioF()));
    });
    icon->setFixedWidth(20);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(textLabel(title, 13, QFont::Medium, Theme::text, holder));
    Row out;
    out.plainDetail = detail;
    out.detail = textLabel(detail, 11, QFont::Normal, Theme::muted, holder);
    out.fix = textLabel(QString(), 11, QFont::Normal, Theme::warningText, holder);
    texts->addWidget(out.detail);
    texts->addWidget(out.fix);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    out.state = new QLabel(holder);
    out.state->setFixedSize(18, 18);
    row->addWidget(out.state, 0, Qt::AlignVCenter);
    box->addWidget(holder);
    return out;
}

// Turns an access value into a symbol, a colour and a name. The values set first stand for
// whatever the branches don't name. Not asked yet borrows the allowed symbol but keeps the muted
// colour, so it doesn't look like a permission already granted.
void PermissionsSheet::showRow(Row& row, const SetupReport::Row& value) {
    Symbol symbol = Symbol::missing;
    QColor colour = Theme::muted();
    QString name = i18n("Not found");
    if (value.access == Access::allowed) {
        symbol = Symbol::allowed;
        colour = Theme::good();
        name = i18n("Allowed");
    } else if (value.access == Access::notAllowed) {
        symbol = Symbol::notAllowed;
        colour = Theme::warning();
        name = i18n("Not allowed");
    } else if (value.access == Access::notAskedYet) {
        symbol = Symbol::allowed;
        name = i18n("Asked when you record");
    }
    row.state->setPixmap(symbolPixmap(symbol, 18, colour, devicePixelRatioF()));
    row.state->setAccessibleName(name);
    row.state->setToolTip(name);
    row.fix->setText(QString::fromStdString(value.fix));
    // With no advice the label is hidden rather than left blank, so the layout reserves no line
    // for it.
    row.fix->setVisible(!value.fix.empty());
}

void PermissionsSheet::probe() {
    // Ticks that come while a probe is still out are dropped, not queued. If a probe takes 3.5
    // seconds, the ticks at 1, 2 and 3 seconds return here and the one at 4 starts the next probe.
    // Without checks no probe runs and the rows stay as they started.
    if (probing_ || !checks_) return;
    probing_ = true;
    // The worker holds its own shared pointer to the checks, so they outlive the sheet if it
    // closes during a probe.
    runOffMainThread(
        alive_, [checks = checks_] { return checks->probe(); },
        [this](SetupReport report) {
            // Cleared on the way back from the worker; until then probe() refuses to start
            // another.
            probing_ = false;
            ++answered_;
            present(report);
        });
}

void PermissionsSheet::present(const SetupReport& report) {
    // The desktop may turn the shortcuts down after the report.
    const bool holds = desktopHoldsShortcuts(report, shortcutsRefused_);
    // Skips relabelling and resizing when nothing changed since the last second. The stored report
    // is empty at first, so the first answer gets through. The shortcuts are compared separately
    // because they can change while the report stays equal.
    if (report_ == report && holds == desktopHoldsShortcuts_) return;
    report_ = report;
    desktopHoldsShortcuts_ = holds;
    const bool screen = report.screen.usable();
    // Set once, by the first report, and left alone after that; a stored false counts as set. If
    // the first report lacks the screen and a later one has it, the restart button appears. If the
    // screen was usable from the start, the button stays hidden.
    if (!startedWithout_) startedWithout_ = !screen;
    showRow(screen_, report.screen);
    showRow(microphone_, report.microphone);
    showRow(camera_, report.camera);
    waylandNote_->setText(
        holds ? i18n("This is a Wayland session: the desktop asks which screen to share when you "
                     "first record and remembers your choice, and lists the windows itself when "
                     "you record one. Wayland doesn't let Brisora Recorder see other apps' clicks "
                     "and keys or leave its own panel out of the recording, and the desktop holds "
                     "the global shortcuts: allow them when it asks.")
              : i18n("This is a Wayland session: the desktop asks which screen to share when you "
                     "first record and remembers your choice, and lists the windows itself when "
                     "you record one. Wayland doesn't let Brisora Recorder see other apps' clicks "
                     "and keys or leave its own panel out of the recording, and global shortcuts "
                     "work only while it is in front."));
    waylandNote_->setVisible(report.wayland);
    // Capture connects to the display at start: a display that appeared later needs a restart.
    restart_->setVisible(*startedWithout_ && screen);
    // The advice lines, the note and the button may have appeared or gone, so the height is fitted
    // after all of them are settled.
    fitSheetHeight(this);
}

void PermissionsSheet::restart() {
    auto editor = app_.screen().editor;
    // Saves pending edits and throws when that fails, which ends the restart before a new instance
    // is launched. With no editor open there is nothing to save.
    auto flush = [editor] {
        if (editor && !editor->flushEdits())
            throw VelmoError(
                editor->saveError().value_or(localized("The take couldn't be saved.")));
    };
    auto exit = [](int status) { QCoreApplication::exit(status); };
    try {
        // A recorder takes over the relaunch and is handed the saving and exiting steps. Without
        // one the same steps run here: save first, then launch, then leave.
        if (auto* recorder = app_.recorder()) {
            recorder->relaunch(flush, exit);
        } else {
            flush();
            launchNewInstance();
            // Exits on the next turn of the event loop, after the click handler has returned. The
            // application object is the context, so the exit doesn't depend on the sheet still
            // being there.
            QTimer::singleShot(0, QCoreApplication::instance(), [exit] { exit(0); });
        }
    } catch (const VelmoError& e) {
        // The error goes to the app state, and this instance keeps running.
        app_.setError(std::string(e.what()));
    }
}

} // namespace velmo::ui
