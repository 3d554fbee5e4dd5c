/*
 * Puts a title button above a content widget and keeps the two in step; the button's checked state
 * is the only record of whether the section is open. The constructor takes the first state from
 * the settings, or from the fallback when the key is empty. Later changes, by click or by
 * setExpanded, pass through the toggled handler, which turns the arrow, shows or hides the content
 * and stores the state if there is a key.
 */
#include "ui/inspector/fold_section.h"

#include "model/json.h"
#include "model/velmo_error.h"
#include "platform/files/settings.h"
#include "platform/process/log.h"
#include "ui/kit/setting_store.h"
#include "ui/kit/theme.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace velmo::ui {

FoldSection::FoldSection(const QString& title, QWidget* content, Settings& settings,
                         std::string key, bool fallback, QWidget* parent)
    : QWidget(parent), content_(content), settings_(settings), key_(std::move(key)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new QToolButton(this);
    header_->setText(title);
    header_->setAccessibleName(title);
    header_->setCheckable(true);
    header_->setAutoRaise(true);
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = header_->font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    header_->setFont(f);
    // A style sheet keeps the palette it was polished with, and its widget hears of no change:
    // the section sets it again with each appearance.
    Theme::follow(this, [header = header_] {
        header->setStyleSheet(QStringLiteral("QToolButton { border: none; text-align: left; "
                                             "padding: 4px 0px; color: %1; }")
                                  .arg(Theme::text().name()));
    });
    column->addWidget(header_);
    // From here on the content belongs to the section and is destroyed with it.
    content_->setParent(this);
    content_->setContentsMargins(0, 8, 0, 8);
    column->addWidget(content_);

    const bool open = key_.empty() ? fallback : settings_.getBool(key_, fallback);
    // The first state is set before toggled is connected, so opening the panel doesn't write the
    // setting back.
    header_->setChecked(open);
    header_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(open);
    QObject::connect(header_, &QToolButton::toggled, this, [this](bool on) {
        header_->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        content_->setVisible(on);
        if (key_.empty()) return;
        storeSetting(settings_, key_, on, this);
    });
}

bool FoldSection::expanded() const {
    return header_->isChecked();
}

void FoldSection::setExpanded(bool open) {
    // toggled fires only on a real change, so asking for the state the section already has stores
    // nothing.
    header_->setChecked(open);
}

} // namespace velmo::ui
