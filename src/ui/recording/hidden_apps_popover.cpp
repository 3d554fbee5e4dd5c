/*
 * Builds a popup with one checkbox per application and reports each switch to its owner through a
 * callback. The boxes take their first state from the given set of hidden ids and do not follow it
 * afterwards. openBelow places and shows the finished popup. Closing deletes it, so it has to be
 * created with new.
 */
#include "ui/recording/hidden_apps_popover.h"

#include "ui/kit/controls.h"
#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace velmo::ui {

HiddenAppsPopover::HiddenAppsPopover(const std::vector<App>& apps,
                                     const std::set<std::string>& hidden,
                                     std::function<void(const std::string&, bool)> toggled,
                                     QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAccessibleName(i18n("Hide from recording"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    Theme::tint(this, QPalette::Window, Theme::panel);
    setFixedWidth(260);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->addWidget(
        textLabel(i18n("Hide from recording"), 13, QFont::DemiBold, Theme::text, this));
    // The sound server's monitor carries every application's sound: none can be left out of it.
    column->addWidget(
        textLabel(i18n("Their windows stay out of the take, and what's behind them shows "
                       "instead. Their sound is still recorded with the system audio."),
                  11, QFont::Normal, Theme::muted, this));
    if (apps.empty())
        column->addWidget(textLabel(i18n("No other apps have windows open."), 11, QFont::Normal,
                                    Theme::muted, this));
    for (const auto& app : apps) {
        // Names come from other programs: plain text only (a checkbox never reads HTML).
        auto* box = new QCheckBox(QString::fromStdString(app.name), this);
        // Set before toggled is connected, so the initial ticks are not reported as the user's
        // choices.
        box->setChecked(hidden.count(app.id) > 0);
        connect(box, &QCheckBox::toggled, this,
                [toggled, id = app.id](bool on) { toggled(id, on); });
        column->addWidget(box);
        boxes_.push_back(box);
    }
}

void HiddenAppsPopover::openBelow(QWidget* anchor) {
    // The size must be settled first, as the placement below uses it.
    adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    if (auto* screen = anchor->screen()) {
        QRect room = screen->availableGeometry();
        // On a screen spanning 0 to 1919, a popup 260 wide asked for at 1800 moves to 1659. The
        // inner max keeps the upper bound from falling below the lower, which std::clamp does not
        // allow.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        if (at.y() + height() > room.bottom())
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height()); // no room below: above
    }
    move(at);
    show();
}

} // namespace velmo::ui
