/*
 * A label that subscribes to the clock for later times and shows the current time itself when
 * built, so it need not wait for the first change.
 */
#include "ui/editor/clock_text.h"

#include "model/timecode.h"

namespace velmo::ui {

ClockText::ClockText(PlayClock& clock, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    subscription_ = clock.observe([this](double t) { show(t); });
    show(clock.time());
}

void ClockText::show(double seconds) {
    auto shown = QString::fromStdString(timecode(seconds, true));
    if (shown != text()) setText(shown);
}

} // namespace velmo::ui
