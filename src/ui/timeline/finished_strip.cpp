/*
 * Shows the finished video as a row of labelled blocks, with a time readout above and a slider
 * below. StripBlocks lays the blocks out for its current width and seeks when one is clicked.
 * FinishedStrip turns slider positions into output time through that layout's extent, and follows
 * the clock and output scrubs in the other direction. The updating_ flag separates the two
 * directions, so that moving the slider from code doesn't seek.
 */
#include "ui/timeline/finished_strip.h"

#include "model/timecode.h"
#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace velmo::ui::timeline {
namespace {

// QSlider holds whole numbers, so the extent is split finely: over 100 s one step is 1 ms.
constexpr int kSliderSteps = 100000;

QString tc(double seconds) {
    return QString::fromStdString(timecode(seconds, true));
}

} // namespace

StripBlocks::StripBlocks(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    installPaintedItemsAccessibility();
    setFixedHeight(24);
    setAccessibleName(i18n("Finished video"));
    QFont f = font();
    f.setPixelSize(10);
    setFont(f);
    refresh();
}

void StripBlocks::refresh() {
    const Edit& edit = model_->edit();
    // The layout depends on the width, which is why resizeEvent comes back here. strip_ is
    // replaced before paintedChanged, because the items' names and rectangles are read from it.
    strip_ = timeline::strip(model_->fullMap(), edit.intro.has_value(),
                             edit.style.outro.has_value(), width());
    paintedChanged(this);
    update();
}

void StripBlocks::resizeEvent(QResizeEvent*) {
    refresh();
}

QString StripBlocks::paintedName(int index) const {
    // An index outside the current layout throws; it isn't clamped.
    const auto& b = strip_.blocks.at(static_cast<std::size_t>(index));
    return i18n("%1, %2 seconds").arg(QString::fromStdString(b.label), tc(b.length));
}

QRect StripBlocks::paintedRect(int index) const {
    const auto& b = strip_.blocks.at(static_cast<std::size_t>(index));
    return QRectF(b.x, 0, b.width, height()).toAlignedRect();
}

void StripBlocks::pressPainted(int index) {
    model_->seekOutput(strip_.blocks.at(static_cast<std::size_t>(index)).seekTo);
}

// The right edge is exclusive, so a shared edge belongs to the block on its right. Gives -1 where
// there is no block.
int StripBlocks::blockAt(double x) const {
    for (std::size_t i = 0; i < strip_.blocks.size(); ++i)
        if (x >= strip_.blocks[i].x && x < strip_.blocks[i].x + strip_.blocks[i].width)
            return static_cast<int>(i);
    return -1;
}

void StripBlocks::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton ? blockAt(event->position().x()) : -1;
}

void StripBlocks::mouseReleaseEvent(QMouseEvent* event) {
    const int at = blockAt(event->position().x());
    // Releasing over another block cancels the click. The first test is needed because a press and
    // a release both outside the blocks give -1 and would otherwise match.
    if (pressed_ >= 0 && at == pressed_) pressPainted(at);
    pressed_ = -1;
}

void StripBlocks::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor hold = Theme::accent();
    hold.setAlphaF(0.22f);
    for (const auto& b : strip_.blocks) {
        const QRectF r(b.x, 0, b.width, height());
        p.fillRect(r, b.hold ? hold : Theme::raised2());
        p.setPen(Theme::line());
        p.setBrush(Qt::NoBrush);
        // The half-point inset keeps the one-point outline inside the block.
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        if (b.labelShown) {
            p.setPen(Theme::text());
            p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignCenter,
                       fontMetrics().elidedText(QString::fromStdString(b.label), Qt::ElideRight,
                                                static_cast<int>(r.width() - 8)));
        }
    }
}

FinishedStrip::FinishedStrip(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 0, 12, 8);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(i18n("Finished video"));
    QFont bold = title->font();
    bold.setPixelSize(12);
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    times_ = new QLabel;
    times_->setTextFormat(Qt::PlainText);
    QFont digits = times_->font();
    digits.setPixelSize(12);
    times_->setFont(digits);
    Theme::tint(times_, QPalette::WindowText, Theme::muted);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(times_);
    column->addLayout(header);
    // Created before the slider's handler and the observers, which all read its strip.
    blocks_ = new StripBlocks(model_);
    column->addWidget(blocks_);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setRange(0, kSliderSteps);
    slider_->setAccessibleName(i18n("Finished video playhead"));
    slider_->setToolTip(i18n("Scrub cards and freeze frames exactly as they appear in the export"));
    slider_->setAttribute(Qt::WA_MacSmallSize);
    column->addWidget(slider_);
    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (updating_) return;
        // Value 25000 over an extent of 40 s seeks to 10 s.
        model_->seekOutput(blocks_->strip().extent * value / kSliderSteps);
    });
    ticks_ = model_->clock().observe([this](double) { follow(); });
    // A scrub of the finished video may land inside a hold, where the clock alone can't tell.
    scrubs_ = model_->observe([this](EditorModel::Field f) {
        if (f == EditorModel::Field::scrubbedOutput) follow();
    });
    follow();
}

void FinishedStrip::refresh() {
    // The new layout must come first, as follow reads its total and extent.
    blocks_->refresh();
    follow();
}

QString FinishedStrip::timeText() const {
    return times_->text();
}

void FinishedStrip::follow() {
    // While the strip is hidden within its parent, the text and slider keep their last values
    // until a later call finds it shown.
    if (!isVisibleTo(parentWidget()) && parentWidget()) return;
    const double now = model_->outputTime();
    const Strip& s = blocks_->strip();
    times_->setText(QStringLiteral("%1 / %2").arg(tc(now), tc(s.total)));
    // setValue emits valueChanged before it returns. Without the flag, following the clock would
    // seek the model to the nearest slider step.
    updating_ = true;
    slider_->setValue(
        static_cast<int>(std::lround(std::clamp(now / s.extent, 0.0, 1.0) * kSliderSteps)));
    updating_ = false;
}

} // namespace velmo::ui::timeline
