/*
 * Rebuilds a menu for one take from a set of callbacks. Two small lambdas do the work: one adds an
 * item and connects it, the other binds a callback to the take. A callback left empty still gets
 * its item, which then does nothing when chosen.
 */
#include "ui/library/take_menu.h"

#include "model/sequence_clip.h"
#include "ui/kit/i18n.h"

#include <QMenu>

namespace velmo::ui {

void fillTakeMenu(QMenu& menu, const Project::Ptr& take, const TakeMenuActions& actions) {
    menu.clear();
    auto add = [&menu](const QString& title, std::function<void()> run) {
        auto* action = menu.addAction(title);
        // The menu is the connection's context, so the callback can't run once the menu is gone.
        QObject::connect(action, &QAction::triggered, &menu, [run = std::move(run)] {
            if (run) run();
        });
        return action;
    };
    // Copies the callback and the take pointer into the item, because the menu can outlive the
    // references passed in.
    auto call = [&take](const std::function<void(const Project::Ptr&)>& f) {
        return [f, take] {
            if (f) f(take);
        };
    };
    if (SequenceClip::readList(*take)) {
        add(i18n("Edit Sequence…"), call(actions.editSequence));
        add(i18n("Show Source Recordings"), [f = actions.openFolder, take] {
            if (f) f(take->folder() / "sources");
        });
    }
    add(i18n("Edit Recording"), call(actions.open));
    add(i18n("Rename…"), call(actions.rename));
    add(i18n("Duplicate"), call(actions.duplicate));
    menu.addSeparator();
    add(i18n("Show in File Manager"), [f = actions.reveal, take] {
        if (f) f(take->folder());
    });
    add(i18n("Move to Trash"), call(actions.trash));
}

} // namespace velmo::ui
