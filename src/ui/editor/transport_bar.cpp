#include "ui/editor/transport_bar.h"

#include "editor/editor_model.h"
#include "model/string_table.h"
#include "model/timecode.h"
#include "ui/editor/editor_icons.h"
#include "ui/editor/editor_keys.h"
#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"
#include "ui/timeline/clock_text.h"
#include "ui/timeline/timeline_layout.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QToolButton>
#include <cmath>

namespace velmo::ui {

namespace {

constexpr int kSliderSteps = 1000; // magnifier positions from 1 to its top

QFont monospaced(int points) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(points);
    return font;
}

} // namespace

TransportBar::TransportBar(std::shared_ptr<EditorModel> model, Services services, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), services_(std::move(services)),
      play_(new QToolButton(this)), editMenu_(new QMenu(this)), addMenu_(new QMenu(this)),
      optionsMenu_(new QMenu(this)), magnifier_(new QSlider(Qt::Horizontal, this)) {
    setObjectName(QStringLiteral("transport"));
    options_ = {{[this] { return localZoom_; }, [this](double v) { localZoom_ = v; }},
                {[this] { return localShowAll_; }, [this](bool v) { localShowAll_ = v; }}};
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);

    play_->setAutoRaise(true);
    play_->setFocusPolicy(Qt::NoFocus);
    play_->setToolTip(i18n("Play / pause (Space)"));
    play_->setIconSize(QSize(16, 16));
    connect(play_, &QToolButton::clicked, this,
            [this] { runEditorCommand(*model_, EditorCommand::playPause); });
    row->addWidget(play_);

    auto* clock = new timeline::ClockText(model_, this);
    clock->setObjectName(QStringLiteral("clock"));
    clock->setFont(monospaced(13));
    row->addWidget(clock);
    auto* length = new QLabel(this);
    length->setObjectName(QStringLiteral("length"));
    length->setTextFormat(Qt::PlainText);
    length->setFont(monospaced(13));
    Theme::tint(length, QPalette::WindowText, Theme::muted);
    // In tenths like the clock beside it: at the end the clock reads the length, never past it.
    length->setText(QStringLiteral("/ %1").arg(
        QString::fromStdString(timecode(model_->project().recording.duration, true))));
    row->addWidget(length);
    row->addStretch(1);

    // Edit
    auto command = [this](QMenu* menu, const QString& title, EditorCommand c) {
        connect(menu->addAction(title), &QAction::triggered, this,
                [this, c] { runEditorCommand(*model_, c); });
    };
    command(editMenu_, i18n("Trim Start to Playhead\t["), EditorCommand::trimStart);
    command(editMenu_, i18n("Split at Playhead\tS"), EditorCommand::split);
    command(editMenu_, i18n("Trim End from Playhead\t]"), EditorCommand::trimEnd);
    editMenu_->addSeparator();
    connect(editMenu_->addAction(i18n("Copy Frame")), &QAction::triggered, this,
            [this] { model_->copyFrame(); });
    connect(editMenu_->addAction(i18n("Save Frame…")), &QAction::triggered, this,
            [this] { model_->saveFrame(); });
    row->addWidget(
        menuButton(editMenu_, i18n("Edit"), static_cast<int>(EditorIcon::scissors), false));

    // Add
    auto lane = [this](const QString& title, TimelineLane l) {
        connect(addMenu_->addAction(title), &QAction::triggered, this, [this, l] { add(l); });
    };
    lane(i18n("Zoom\tZ"), TimelineLane::zoom);
    lane(i18n("Cut\tX"), TimelineLane::cut);
    lane(i18n("Speed Change"), TimelineLane::speed);
    command(addMenu_, i18n("Freeze Frame\tF"), EditorCommand::addFreeze);
    if (model_->project().recording.hasCamera) lane(i18n("Camera Scene"), TimelineLane::scene);
    auto* sound = addMenu_->addAction(i18n("Sound at Playhead…"));
    sound->setEnabled(static_cast<bool>(services_.chooseSound));
    connect(sound, &QAction::triggered, this, [this] { addSound(); });
    lane(i18n("Text Screen"), TimelineLane::screen);
    lane(i18n("Style Section"), TimelineLane::section);
    addMenu_->addSeparator();
    const std::pair<AnnotationKind, const char*> kinds[] = {
        {AnnotationKind::text, textKey("Text")},
        {AnnotationKind::arrow, textKey("Arrow")},
        {AnnotationKind::box, textKey("Box")},
        {AnnotationKind::circle, textKey("Circle")},
        {AnnotationKind::highlight, textKey("Highlight")},
        {AnnotationKind::image, textKey("Image")}};
    for (auto [kind, title] : kinds)
        connect(addMenu_->addAction(i18n(title)), &QAction::triggered, this, [this, kind = kind] {
            model_->setNextAnnotationKind(kind);
            add(TimelineLane::annotation);
        });
    lane(i18n("Privacy Mask\tM"), TimelineLane::mask);
    row->addWidget(menuButton(addMenu_, i18n("Add"), static_cast<int>(EditorIcon::plus), false));

    // Timeline Options
    showEmpty_ = optionsMenu_->addAction(i18n("Show Empty Tracks"));
    showEmpty_->setCheckable(true);
    connect(showEmpty_, &QAction::toggled, this, [this](bool on) {
        if (on != options_.showAllTracks.get()) options_.showAllTracks.set(on);
    });
    connect(optionsMenu_->addAction(i18n("Fit Timeline")), &QAction::triggered, this, [this] {
        options_.zoomLevel.set(1);
        refresh();
    });
    row->addWidget(menuButton(optionsMenu_, i18n("Timeline Options"),
                              static_cast<int>(EditorIcon::options), true));

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(16);
    row->addWidget(divider);
    auto* glass = new QLabel(this);
    Theme::follow(glass, [glass] {
        glass->setPixmap(
            drawnEditorIcon(EditorIcon::magnifier, Theme::muted(), 11, glass->devicePixelRatioF()));
    });
    row->addWidget(glass);
    // Logarithmic, from 1 to the top, so that long takes can still be magnified closely.
    magnifier_->setRange(0, kSliderSteps);
    magnifier_->setFixedWidth(85);
    magnifier_->setFocusPolicy(Qt::NoFocus);
    magnifier_->setToolTip(i18n("Magnify timeline"));
    magnifier_->setAccessibleName(i18n("Timeline magnification"));
    connect(magnifier_, &QSlider::valueChanged, this, [this](int position) {
        const double level =
            timeline::zoomLevelAt(static_cast<double>(position) / kSliderSteps, zoomTop());
        if (std::abs(level - options_.zoomLevel.get()) > 1e-9) options_.zoomLevel.set(level);
    });
    row->addWidget(magnifier_);

    std::weak_ptr<bool> alive = alive_;
    subscription_ = model_->observe([this, alive](EditorModel::Field field) {
        if (!alive.expired() && field == EditorModel::Field::playing) refresh();
    });
    refresh();
}

QToolButton* TransportBar::menuButton(QMenu* menu, const QString& title, int icon, bool iconOnly) {
    auto* button = new QToolButton(this);
    button->setText(title);
    button->setAccessibleName(title);
    button->setIcon(editorIcon(static_cast<EditorIcon>(icon), Theme::text));
    button->setToolButtonStyle(iconOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    if (iconOnly) button->setToolTip(title);
    button->setMenu(menu);
    menu->setTitle(title);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    // The menus read as plain labelled buttons, without the small drop-down mark.
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    return button;
}

void TransportBar::setTimelineOptions(TimelineOptions options) {
    options_ = std::move(options);
    refresh();
}

void TransportBar::refresh() {
    const bool playing = model_->playing();
    play_->setText(playing ? i18n("Pause") : i18n("Play"));
    play_->setAccessibleName(play_->text());
    play_->setIcon(editorIcon(playing ? EditorIcon::pause : EditorIcon::play, Theme::text));
    const QSignalBlocker quietToggle(showEmpty_);
    showEmpty_->setChecked(options_.showAllTracks.get());
    const QSignalBlocker quietSlider(magnifier_);
    magnifier_->setValue(static_cast<int>(
        std::lround(timeline::sliderFraction(options_.zoomLevel.get(), zoomTop()) * kSliderSteps)));
}

double TransportBar::zoomTop() const {
    return options_.maxZoomLevel ? options_.maxZoomLevel() : timeline::kZoomTop;
}

void TransportBar::add(TimelineLane lane) {
    model_->add(lane, model_->time());
}

void TransportBar::addSound() {
    if (!services_.chooseSound) return;
    std::weak_ptr<bool> alive = alive_;
    services_.chooseSound([this, alive](std::optional<std::filesystem::path> file) {
        if (alive.expired() || !file) return;
        model_->addSound(*file, [this, alive](std::exception_ptr failed) {
            if (!failed || alive.expired()) return;
            if (services_.beep)
                services_.beep();
            else
                QApplication::beep();
        });
    });
}

} // namespace velmo::ui
