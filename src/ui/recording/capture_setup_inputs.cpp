// The new-recording sheet's inputs section: microphone with its device and channel, system
// sound, camera, the countdown, and the monitor behind the level meter and camera picture.

#include "capture/recorder.h"
#include "ui/kit/i18n.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"
#include "ui/recording/capture_setup.h"
#include "ui/recording/setup_parts.h"
#include "ui/recording/setup_views.h"
#include "ui/shell/recording_actions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velmo::ui {

using namespace setup_parts;

// Adds the rows top to bottom and fills the widget pointers that refreshInputs() and
// monitorInputs() use without a null check, so it has to run before both. The handlers share one
// pattern: write the new value into choices_, then call changed().
void CaptureSetup::buildInputs(QVBoxLayout* column) {
    auto* inputs = new QVBoxLayout;
    inputs->setSpacing(12);
    {
        auto* extra = new QWidget(this);
        auto* row = new QHBoxLayout(extra);
        row->setContentsMargins(0, 0, 0, 0);
        micPicker_ = new QComboBox(extra);
        micPicker_->setAccessibleName(i18n("Device"));
        quietCombo(micPicker_, 150);
        // activated comes only from a choice made by the user, not from setCurrentIndex(), so
        // refreshInputs() can move the selection without writing it back. "Default" carries an
        // empty string, which leaves micID empty.
        connect(micPicker_, &QComboBox::activated, this, [this](int i) {
            choices_.micID = micPicker_->itemData(i).toString().toStdString();
            changed();
        });
        row->addWidget(micPicker_);
        meter_ = new LevelMeter(extra);
        row->addWidget(meter_);
        inputRow(inputs, Symbol::microphone, i18n("Microphone"), mic_, extra);
    }
    {
        channelRow_ = new QWidget(this);
        auto* row = new QHBoxLayout(channelRow_);
        row->setContentsMargins(0, 0, 0, 0);
        // The spacing of 10 and the blank's width of 20 repeat the numbers in inputRow(), so both
        // titles start 30 pixels in. Change them together.
        row->setSpacing(10);
        // Under the symbols of the rows above (a spacer would take no spacing after it).
        auto* blank = new QWidget(channelRow_);
        blank->setFixedSize(20, 1);
        row->addWidget(blank);
        auto* title = label(i18n("Channel"), 13, Theme::muted, channelRow_, false);
        title->setFixedWidth(kTitleWidth);
        row->addWidget(title);
        channelPicker_ = new QComboBox(channelRow_);
        channelPicker_->setAccessibleName(i18n("Channel"));
        channelPicker_->setToolTip(i18n("If your voice plays in one ear, your mic is "
                                        "on one channel. Choose that channel to record "
                                        "it as mono."));
        quietCombo(channelPicker_);
        for (auto c :
             {MicChannel::asRecorded, MicChannel::mix, MicChannel::left, MicChannel::right})
            channelPicker_->addItem(i18n(micChannelLabel(c)), static_cast<int>(c));
        connect(channelPicker_, &QComboBox::activated, this, [this](int i) {
            choices_.micChannel = static_cast<MicChannel>(channelPicker_->itemData(i).toInt());
            changed();
        });
        row->addWidget(channelPicker_);
        row->addStretch(1);
        inputs->addWidget(channelRow_);
    }
    // This row and the camera's are kept because refreshInputs() hides them in camera mode.
    sysRow_ = inputRow(inputs, Symbol::speaker, i18n("System audio"), sys_, nullptr);
    {
        auto* extra = new QWidget(this);
        auto* row = new QHBoxLayout(extra);
        row->setContentsMargins(0, 0, 0, 0);
        camPicker_ = new QComboBox(extra);
        camPicker_->setAccessibleName(i18n("Device"));
        quietCombo(camPicker_, 150);
        connect(camPicker_, &QComboBox::activated, this, [this](int i) {
            choices_.camID = camPicker_->itemData(i).toString().toStdString();
            changed();
        });
        row->addWidget(camPicker_);
        cameraPicture_ = new CameraPicture(extra);
        row->addWidget(cameraPicture_);
        camRow_ = inputRow(inputs, Symbol::camera, i18n("Camera"), cam_, extra);
    }
    // The title stays empty here because its text holds the number of seconds, which
    // refreshInputs() fills in.
    inputRow(inputs, Symbol::timer, {}, countdown_, nullptr);
    // The checkbox's parent is the holder made by inputRow(), and "title" is the object name given
    // to the label there. Renaming either side makes this null, and the countdown then stays
    // without its text.
    countdownTitle_ = countdown_->parentWidget()->findChild<QLabel*>(QStringLiteral("title"));
    column->addLayout(inputs);
    // Each checkbox is paired with the member of CaptureChoices it sets, so one handler serves all
    // four. The init capture copies the member pointer into the lambda, which outlives the loop
    // variable.
    for (auto [box, field] :
         {std::pair{mic_, &CaptureChoices::mic}, std::pair{sys_, &CaptureChoices::sys},
          std::pair{cam_, &CaptureChoices::cam}, std::pair{countdown_, &CaptureChoices::countdown}})
        connect(box, &QCheckBox::toggled, this, [this, field = field](bool on) {
            // Unlike activated, toggled also fires when code calls setChecked(). The flag keeps
            // such a change from being taken for a click.
            if (refreshing_) return;
            choices_.*field = on;
            changed();
        });
}

// Hands back two things: the new checkbox through the reference to the caller's pointer, and the
// holder, which a caller keeps when the whole row must be hidden later. A null extra gives a row
// with only title and checkbox.
QWidget* CaptureSetup::inputRow(QVBoxLayout* box, Symbol symbol, const QString& title,
                                QCheckBox*& toggle, QWidget* extra) {
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* icon = new QLabel(holder);
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    Theme::follow(icon, [icon, symbol] {
        icon->setPixmap(symbolPixmap(symbol, 16, Theme::muted(), icon->devicePixelRatioF()));
    });
    row->addWidget(icon);
    auto* name = label({}, 13, Theme::text, holder);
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
    // This reacts to changes only. The state at the start comes from refreshInputs(), which
    // enables the same widget through the picker's parent.
    if (extra) connect(toggle, &QCheckBox::toggled, extra, &QWidget::setEnabled);
    box->addWidget(holder);
    return holder;
}

// Clearing drops the selection, and refreshInputs() restores it from the stored IDs. Both camera
// pickers get the same entries because they set the same camID, one in the camera row and one on
// the camera mode's page. That second picker comes from buildSources(), so both builders must have
// run.
void CaptureSetup::fillDevices() {
    auto& recorder = actions_.recorder();
    micPicker_->clear();
    micPicker_->addItem(i18n("Default"), QString());
    for (const auto& d : recorder.microphones())
        micPicker_->addItem(qs(d.name), qs(d.id));
    for (auto* box : {camPicker_, cameraSourcePicker_}) {
        box->clear();
        box->addItem(i18n("Default"), QString());
        for (const auto& d : recorder.cameraDevices())
            box->addItem(qs(d.name), qs(d.id));
    }
}

// Copies one way, from choices_ to the widgets.
void CaptureSetup::refreshInputs() {
    const auto& c = choices_;
    bool cameraMode = c.mode == CaptureMode::camera;
    mic_->setChecked(c.mic);
    sys_->setChecked(c.sys);
    cam_->setChecked(c.cam);
    countdown_->setChecked(c.countdown);
    micPicker_->parentWidget()->setEnabled(c.mic);
    meter_->setEnabled(c.mic);
    channelRow_->setVisible(c.mic);
    // Only the rows are hidden: sys and cam keep their values, so they show again as they were
    // when the user leaves camera mode.
    sysRow_->setVisible(!cameraMode);
    camRow_->setVisible(!cameraMode);
    camPicker_->parentWidget()->setEnabled(c.cam);
    selectData(micPicker_, qs(c.micID));
    selectData(camPicker_, qs(c.camID));
    selectData(cameraSourcePicker_, qs(c.camID));
    channelPicker_->setCurrentIndex(channelPicker_->findData(static_cast<int>(c.micChannel)));
    if (countdownTitle_)
        fitTitle(countdownTitle_, i18n("%1-second countdown").arg(c.countdownSeconds));
}

// Does nothing without a monitor. The callbacks are in place before configure() is called, and an
// empty ID becomes nullopt, so "Default" reaches the monitor as no device named.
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
        // The mode is read at each call and not captured, so a callback set earlier still follows
        // a later switch of mode.
        if (choices_.mode == CaptureMode::camera) preview_->showCamera(picture, running);
    };
    monitor_->onPreview = showCamera;
    monitor_->onCameraRunningChange = showCamera;
    // The preview box is the largest place the picture fills: as wide as the sheet at most.
    const double ratio = devicePixelRatioF();
    // Sizes are turned into device pixels and rounded up so the picture isn't short of a pixel: a
    // side of 101 at a ratio of 1.25 is 126.25 and is asked for as 127.
    monitor_->setPreviewSize(int(std::ceil(kSheetWidth * ratio)),
                             int(std::ceil((preview_ ? preview_->minimumHeight() : 0) * ratio)));
    // Camera mode needs the camera even when the camera checkbox is off, hence the second
    // condition.
    monitor_->configure(optional(c.micID), c.mic, optional(c.camID),
                        c.cam || c.mode == CaptureMode::camera);
    // Shows the present state at once instead of waiting for the next callback.
    showCamera();
}

} // namespace velmo::ui
