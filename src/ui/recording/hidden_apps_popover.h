#pragma once

// The popover of the new-recording sheet's hidden-applications button: one checkbox per open
// application, on when the application is kept out of recordings. It lists what it is given
// and reports each switch; the sheet stores the choice.
//
// Threads: main thread.

#include <QFrame>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;

namespace velmo::ui {

class HiddenAppsPopover final : public QFrame {
public:
    struct App {
        std::string id;
        std::string name;
    };
    // `hidden`: the identifiers kept out now. `toggled` gets an application's id and its new state.
    HiddenAppsPopover(const std::vector<App>& apps, const std::set<std::string>& hidden,
                      std::function<void(const std::string& id, bool on)> toggled,
                      QWidget* parent = nullptr);

    // Opens below `anchor`, inside its screen.
    void openBelow(QWidget* anchor);
    const std::vector<QCheckBox*>& checkboxes() const { return boxes_; }

private:
    std::vector<QCheckBox*> boxes_;
};

} // namespace velmo::ui
