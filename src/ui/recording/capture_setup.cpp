#include "ui/recording/capture_setup.h"

#include "capture/recorder.h"
#include "platform/process/task.h"
#include "ui/captions/notes_assistant.h"
#include "ui/kit/binding.h"
#include "ui/kit/controls.h"
#include "ui/kit/off_main_thread.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/setting_store.h"
#include "ui/kit/sheet.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"
#include "ui/recording/hidden_apps_popover.h"
#include "ui/recording/setup_views.h"
#include "ui/shell/app_state.h"
#include "ui/shell/recording_actions.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velmo::ui {

namespace {

using Kind = Recorder::State::Kind;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QLabel* label(const QString& text, int pixels, const QColor& colour, QWidget* parent,
              bool wrap = true, QFont::Weight weight = QFont::Normal) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    QFont f = l->font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

QFrame* divider(QWidget* parent) {
    return hairline(parent, Theme::line());
}

// One message: a warning mark, the text, and "Fix This…" for the screen, on a faint orange.
class MessageRow final : public QFrame {
public:
    MessageRow(const std::string& text, std::function<void()> fix, QWidget* parent)
        : QFrame(parent) {
        setAccessibleName(qs(text));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(8);
        auto* mark = label(QStringLiteral("⚠"), 13, QColor(0xF5, 0x9E, 0x0B), this, false);
        row->addWidget(mark, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        column->addWidget(label(qs(text), 12, Theme::text(), this));
        if (fix) {
            auto* button = new QPushButton(QStringLiteral("Fix This…"), this);
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, std::move(fix));
            column->addWidget(button, 0, Qt::AlignLeft);
        }
        row->addLayout(column, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF5, 0x9E, 0x0B, int(0.12 * 255)));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

constexpr int kTitleWidth = 128;
constexpr int kSheetWidth = 440;

// A row title shrinks down to 85 % before it wraps onto a second line.
void fitTitle(QLabel* title, const QString& text) {
    QFont f = title->font();
    for (int pixels : {13, 12, 11}) {
        f.setPixelSize(pixels);
        if (QFontMetrics(f).horizontalAdvance(text) <= kTitleWidth) break;
    }
    title->setFont(f);
    title->setText(text);
}

void quietCombo(QComboBox* box, int maxWidth = 0) {
    quietPicker(box);
    if (maxWidth > 0) box->setMaximumWidth(maxWidth);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

// Selects the entry carrying `id`, or the first.
void selectData(QComboBox* box, const QString& id) {
    int at = box->findData(id);
    box->setCurrentIndex(at >= 0 ? at : 0);
}

} // namespace

CaptureSetup::CaptureSetup(AppState& app, RecordingActions& actions, Services services,
                           QWidget* parent)
    : QDialog(parent), app_(app), actions_(actions), services_(std::move(services)) {
    setObjectName(QStringLiteral("captureSetup"));
    setWindowTitle(QStringLiteral("New recording"));
    setFixedWidth(kSheetWidth);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::panel());
    setPalette(p);

    choices_ = CaptureChoices::read(app_.settings());
    for (const auto& d : actions_.recorder().displays())
        displays_.emplace_back(d.id, d.name);
    choices_.displayID = displays_.empty() ? 0 : displays_.front().first;
    if (services_.makeMonitor) monitor_ = services_.makeMonitor();
    if (services_.freeSpace) freeBytes_ = services_.freeSpace();

    build();
    connect(&actions_.recorderSignals(), &RecorderSignals::stateChanged, this,
            [this] { refresh(); });
    connect(&app_, &AppState::errorChanged, this, [this] { refreshMessages(); });
    refresh();
    probeSetup();
    noStartingFocus(this);
}

void CaptureSetup::showNotes() {
    if (notes_) return;
    notes_ = new NotesAssistant(app_.settings());
    openSheet(this, notes_);
}

CaptureSetup::~CaptureSetup() {
    alive_.reset();
    if (monitor_) monitor_->stop();
}

void CaptureSetup::build() {
    // The choices scroll when the screen is lower than the sheet (a large scale factor); the
    // buttons below them stay in reach.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll_);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(22, 22, 22, 0);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->addWidget(
        label(QStringLiteral("New recording"), 17, Theme::text(), this, false, QFont::DemiBold));
    header->addStretch(1);
    notesButton_ = new QPushButton(QStringLiteral("Notes"), this);
    notesButton_->setAccessibleName(QStringLiteral("Notes"));
    notesButton_->setToolTip(QStringLiteral("Prepare private recording notes"));
    notesButton_->setIcon(
        QIcon(symbolPixmap(Symbol::note, 14, Theme::text(), devicePixelRatioF())));
    notesButton_->setFlat(true);
    notesButton_->setAutoDefault(false);
    connect(notesButton_, &QPushButton::clicked, this, [this] { showNotes(); });
    header->addWidget(notesButton_);
    column->addLayout(header);

    using M = CaptureMode;
    modes_ = new Segmented<M>(
        {{M::display, QStringLiteral("Display")},
         {M::window, QStringLiteral("Window")},
         {M::area, QStringLiteral("Area")},
         {M::camera, QStringLiteral("Camera")}},
        Binding<M>{[this] { return choices_.mode; }, [this](const M& m) { setMode(m); }}, this);
    modes_->setAccessibleName(QStringLiteral("Capture"));
    column->addWidget(modes_);

    preview_ = new PreviewBox(this);
    column->addWidget(preview_);

    // Source row, one page per mode.
    sourceRows_ = new QWidget(this);
    auto* pages = new QVBoxLayout(sourceRows_);
    pages->setContentsMargins(0, 0, 0, 0);
    {
        auto* page = new QWidget(sourceRows_);
        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout;
        row->addWidget(label(QStringLiteral("Display"), 13, Theme::text(), page, false));
        displayPicker_ = new QComboBox(page);
        displayPicker_->setAccessibleName(QStringLiteral("Display"));
        quietCombo(displayPicker_);
        for (const auto& [id, name] : displays_)
            displayPicker_->addItem(qs(name), QVariant::fromValue<qulonglong>(id));
        connect(displayPicker_, &QComboBox::activated, this, [this](int i) {
            choices_.displayID = displayPicker_->itemData(i).toULongLong();
            changed();
        });
        row->addWidget(displayPicker_);
        row->addStretch(1);
        box->addLayout(row);
        box->addWidget(hiddenAppsButton(page), 0, Qt::AlignLeft);
        pages->addWidget(page);
    }
    {
        auto* page = new QWidget(sourceRows_);
        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout;
        windowTitle_ = label(QStringLiteral("Window"), 13, Theme::text(), page, false);
        row->addWidget(windowTitle_);
        windowPicker_ = new QComboBox(page);
        windowPicker_->setAccessibleName(QStringLiteral("Window"));
        quietCombo(windowPicker_, 330);
        connect(windowPicker_, &QComboBox::activated, this, [this](int i) {
            choices_.windowID = windowPicker_->itemData(i).toUInt();
            changed();
        });
        row->addWidget(windowPicker_, 1);
        box->addLayout(row);
        windowNote_ = label(
            actions_.recorder().canHideApps()
                ? QStringLiteral("Only this window is recorded, even when others cover it. Keep "
                                 "it in place while recording.")
                : QStringLiteral("Only this window is recorded. Keep it in place and in front "
                                 "while recording: what covers it is recorded too."),
            11, Theme::muted(), page);
        box->addWidget(windowNote_);
        noWindows_ = label(QStringLiteral("No windows available. Open the app you want to record."),
                           12, Theme::muted(), page);
        box->addWidget(noWindows_);
        pages->addWidget(page);
    }
    {
        auto* page = new QWidget(sourceRows_);
        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout;
        areaLabel_ = label({}, 13, Theme::text(), page, false);
        row->addWidget(areaLabel_);
        row->addStretch(1);
        areaButton_ = new QPushButton(page);
        areaButton_->setAccessibleName(QStringLiteral("Choose Area"));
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
        cameraSourcePicker_->setAccessibleName(QStringLiteral("Device"));
        quietCombo(cameraSourcePicker_, 150);
        connect(cameraSourcePicker_, &QComboBox::activated, this, [this](int i) {
            choices_.camID = cameraSourcePicker_->itemData(i).toString().toStdString();
            changed();
        });
        box->addWidget(cameraSourcePicker_, 0, Qt::AlignLeft);
        box->addWidget(
            label(QStringLiteral("Records only you, as a take you can style and edit like any "
                                 "other."),
                  11, Theme::muted(), page));
        pages->addWidget(page);
    }
    column->addWidget(sourceRows_);

    // No-break spaces keep each key with its action when the line wraps.
    keysHint_ = label(
        QStringLiteral("Super+Shift+R\u00a0start\u00a0· Super+Shift+P\u00a0pause/resume\u00a0· "
                       "Super+Shift+S\u00a0stop"),
        11, Theme::muted(), this);
    column->addWidget(keysHint_);
    recordKeys_ = new QCheckBox(QStringLiteral("Show keyboard shortcuts"), this);
    recordKeys_->setToolTip(QStringLiteral("Records Ctrl, Alt and Super shortcuts only; ordinary "
                                           "typing is never saved."));
    connect(recordKeys_, &QCheckBox::toggled, this, [this](bool on) {
        choices_.recordKeys = on;
        changed();
    });
    column->addWidget(recordKeys_);
    column->addWidget(divider(this));

    // Inputs.
    auto* inputs = new QVBoxLayout;
    inputs->setSpacing(12);
    {
        auto* extra = new QWidget(this);
        auto* row = new QHBoxLayout(extra);
        row->setContentsMargins(0, 0, 0, 0);
        micPicker_ = new QComboBox(extra);
        micPicker_->setAccessibleName(QStringLiteral("Device"));
        quietCombo(micPicker_, 150);
        connect(micPicker_, &QComboBox::activated, this, [this](int i) {
            choices_.micID = micPicker_->itemData(i).toString().toStdString();
            changed();
        });
        row->addWidget(micPicker_);
        meter_ = new LevelMeter(extra);
        row->addWidget(meter_);
        inputRow(inputs, QStringLiteral("Microphone"), mic_, extra);
    }
    {
        channelRow_ = new QWidget(this);
        auto* row = new QHBoxLayout(channelRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addSpacing(20);
        auto* title = label(QStringLiteral("Channel"), 13, Theme::muted(), channelRow_, false);
        title->setFixedWidth(kTitleWidth);
        row->addWidget(title);
        channelPicker_ = new QComboBox(channelRow_);
        channelPicker_->setAccessibleName(QStringLiteral("Channel"));
        channelPicker_->setToolTip(QStringLiteral("If your voice plays in one ear, your mic is "
                                                  "on one channel. Choose that channel to record "
                                                  "it as mono."));
        quietCombo(channelPicker_);
        for (auto c :
             {MicChannel::asRecorded, MicChannel::mix, MicChannel::left, MicChannel::right})
            channelPicker_->addItem(QString::fromUtf8(micChannelLabel(c)), static_cast<int>(c));
        connect(channelPicker_, &QComboBox::activated, this, [this](int i) {
            choices_.micChannel = static_cast<MicChannel>(channelPicker_->itemData(i).toInt());
            changed();
        });
        row->addWidget(channelPicker_);
        row->addStretch(1);
        inputs->addWidget(channelRow_);
    }
    sysRow_ = inputRow(inputs, QStringLiteral("System audio"), sys_, nullptr);
    {
        auto* extra = new QWidget(this);
        auto* row = new QHBoxLayout(extra);
        row->setContentsMargins(0, 0, 0, 0);
        camPicker_ = new QComboBox(extra);
        camPicker_->setAccessibleName(QStringLiteral("Device"));
        quietCombo(camPicker_, 150);
        connect(camPicker_, &QComboBox::activated, this, [this](int i) {
            choices_.camID = camPicker_->itemData(i).toString().toStdString();
            changed();
        });
        row->addWidget(camPicker_);
        cameraPicture_ = new CameraPicture(extra);
        row->addWidget(cameraPicture_);
        camRow_ = inputRow(inputs, QStringLiteral("Camera"), cam_, extra);
    }
    inputRow(inputs, {}, countdown_, nullptr);
    countdownTitle_ = countdown_->parentWidget()->findChild<QLabel*>(QStringLiteral("title"));
    column->addLayout(inputs);
    for (auto [box, field] :
         {std::pair{mic_, &CaptureChoices::mic}, std::pair{sys_, &CaptureChoices::sys},
          std::pair{cam_, &CaptureChoices::cam}, std::pair{countdown_, &CaptureChoices::countdown}})
        connect(box, &QCheckBox::toggled, this, [this, field = field](bool on) {
            if (refreshing_) return;
            choices_.*field = on;
            changed();
        });
    column->addWidget(divider(this));

    messageBox_ = new QVBoxLayout;
    messageBox_->setSpacing(8);
    column->addLayout(messageBox_);
    scroll_->setWidget(body);
    outer->addWidget(scroll_, 1);

    bottom_ = new QVBoxLayout;
    bottom_->setContentsMargins(22, 16, 22, 22);
    bottom_->setSpacing(16);
    outer->addLayout(bottom_);
    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(this);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    spinner_ = new QProgressBar(this);
    spinner_->setRange(0, 0);
    spinner_->setFixedSize(40, 8);
    spinner_->setTextVisible(false);
    buttons->addWidget(spinner_);
    screenshot_ = new QPushButton(QStringLiteral("Screenshot"), this);
    screenshot_->setAutoDefault(false);
    screenshot_->setToolTip(QStringLiteral("Capture this as a picture and open it in the editor"));
    connect(screenshot_, &QPushButton::clicked, this, [this] { takeScreenshot(); });
    buttons->addWidget(screenshot_);
    record_ = new QPushButton(this);
    makePrimary(record_, Theme::rec());
    // Wide enough for either of its two texts.
    QFontMetrics recordFont(record_->font());
    record_->setMinimumWidth(std::max(recordFont.horizontalAdvance(QStringLiteral("Preparing…")),
                                      recordFont.horizontalAdvance(QStringLiteral("Record"))) +
                             36);
    connect(record_, &QPushButton::clicked, this, [this] { record(); });
    buttons->addWidget(record_);
    bottom_->addLayout(buttons);

    footer_ = label({}, 11, Theme::muted(), this);
    bottom_->addWidget(footer_);
    fillDevices();
}

QWidget* CaptureSetup::inputRow(QVBoxLayout* box, const QString& title, QCheckBox*& toggle,
                                QWidget* extra) {
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addSpacing(20);
    auto* name = label({}, 13, Theme::text(), holder);
    name->setObjectName(QStringLiteral("title"));
    name->setFixedWidth(kTitleWidth);
    fitTitle(name, title);
    row->addWidget(name);
    if (extra) {
        extra->setParent(holder);
        row->addWidget(extra);
    }
    row->addStretch(1);
    toggle = new QCheckBox(holder);
    toggle->setAccessibleName(title);
    row->addWidget(toggle);
    if (extra) connect(toggle, &QCheckBox::toggled, extra, &QWidget::setEnabled);
    box->addWidget(holder);
    return holder;
}

void CaptureSetup::fillDevices() {
    auto& recorder = actions_.recorder();
    micPicker_->clear();
    micPicker_->addItem(QStringLiteral("Default"), QString());
    for (const auto& d : recorder.microphones())
        micPicker_->addItem(qs(d.name), qs(d.id));
    for (auto* box : {camPicker_, cameraSourcePicker_}) {
        box->clear();
        box->addItem(QStringLiteral("Default"), QString());
        for (const auto& d : recorder.cameraDevices())
            box->addItem(qs(d.name), qs(d.id));
    }
}

bool CaptureSetup::preparing() const {
    return actions_.recorder().state().is(Kind::preparing);
}

void CaptureSetup::setMode(CaptureMode mode) {
    // Windows open and close while the sheet stands: the list is read again each time.
    if (mode == CaptureMode::window && choices_.mode != CaptureMode::window) windowsLoaded_ = false;
    choices_.mode = mode;
    changed();
}

void CaptureSetup::changed() {
    // The sheet keeps working with what the user chose; the next change tries again.
    storeSettings([this] { choices_.write(app_.settings()); }, this);
    refresh();
}

void CaptureSetup::refresh() {
    refreshing_ = true;
    const auto& c = choices_;
    bool cameraMode = c.mode == CaptureMode::camera;
    modes_->refresh();
    // One page per mode; hidden pages take no room.
    for (int i = 0; i < sourceRows_->layout()->count(); ++i)
        sourceRows_->layout()->itemAt(i)->widget()->setVisible(i == static_cast<int>(c.mode));

    int displayAt = displayPicker_->findData(QVariant::fromValue<qulonglong>(c.displayID));
    if (displayAt >= 0) displayPicker_->setCurrentIndex(displayAt);

    bool anyWindow = !windows_.empty();
    windowPicker_->setVisible(anyWindow);
    windowTitle_->setVisible(anyWindow);
    windowNote_->setVisible(anyWindow);
    noWindows_->setVisible(!anyWindow);
    bool screenOK = !report_ || report_->screen.usable();
    bool desktopList = actions_.recorder().desktopChoosesWindows();
    bool windowSharing = !report_ || !report_->wayland || report_->windowSharing;
    if (desktopList)
        noWindows_->setText(
            windowSharing ? QStringLiteral("Your desktop shows its list of windows when the "
                                           "recording starts. Choose the window there.")
                          : QStringLiteral("This desktop can't share single windows. Record the "
                                           "display or an area instead."));
    else if (report_ && report_->wayland)
        noWindows_->setText(QStringLiteral("Wayland doesn't show Brisora Recorder the windows of "
                                           "other apps. Record the display or an area instead."));
    else
        noWindows_->setText(
            screenOK ? QStringLiteral("No windows available. Open the app you want to record.")
                     : QStringLiteral("Allow Screen Recording to choose a window."));

    // Wayland gives no application keys from anywhere but the desktop's portal; XWayland's reach
    // our own windows only.
    if (report_ && report_->wayland)
        keysHint_->setText(
            report_->desktopShortcuts
                ? QStringLiteral("Global shortcuts come from your desktop: allow Super+Shift+R, P "
                                 "and S when it asks. Its settings show the keys it gave them.")
                : QStringLiteral("Global shortcuts are unavailable on this desktop: "
                                 "Super+Shift+R, P and S work only while Brisora Recorder is in "
                                 "front."));

    // The area row: shown while its display is connected.
    auto area = c.area();
    std::string displayName;
    if (area)
        for (const auto& [id, name] : displays_)
            if (id == area->display) displayName = name;
    if (area && !displayName.empty())
        areaLabel_->setText(QStringLiteral("%1 × %2 on %3")
                                .arg(static_cast<qint64>(area->rect.size.width))
                                .arg(static_cast<qint64>(area->rect.size.height))
                                .arg(qs(displayName)));
    else
        areaLabel_->setText(QStringLiteral("No area chosen yet"));
    QPalette ap = areaLabel_->palette();
    ap.setColor(QPalette::WindowText,
                area && !displayName.empty() ? Theme::text() : Theme::muted());
    areaLabel_->setPalette(ap);
    // Alt+A reaches the button from the keyboard.
    areaButton_->setText(area ? QStringLiteral("Change &Area…") : QStringLiteral("Choose &Area…"));

    recordKeys_->setVisible(!cameraMode);
    recordKeys_->setChecked(c.recordKeys);
    mic_->setChecked(c.mic);
    sys_->setChecked(c.sys);
    cam_->setChecked(c.cam);
    countdown_->setChecked(c.countdown);
    micPicker_->parentWidget()->setEnabled(c.mic);
    meter_->setEnabled(c.mic);
    channelRow_->setVisible(c.mic);
    sysRow_->setVisible(!cameraMode);
    camRow_->setVisible(!cameraMode);
    camPicker_->parentWidget()->setEnabled(c.cam);
    selectData(micPicker_, qs(c.micID));
    selectData(camPicker_, qs(c.camID));
    selectData(cameraSourcePicker_, qs(c.camID));
    channelPicker_->setCurrentIndex(channelPicker_->findData(static_cast<int>(c.micChannel)));
    if (countdownTitle_)
        fitTitle(countdownTitle_, QStringLiteral("%1-second countdown").arg(c.countdownSeconds));

    bool busy = preparing();
    bool hasSource =
        c.source().has_value() && (c.mode != CaptureMode::window || !desktopList || windowSharing);
    cancel_->setText(busy ? QStringLiteral("Cancel setup") : QStringLiteral("Cancel"));
    spinner_->setVisible(busy);
    screenshot_->setVisible(!cameraMode);
    screenshot_->setEnabled(!busy && hasSource);
    record_->setText(busy ? QStringLiteral("Preparing…") : QStringLiteral("Record"));
    record_->setEnabled(!busy && hasSource);
    footer_->setText(busy ? QStringLiteral("Getting the screen and your devices ready…")
                     : actions_.recorder().canHideApps()
                         ? QStringLiteral("Saved on this computer. Brisora Recorder’s controls "
                                          "stay out of the recording.")
                         : QStringLiteral("Saved on this computer. Brisora Recorder hides its "
                                          "windows before the first frame is recorded."));
    for (auto* b : hiddenButtons_)
        b->setText(QString::fromStdString(hiddenAppsTitle(c.hiddenApps)));
    refreshing_ = false;

    refreshMessages();
    if (c.previewKey() != previewKey_) {
        previewKey_ = c.previewKey();
        loadPreview();
    }
    if (c.monitorKey() != monitorKey_) {
        monitorKey_ = c.monitorKey();
        monitorInputs();
    }
    if (c.mode == CaptureMode::window && !windowsLoaded_) loadWindows();
    fitHeight();
}

void CaptureSetup::fitHeight() {
    // Wrapped texts make the height depend on the width, which the layouts' minimums ignore.
    auto needed = [](QLayout* l, int width) {
        l->activate();
        return l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
    };
    QWidget* choices = scroll_->widget();
    const int choicesHeight =
        std::max(needed(choices->layout(), kSheetWidth), choices->minimumSizeHint().height());
    int height = choicesHeight + needed(bottom_, kSheetWidth);
    int width = kSheetWidth;
    // The window's own frame (its title bar) is on the screen too.
    const int frame = frameGeometry().height() - geometry().height();
    if (auto* s = screen(); s && height + frame > s->availableGeometry().height()) {
        // The scroll bar comes beside the choices, which keep their width.
        width += scroll_->verticalScrollBar()->sizeHint().width();
        height = s->availableGeometry().height() - frame;
    }
    setFixedSize(width, height);
}

std::vector<std::string> CaptureSetup::messages() const {
    CaptureFacts facts;
    facts.error = app_.error();
    if (report_)
        facts.report = *report_;
    else
        facts.report.screen.access = facts.report.microphone.access = facts.report.camera.access =
            SetupReport::Access::allowed;
    facts.freeBytes = freeBytes_;
    return captureMessages(choices_, facts);
}

void CaptureSetup::refreshMessages() {
    auto now = messages();
    if (now == shownMessages_) return;
    shownMessages_ = now;
    while (auto* item = messageBox_->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const auto& text : now) {
        std::function<void()> fix;
        if (offersFix(text))
            fix = [this] {
                app_.setShowCapture(false);
                actions_.openPermissions();
            };
        messageBox_->addWidget(new MessageRow(text, std::move(fix), this));
    }
    fitHeight();
}

void CaptureSetup::probeSetup() {
    if (!services_.checks) return;
    std::weak_ptr<bool> alive = alive_;
    runOffMainThread(
        alive, [checks = services_.checks] { return checks->probe(); },
        [this](SetupReport report) {
            report_ = std::move(report);
            ++reports_;
            refresh();
        });
}

namespace {

// A still of the source for the preview box; empty when it can't be taken.
Task<void> stillInto(Recorder& recorder, RecordOptions::Source source,
                     std::function<void(ImageBuffer)> done) {
    ImageBuffer image;
    try {
        auto still = recorder.capture(source, false);
        image = co_await still;
    } catch (const std::exception&) {
    }
    done(std::move(image));
}

Task<void> windowsInto(Recorder& recorder,
                       std::function<void(std::optional<std::vector<WindowInfo>>)> done) {
    std::optional<std::vector<WindowInfo>> list;
    try {
        auto listing = recorder.windows();
        list = co_await listing;
    } catch (const std::exception&) {
    }
    done(std::move(list));
}

Task<void> appsInto(Recorder& recorder, std::function<void(std::vector<Recorder::AppEntry>)> done) {
    auto listing = recorder.appsWithWindows();
    done(co_await listing);
}

} // namespace

void CaptureSetup::loadPreview() {
    auto generation = ++previewGeneration_;
    auto placeholder = choices_.mode == CaptureMode::window ? PreviewBox::Placeholder::window
                       : choices_.mode == CaptureMode::area ? PreviewBox::Placeholder::area
                                                            : PreviewBox::Placeholder::display;
    if (choices_.mode == CaptureMode::camera) {
        preview_->showCamera(monitor_ ? imageOf(monitor_->preview()) : QImage(),
                             monitor_ && monitor_->cameraRunning());
        return;
    }
    preview_->showStill({}, placeholder);
    bool screenOK = !report_ || report_->screen.usable();
    auto source = choices_.source();
    if (!screenOK || !source) return;
    std::weak_ptr<bool> alive = alive_;
    spawn(stillInto(actions_.recorder(), *source,
                    [this, alive, generation, placeholder](ImageBuffer image) {
                        if (alive.expired()) return;
                        ++stills_;
                        // A newer request replaced this one meanwhile.
                        if (generation != previewGeneration_) return;
                        preview_->showStill(imageOf(image), placeholder);
                    }));
}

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
    connect(b, &QPushButton::clicked, this, [this, b] { showHiddenApps(b); });
    hiddenButtons_.push_back(b);
    return b;
}

void CaptureSetup::showHiddenApps(QPushButton* anchor) {
    std::weak_ptr<bool> alive = alive_;
    QPointer<QPushButton> at = anchor;
    // Listed afresh each time it opens.
    spawn(appsInto(actions_.recorder(), [this, alive, at](std::vector<Recorder::AppEntry> apps) {
        if (alive.expired() || !at || !at->isVisible()) return;
        std::vector<HiddenAppsPopover::App> listed;
        for (auto& a : apps)
            listed.push_back({std::move(a.id), std::move(a.name)});
        hiddenPopover_ = new HiddenAppsPopover(
            listed, Recorder::hiddenApps(app_.settings()),
            [this](const std::string& id, bool on) {
                choices_.hiddenApps = withHiddenApp(Recorder::hiddenApps(app_.settings()), id, on);
                changed();
            },
            this);
        hiddenPopover_->openBelow(at);
    }));
}

void CaptureSetup::loadWindows() {
    windowsLoaded_ = true;
    if (actions_.recorder().desktopChoosesWindows()) {
        // The desktop's dialog lists them when the recording starts.
        windows_.clear();
        windowPicker_->clear();
        choices_.windowID = RecordOptions::Source::kChosenByDesktop;
        refresh();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    spawn(windowsInto(
        actions_.recorder(), [this, alive](std::optional<std::vector<WindowInfo>> list) {
            if (alive.expired() || !list) return;
            windows_ = std::move(*list);
            windowPicker_->clear();
            for (const auto& w : windows_)
                windowPicker_->addItem(qs(windowName(w)), w.id);
            choices_.windowID = keptWindow(windows_, choices_.windowID);
            if (choices_.windowID)
                windowPicker_->setCurrentIndex(windowPicker_->findData(*choices_.windowID));
            refresh();
        }));
}

void CaptureSetup::monitorInputs() {
    if (!monitor_) return;
    const auto& c = choices_;
    auto optional = [](const std::string& s) {
        return s.empty() ? std::nullopt : std::optional<std::string>(s);
    };
    monitor_->level().onChange = [this](double v) { meter_->setLevel(v); };
    auto showCamera = [this] {
        bool running = monitor_->cameraRunning();
        auto picture = imageOf(monitor_->preview());
        cameraPicture_->setPicture(picture, running);
        if (choices_.mode == CaptureMode::camera) preview_->showCamera(picture, running);
    };
    monitor_->onPreview = showCamera;
    monitor_->onCameraRunningChange = showCamera;
    monitor_->configure(optional(c.micID), c.mic, optional(c.camID),
                        c.cam || c.mode == CaptureMode::camera);
    showCamera();
}

void CaptureSetup::record() {
    auto options = choices_.options();
    if (!options || preparing()) return;
    if (monitor_) monitor_->stop();
    monitorKey_.clear(); // a failed preparation opens the devices again
    actions_.record(*options);
}

void CaptureSetup::takeScreenshot() {
    auto source = choices_.source();
    if (!source || preparing()) return;
    actions_.screenshot(*source);
}

void CaptureSetup::chooseArea() {
    if (!services_.pickArea) return;
    auto area = choices_.area();
    std::uint32_t target = area ? area->display : choices_.displayID;
    std::string screenName;
    std::uint32_t screenID = 0;
    for (const auto& [id, name] : displays_)
        if (id == target) screenName = name, screenID = id;
    if (screenName.empty() && !displays_.empty())
        screenName = displays_.front().second, screenID = displays_.front().first;
    std::optional<Rect> start;
    if (area && area->display == screenID) start = area->rect;

    QPointer<QWidget> window = parentWidget();
    if (window) window->hide();
    hide();
    std::weak_ptr<bool> alive = alive_;
    services_.pickArea(screenName, start,
                       [this, alive, window, screenID](std::optional<Rect> picked) {
                           if (window) {
                               window->show();
                               window->raise();
                               window->activateWindow();
                           }
                           if (alive.expired()) return;
                           show();
                           raise();
                           if (!picked) return;
                           choices_.savedArea = formatArea(screenID, *picked);
                           changed();
                       });
}

void CaptureSetup::reject() {
    if (preparing()) {
        actions_.cancelPreparation();
        return;
    }
    QDialog::reject();
}

void CaptureSetup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Until shown, the pages of the other modes still count in the layouts.
    fitHeight();
}

void CaptureSetup::closeEvent(QCloseEvent* event) {
    // While preparing the sheet closes only through its own buttons.
    if (preparing()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void presentCaptureSetup(QWidget& window, AppState& app, RecordingActions& actions,
                         CaptureSetup::Services services) {
    auto sheet = std::make_shared<QPointer<CaptureSetup>>();
    QObject::connect(&app, &AppState::showCaptureChanged, &window,
                     [&window, &app, &actions, services, sheet] {
                         if (app.showCapture() && !*sheet) {
                             auto* dialog = new CaptureSetup(app, actions, services, &window);
                             *sheet = dialog;
                             openSheet(&window, dialog, [&app, sheet] {
                                 *sheet = nullptr;
                                 app.setShowCapture(false);
                             });
                         } else if (!app.showCapture() && *sheet) {
                             auto* dialog = sheet->data();
                             *sheet = nullptr;
                             dialog->done(QDialog::Accepted);
                         }
                     });
}

} // namespace velmo::ui
