/*
 * Draws the notes as one wrapped column that moves up with the recorded time. The setters store a
 * value and ask for a repaint only if it changed. Each paint works out the top from the current
 * height, time and speed and lays the text out afresh, so there is no scroll position or cached
 * layout to keep in step.
 */
#include "ui/recording/prompter.h"

#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"
#include "ui/recording/recording_layout.h"

#include <QPainter>
#include <QTextLayout>

namespace velmo::ui {

namespace {

constexpr double kMargin = 12;
constexpr double kExtraLineSpacing = 6;

} // namespace

Prompter::Prompter(QWidget* parent) : QWidget(parent) {
    setAccessibleName(i18n("Teleprompter"));
    QFont f = font();
    f.setPixelSize(20);
    f.setWeight(QFont::Medium);
    setFont(f);
}

void Prompter::setNotes(const QString& notes) {
    if (notes == notes_) return;
    notes_ = notes;
    update();
}

void Prompter::setSpeed(double speed) {
    if (speed == speed_) return;
    speed_ = speed;
    update();
}

void Prompter::setElapsed(double seconds) {
    if (seconds == elapsed_) return;
    elapsed_ = seconds;
    update();
}

double Prompter::textTop() const {
    return recording_layout::prompterOffset(height(), elapsed_, speed_);
}

void Prompter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRect(rect());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // At least 1, so a very narrow widget still gives a positive wrap width; 300 pixels leave 276
    // for text.
    const double width = std::max(1.0, this->width() - 2 * kMargin);
    const QFontMetricsF metrics(font());
    double y = textTop();
    p.setPen(Theme::text());
    for (const auto& paragraph : notes_.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, 0));
            // Lines outside the widget aren't drawn, but y still advances past them, because the
            // lines below depend on it.
            if (y + metrics.height() > 0 && y < height()) line.draw(&p, QPointF(kMargin, y));
            y += metrics.height() + kExtraLineSpacing;
            ++lines;
        }
        layout.endLayout();
        // An empty paragraph still takes a line.
        if (lines == 0) y += metrics.height() + kExtraLineSpacing;
    }
    // The mark's top is where prompterOffset() puts the first line at 0 seconds.
    p.fillRect(QRectF(0, 0.3 * height(), 3, 26), Theme::accent());
}

} // namespace velmo::ui
