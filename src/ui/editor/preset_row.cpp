#include "ui/editor/preset_row.h"

#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velmo::ui {

namespace {

constexpr int kMark = 14; // the radio mark's diameter

QLabel* rowLabel(const QString& text, double points, bool muted) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label->font();
    font.setPointSizeF(points);
    if (!muted) font.setWeight(QFont::Medium);
    label->setFont(font);
    if (muted) {
        Theme::tint(label, QPalette::WindowText, Theme::muted);
    }
    return label;
}

} // namespace

PresetRow::PresetRow(QString id, const QString& name, const QString& use, QWidget* parent)
    : QAbstractButton(parent), id_(std::move(id)) {
    setCheckable(true);
    setAutoExclusive(false);
    setText(name);
    setAccessibleName(name);
    setAccessibleDescription(use);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8 + kMark + 10, 8, 8, 8);
    row->setSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(rowLabel(name, 10, false));
    line->addWidget(rowLabel(use, 8.5, true));
    line->addStretch();
    column->addLayout(line);
    detail_ = rowLabel({}, 8.5, true);
    detail_->hide();
    column->addWidget(detail_);
    row->addLayout(column, 1);
}

void PresetRow::setDetail(const QString& detail) {
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
    updateGeometry();
}

QString PresetRow::detail() const {
    return detail_->text();
}

void PresetRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isChecked()) {
        QColor tint = Theme::accent();
        tint.setAlphaF(0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(area, 8, 8);
    }
    if (hasFocus()) {
        p.setPen(QPen(Theme::accent(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(area, 8, 8);
    }
    // The mark sits level with the name line.
    const QRectF mark(8, 8 + 2, kMark, kMark);
    if (isChecked()) {
        p.setPen(QPen(Theme::accent(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mark.adjusted(0.75, 0.75, -0.75, -0.75));
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawEllipse(mark.adjusted(3.5, 3.5, -3.5, -3.5));
    } else {
        p.setPen(QPen(Theme::muted(), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mark.adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

} // namespace velmo::ui
