/*
 * Shows a busy bar with one line of text while AppState reports a running step, and hides itself
 * otherwise. The signals only trigger follow(), which reads the whole state afresh, so their order
 * doesn't matter. The constructor runs it once too, so a badge made in the middle of a step starts
 * out right.
 */
#include "ui/shell/automation_status.h"

#include "model/string_table.h"
#include "ui/shell/app_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace velmo::ui {

AutomationStatus::AutomationStatus(AppState& app, QWidget* parent, Imports imports)
    : PanelFrame(16, parent), app_(app), imports_(imports), label_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    auto* spinner = new QProgressBar(this);
    spinner->setRange(0, 0); // busy, no amount
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 6);
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    label_->setTextFormat(Qt::PlainText);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    connect(&app_, &AppState::automatingChanged, this, [this] { follow(); });
    if (imports_ == Imports::shown)
        connect(&app_, &AppState::importingChanged, this, [this] { follow(); });
    follow();
}

QString AutomationStatus::text() const {
    return label_->text();
}

void AutomationStatus::follow() {
    std::optional<std::string> step = app_.automating();
    // A running step wins over an import; the import text only fills the gap.
    if (!step && imports_ == Imports::shown && app_.importing())
        step = localized("Importing video…");
    label_->setText(QString::fromStdString(step.value_or(std::string())));
    label_->setVisible(step && !step->empty());
    setVisible(step.has_value());
    // A new text changes the size hint, so the badge is fitted to it again.
    if (step) adjustSize();
}

} // namespace velmo::ui
