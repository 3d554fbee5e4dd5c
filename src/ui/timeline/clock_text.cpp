/*
 * Formats the playhead time with tenths, once at construction and again at each clock tick,
 * leaving the label alone while the text stays the same.
 */
#include "ui/timeline/clock_text.h"

#include "model/timecode.h"
#include "ui/kit/i18n.h"

namespace velmo::ui::timeline {

ClockText::ClockText(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QLabel(parent), model_(std::move(model)) {
    setTextFormat(Qt::PlainText);
    setAccessibleName(i18n("Playhead time"));
    // Gives the label its text before the first tick.
    display(model_->clock().time());
    ticks_ = model_->clock().observe([this](double t) { display(t); });
}

void ClockText::display(double time) {
    const QString shown = QString::fromStdString(timecode(time, true));
    if (shown != text()) setText(shown);
}

} // namespace velmo::ui::timeline
