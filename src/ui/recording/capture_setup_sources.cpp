// The new-recording sheet's source section: the row of each mode (display, window, area,
// camera), the window list, the area picker, the hidden applications, and the shortcut hint.

#include "capture/recorder.h"
#include "model/velmo_error.h"
#include "platform/capture/share_declined.h"
#include "platform/process/log.h"
#include "platform/process/task.h"
#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"
#include "ui/recording/capture_setup.h"
#include "ui/recording/desktop_shortcuts.h"
#include "ui/recording/hidden_apps_popover.h"
#include "ui/recording/setup_parts.h"
#include "ui/recording/setup_views.h"
#include "ui/shell/app_state.h"
#include "ui/shell/recording_actions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmo::ui {

using namespace setup_parts;

namespace {

// Gives nullopt when the listing fails and an empty vector when there are no windows, so
// loadWindows() can tell the two apart. The recorder is held by reference across the wait and must
// outlive the task.
Task<void> windowsInto(Recorder& recorder,
                       std::function<void(std::optional<std::vector<WindowInfo>>)> done) {
    std::optional<std::vector<WindowInfo>> list;
    try {
        auto listing = recorder.windows();
        list = co_await listing;
    } catch (const std::exception&) {
    }
    // Called outside the try block, so an exception from the callback isn't taken for a failed
    // listing.
    done(std::move(list));
}

// The list is passed by value, so the receiver may move the names out of it.
Task<void> appsInto(Recorder& recorder, std::function<void(std::vector<Recorder::AppEntry>)> done) {
    auto listing = recorder.appsWithWindows();
    done(co_await listing);
}

} // namespace

// The pages must be added in the order of the CaptureMode values, because refreshSources() shows
// the page whose index equals the mode's number. A new mode needs its page at the matching place.
// displays_ has to be filled before this runs, since the display picker takes its entries here.
void CaptureSetup::buildSources(QVBoxLayout* column) {
    // Source row, one page per mode.
    sourceRows_ = new QWidget(this);
    auto* pages = new QVBoxLayout(sourceRows_);
    pages->setContentsMargins(0, 0, 0, 0);
    {
        auto* page = new QWidget(sourceRows_);
        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout;
        row->addWidget(label(i18n("Display"), 13, Theme::text, page, false));
        displayPicker_ = new QComboBox(page);
        displayPicker_->setAccessibleName(i18n("Display"));
        quietCombo(displayPicker_);
        // The ID is stored as qulonglong, and refreshSources() searches with the same type. Keep
        // the two alike so that findData() matches.
        for (const auto& [id, name] : displays_)
            displayPicker_->addItem(qs(name), QVariant::fromValue<qulonglong>(id));
        connect(displayPicker_, &QComboBox::activated, this, [this](int i) {
            choices_.displayID = displayPicker_->itemData(i).toULongLong();
            changed();
        });
        row->addWidget(displayPicker_);
        row->addStretch(1);
        box->addLayout(row);
        // The display and area pages each get a button of their own, as a widget can sit under one
        // parent only.
        box->addWidget(hiddenAppsButton(page), 0, Qt::AlignLeft);
        pages->addWidget(page);
    }
    {
        auto* page = new QWidget(sourceRows_);
        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout;
        windowTitle_ = label(i18n("Window"), 13, Theme::text, page, false);
        row->addWidget(windowTitle_);
        windowPicker_ = new QComboBox(page);
        windowPicker_->setAccessibleName(i18n("Window"));
        quietCombo(windowPicker_, 330);
        connect(windowPicker_, &QComboBox::activated, this, [this](int i) {
            choices_.windowID = windowPicker_->itemData(i).toUInt();
            changed();
        });
        row->addWidget(windowPicker_, 1);
        box->addLayout(row);
        // Chosen once, when the sheet is built: what covers the window is left out of the
        // recording only where the recorder can hide applications.
        windowNote_ =
            label(actions_.recorder().canHideApps()
                      ? i18n("Only this window is recorded, even when others cover it. Keep "
                             "it in place while recording.")
                      : i18n("Only this window is recorded. Keep it in place and in front "
                             "while recording: what covers it is recorded too."),
                  11, Theme::muted, page);
        box->addWidget(windowNote_);
        // Only a first text: refreshSources() replaces it with the reason that fits the desktop
        // and the permission.
        noWindows_ = label(i18n("No windows available. Open the app you want to record."), 12,
                           Theme::muted, page);
        box->addWidget(noWindows_);
        pages->addWidget(page);
    }
    {
        auto* page = new QWidget(sourceRows_);
        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout;
        areaLabel_ = label({}, 13, Theme::text, page, false);
        row->addWidget(areaLabel_);
        row->addStretch(1);
        areaButton_ = new QPushButton(page);
        areaButton_->setAccessibleName(i18n("Choose Area"));
        areaButton_->setAutoDefault(false);
        connect(areaButton_, &QPushButton::clicked, this, [this] { chooseArea(); });
        row->addWidget(areaButton_);
        box->addLayout(row);
        box->addWidget(hiddenAppsButton(page), 0, Qt::AlignLeft);
        pages->addWidget(page);
    }
    {
        auto* page = new QWidget(sourceRows_);
        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        cameraSourcePicker_ = new QComboBox(page);
        cameraSourcePicker_->setAccessibleName(i18n("Device"));
        quietCombo(cameraSourcePicker_, 150);
        // Sets the same camID as the picker in the camera row, and refreshInputs() then selects it
        // in both.
        connect(cameraSourcePicker_, &QComboBox::activated, this, [this](int i) {
            choices_.camID = cameraSourcePicker_->itemData(i).toString().toStdString();
            changed();
        });
        box->addWidget(cameraSourcePicker_, 0, Qt::AlignLeft);
        box->addWidget(label(i18n("Records only you, as a take you can style and edit like any "
                                  "other."),
                             11, Theme::muted, page));
        pages->addWidget(page);
    }
    column->addWidget(sourceRows_);
}

// The hint starts with the keys themselves. On Wayland refreshSources() replaces it with a text on
// where the shortcuts work.
void CaptureSetup::buildShortcuts(QVBoxLayout* column) {
    // No-break spaces keep each key with its action when the line wraps.
    keysHint_ = label(i18n("Super+Shift+R\u00a0start\u00a0· Super+Shift+P\u00a0pause/resume\u00a0· "
                           "Super+Shift+S\u00a0stop"),
                      11, Theme::muted, this);
    column->addWidget(keysHint_);
    recordKeys_ = new QCheckBox(i18n("Show keyboard shortcuts"), this);
    recordKeys_->setToolTip(i18n("Records Ctrl, Alt and Super shortcuts only; ordinary "
                                 "typing is never saved."));
    connect(recordKeys_, &QCheckBox::toggled, this, [this](bool on) {
        choices_.recordKeys = on;
        changed();
    });
    column->addWidget(recordKeys_);
}

// True until a report says otherwise: no report yet or a session other than Wayland counts as
// able, and only on Wayland does the report's own flag decide.
bool CaptureSetup::windowSharing() const {
    return !report_ || !report_->wayland || report_->windowSharing;
}

// Brings the source pages in line with choices_, windows_, displays_ and report_. It starts no
// listing itself, so it can run again whenever one of them changes.
void CaptureSetup::refreshSources() {
    const auto& c = choices_;
    // One page per mode; hidden pages take no room.
    for (int i = 0; i < sourceRows_->layout()->count(); ++i)
        sourceRows_->layout()->itemAt(i)->widget()->setVisible(i == static_cast<int>(c.mode));

    // findData() gives -1 for a display that isn't in the list. The picker then keeps its
    // selection, where setting -1 would leave it blank.
    int displayAt = displayPicker_->findData(QVariant::fromValue<qulonglong>(c.displayID));
    if (displayAt >= 0) displayPicker_->setCurrentIndex(displayAt);

    bool anyWindow = !windows_.empty();
    windowPicker_->setVisible(anyWindow);
    windowTitle_->setVisible(anyWindow);
    windowNote_->setVisible(anyWindow);
    noWindows_->setVisible(!anyWindow);
    bool screenOK = !report_ || report_->screen.usable();
    // The order of the cases matters. A desktop that chooses windows itself comes first, because
    // it may be on Wayland too and would otherwise get the next text. loadWindows() leaves
    // windows_ empty there, so this label is what the window page shows.
    if (actions_.recorder().desktopChoosesWindows())
        noWindows_->setText(windowSharing()
                                ? i18n("Your desktop shows its list of windows when the "
                                       "recording starts. Choose the window there.")
                                : i18n("This desktop can't share single windows. Record "
                                       "the display or an area instead."));
    else if (report_ && report_->wayland)
        noWindows_->setText(i18n("Wayland doesn't show Brisora Recorder the windows of "
                                 "other apps. Record the display or an area instead."));
    else
        noWindows_->setText(screenOK
                                ? i18n("No windows available. Open the app you want to record.")
                                : i18n("Allow Screen Recording to choose a window."));

    // Wayland gives no application keys from anywhere but the desktop's portal; XWayland's reach
    // our own windows only.
    if (report_ && report_->wayland)
        keysHint_->setText(
            desktopHoldsShortcuts(*report_, services_.shortcutsRefused)
                ? i18n("Global shortcuts come from your desktop: allow Super+Shift+R, P "
                       "and S when it asks. Its settings show the keys it gave them.")
                : i18n("Global shortcuts are unavailable on this desktop: "
                       "Super+Shift+R, P and S work only while Brisora Recorder is in "
                       "front."));

    // The area row: shown while its display is connected.
    auto area = c.area();
    // Stays empty when the area's display isn't connected, and the row then reads as if no area
    // were chosen. The stored area itself is left alone.
    std::string displayName;
    if (area)
        for (const auto& [id, name] : displays_)
            if (id == area->display) displayName = name;
    // Fractions are cut, so a width of 1280.6 shows as 1280. The display's name goes in last, so a
    // "%1" inside it isn't replaced by a later arg().
    if (area && !displayName.empty())
        areaLabel_->setText(i18n("%1 × %2 on %3")
                                .arg(static_cast<qint64>(area->rect.size.width))
                                .arg(static_cast<qint64>(area->rect.size.height))
                                .arg(qs(displayName)));
    else
        areaLabel_->setText(i18n("No area chosen yet"));
    QPalette ap = areaLabel_->palette();
    ap.setColor(QPalette::WindowText,
                area && !displayName.empty() ? Theme::text() : Theme::muted());
    areaLabel_->setPalette(ap);
    // Alt+A reaches the button from the keyboard.
    areaButton_->setText(area ? i18n("Change &Area…") : i18n("Choose &Area…"));

    // Hidden in camera mode with its value kept, so it returns unchanged with the other modes.
    recordKeys_->setVisible(c.mode != CaptureMode::camera);
    recordKeys_->setChecked(c.recordKeys);
}

// The old mode has to be compared before it is overwritten. Only entering window mode from another
// one drops the list; choosing window mode again while in it keeps what was loaded.
void CaptureSetup::setMode(CaptureMode mode) {
    // Windows open and close while the sheet stands: the list is read again each time.
    if (mode == CaptureMode::window && choices_.mode != CaptureMode::window) windowsLoaded_ = false;
    choices_.mode = mode;
    changed();
}

// Makes a button that looks like a link and records it in hiddenButtons_. It is called once for
// each page that offers the choice.
QPushButton* CaptureSetup::hiddenAppsButton(QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setPixelSize(11);
    b->setFont(f);
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, Theme::accent());
    b->setPalette(p);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 0px; }"));
    // Only where recordings can really leave applications out.
    b->setVisible(actions_.recorder().canHideApps());
    // The button passes itself, so the popover opens below the one that was clicked.
    connect(b, &QPushButton::clicked, this, [this, b] { showHiddenApps(b); });
    hiddenButtons_.push_back(b);
    return b;
}

// The list arrives later, when the sheet or the button may be gone. The weak pointer watches the
// sheet and the QPointer watches the button.
void CaptureSetup::showHiddenApps(QPushButton* anchor) {
    std::weak_ptr<bool> alive = alive_;
    QPointer<QPushButton> at = anchor;
    // Listed afresh each time it opens.
    spawn(appsInto(actions_.recorder(), [this, alive, at](std::vector<Recorder::AppEntry> apps) {
        // The sheet is tested first, since everything below uses it. A button hidden by a change
        // of mode meanwhile also ends it, as the popover would have nothing visible to open under.
        if (alive.expired() || !at || !at->isVisible()) return;
        std::vector<HiddenAppsPopover::App> listed;
        for (auto& a : apps)
            listed.push_back({std::move(a.id), std::move(a.name)});
        hiddenPopover_ = new HiddenAppsPopover(
            listed, Recorder::hiddenApps(app_.settings()),
            [this](const std::string& id, bool on) {
                // Starts from the settings as they are at the click, not from the list the popover
                // was opened with, so applications stored since then aren't lost.
                choices_.hiddenApps = withHiddenApp(Recorder::hiddenApps(app_.settings()), id, on);
                changed();
            },
            this);
        hiddenPopover_->openBelow(at);
    }));
}

// Fills windows_ and the picker, then ends in refresh(). The flag is raised first, before the list
// is there, and setMode() lowers it when window mode is entered again.
void CaptureSetup::loadWindows() {
    windowsLoaded_ = true;
    if (actions_.recorder().desktopChoosesWindows()) {
        // The desktop's dialog lists them when the recording starts.
        windows_.clear();
        windowPicker_->clear();
        // No window can be named in advance here, so this fixed value takes the place of an ID.
        choices_.windowID = RecordOptions::Source::kChosenByDesktop;
        refresh();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    spawn(windowsInto(
        actions_.recorder(), [this, alive](std::optional<std::vector<WindowInfo>> list) {
            // A failed listing leaves the earlier list and choice as they were. An empty list is a
            // valid answer and goes on, so the page can say there are no windows.
            if (alive.expired() || !list) return;
            windows_ = std::move(*list);
            windowPicker_->clear();
            for (const auto& w : windows_)
                windowPicker_->addItem(qs(windowName(w)), w.id);
            // The chosen window may have closed since the last listing, so the choice is checked
            // against the new list. The result can be none, hence the test before it is looked up
            // in the picker.
            choices_.windowID = keptWindow(windows_, choices_.windowID);
            if (choices_.windowID)
                windowPicker_->setCurrentIndex(windowPicker_->findData(*choices_.windowID));
            refresh();
        }));
}

// Settles which display to pick on, hides our windows, and starts one of two tasks depending on
// how the screen may be read. Both take the same done callback, which brings the windows back and
// stores the area.
void CaptureSetup::chooseArea() {
    if (!services_.pickArea) return;
    auto area = choices_.area();
    // The display of the present area goes before the one chosen on the display page.
    std::uint32_t target = area ? area->display : choices_.displayID;
    std::string screenName;
    std::uint32_t screenID = 0;
    for (const auto& [id, name] : displays_)
        if (id == target) screenName = name, screenID = id;
    // Falls back to the first display when the wanted one isn't connected. With an area on display
    // 7 and displays 1 and 2 present, the loop finds nothing and the user picks on display 1.
    if (screenName.empty() && !displays_.empty())
        screenName = displays_.front().second, screenID = displays_.front().first;
    std::optional<Rect> start;
    // The old rectangle is offered only on its own display. In the case of display 7 above,
    // screenID is 1, so the picker starts without one.
    if (area && area->display == screenID) start = area->rect;

    // The window may be destroyed while the user is choosing, and the QPointer then turns null.
    QPointer<QWidget> window = parentWidget();
    // The picture to pick on is of the screen without them. The sheet goes before the window it
    // is attached to, as when a recording starts: the other way round the desktop kept an empty
    // frame of the sheet on the screen.
    actions_.hideForCapture(*this);
    if (window) actions_.hideForCapture(*window);
    std::weak_ptr<bool> alive = alive_;
    // Runs for a cancelled choice too, with nullopt, because the windows must come back either
    // way. Until the check of alive it uses only its captured values, not the sheet's members.
    auto done = [this, alive, window, screenID](std::optional<Rect> picked) {
        if (window) {
            window->show();
            window->raise();
        }
        // With the sheet gone there is nothing to show or store, so the window it belonged to
        // becomes active instead.
        if (alive.expired()) {
            if (window) window->activateWindow();
            return;
        }
        show();
        raise();
        // The sheet alone asks to be active, so it takes the keys again: Return records, Escape
        // closes it.
        activateWindow();
        // The focus stays where it was if that widget can still take it; otherwise the record
        // button gets it.
        if (!focusWidget() || !focusWidget()->isEnabled()) record_->setFocus(Qt::OtherFocusReason);
        // A cancelled choice leaves the saved area as it was.
        if (!picked) return;
        // Saved under the display that was really picked on, which after the fallback differs from
        // the one stored before.
        choices_.savedArea = formatArea(screenID, *picked);
        changed();
    };
    // Direct access allows a picture that follows the screen. Otherwise a single picture has to be
    // got from the desktop before the picker can open.
    if (actions_.recorder().screenAccess() == ScreenAccess::direct)
        spawn(pickOnScreen(screenName, screenID, start, std::move(done)));
    else
        spawn(pickOverDesktopPicture(screenName, screenID, start, std::move(done)));
}

// Opens the picker first and brings the live picture to it afterwards, so a slow or failed watch
// doesn't hold up the choice. The arguments are taken by value because they must last across the
// waits.
Task<void> CaptureSetup::pickOnScreen(std::string screenName, std::uint32_t screenID,
                                      std::optional<Rect> start,
                                      std::function<void(std::optional<Rect>)> done) {
    // The window manager takes a hidden window's frame away a moment later: read before that,
    // the picture would show an empty frame where the window stood.
    std::weak_ptr<bool> alive = alive_;
    auto& recorder = actions_.recorder();
    auto gone = recorder.windowsHidden();
    co_await gone;
    // The sheet may have been destroyed during the wait, so its members are off limits from here.
    // done() is still called, as the window behind the sheet is hidden and needs showing.
    if (alive.expired()) {
        done(std::nullopt);
        co_return;
    }
    // The picture follows the screen while the user chooses: a program that paints a while
    // after it was uncovered, or anything that moves, shows as it is.
    auto watching = std::make_shared<std::unique_ptr<ScreenWatch>>();
    // Shared with the picker's callback, which may run before or after this task ends. It tells a
    // watch that arrives late that the choice is already over.
    auto picking = std::make_shared<bool>(true);
    auto show =
        services_.pickArea(screenName, start, {},
                           [done = std::move(done), watching, picking](std::optional<Rect> picked) {
                               *picking = false;
                               // The watch is released before done() shows our windows again, so
                               // they don't appear in a picture still being followed.
                               watching->reset();
                               done(picked);
                           });
    // A picker that returns no function has no way to take new pictures, so no watch is started.
    if (!show) co_return;
    try {
        auto watch = recorder.watch(RecordOptions::Source::display(screenID), true,
                                    [show](const ImageBuffer& image) { show(imageOf(image)); });
        auto live = co_await watch;
        // If the user finished while the watch was starting, it isn't stored and ends with this
        // block. After this wait only shared and local values are used, so the sheet may be gone
        // by now.
        if (*picking) *watching = std::move(live);
    } catch (const std::exception& e) {
        // The picture stays as it was read.
        syslog::error("area", std::string("No live picture to pick on: ") + e.what());
    }
}

// Takes one still picture first and opens the picker on it, the reverse of pickOnScreen(). Each
// way out before the picker opens calls done() with nullopt, so the hidden windows return.
Task<void> CaptureSetup::pickOverDesktopPicture(std::string screenName, std::uint32_t screenID,
                                                std::optional<Rect> start,
                                                std::function<void(std::optional<Rect>)> done) {
    // This process sees only XWayland's windows; the desktop shares the screen, asking the user
    // first unless a kept choice lets it share at once (that choice then serves the recording).
    std::weak_ptr<bool> alive = alive_;
    auto& recorder = actions_.recorder();
    ImageBuffer picture;
    // Errors are only noted in the handlers and reported further down, once it is known that the
    // sheet still exists.
    std::optional<std::string> failure;
    askFrom(false); // our windows are hidden meanwhile
    try {
        // Our windows leave the screen before the picture is taken.
        Sleep settle(app_.loop(), recorder.settleTime());
        co_await settle;
        auto still = recorder.capture(RecordOptions::Source::display(screenID), true);
        picture = co_await still;
    } catch (const ShareDeclined&) {
        // Only a picture to choose on was asked for, not a recording.
        failure = localized("Screen sharing was not allowed, so there is no picture of the screen "
                            "to choose the area on.");
    } catch (const VelmoError& e) {
        // Handlers are tried in order, so the special cases stand before the general one. This
        // error's own text is shown to the user, while any other standard exception goes to the
        // log and gets a general sentence.
        failure = e.what();
    } catch (const std::exception& e) {
        syslog::error("area", std::string("No picture of the screen to pick on: ") + e.what());
        failure = localized("Couldn't get a picture of the screen to choose the area on.");
    }
    // Tested before the failure is reported, since app_ is reached through the sheet.
    if (alive.expired()) {
        done(std::nullopt);
        co_return;
    }
    if (failure) {
        // The windows come back before the error is set, so the sheet is on the screen to show it.
        done(std::nullopt);
        app_.setError(*failure);
        co_return;
    }
    // The picture is handed over at the start and the returned function isn't used, so it stays
    // still while the user chooses.
    services_.pickArea(screenName, start, imageOf(picture), std::move(done));
}

} // namespace velmo::ui
