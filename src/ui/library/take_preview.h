#pragma once

// The detail of one selected take: a large still (letterboxed in a rounded box), its name,
// duration and pixel size, and "Edit Recording", which opens it in the editor.
//
// Threads: main thread.

#include "model/project.h"
#include "ui/library/card_loader.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace velmo::ui {

class TakePreview : public QWidget {
public:
    explicit TakePreview(QWidget* parent = nullptr);

    // Shows the take (loading its still at 1200 pixels); null shows nothing.
    void show(const Project::Ptr& take);
    const Project::Ptr& take() const { return take_; }

    std::function<void(const Project::Ptr&)> onEdit;
    QPushButton* editButton() const { return edit_; }
    CardLoader& loader() { return loader_; }

private:
    class Picture;
    Project::Ptr take_;
    CardLoader loader_;
    Picture* picture_;
    QLabel* name_;
    QLabel* details_;
    QPushButton* edit_;
};

} // namespace velmo::ui
