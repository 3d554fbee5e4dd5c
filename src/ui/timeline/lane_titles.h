#pragma once

// The fixed column of lane titles beside the scrolling lanes: an empty cell beside the ruler,
// "Activity", "Audio" when there is a waveform, then one title per shown item lane. The item
// lanes' titles follow their lanes when they are scrolled down, and the wheel over it scrolls them.
//
// Threads: main thread.

#include "ui/timeline/timeline_layout.h"

#include <QPointer>
#include <QWidget>

class QScrollBar;

namespace velmo::ui::timeline {

class LaneTitles final : public QWidget {
public:
    explicit LaneTitles(QWidget* parent = nullptr);
    void setRows(const Rows& rows);
    // The lanes' bar for scrolling up and down.
    void scrollWith(QScrollBar* bar);
    // The title shown beside a row.
    static QString title(const Row& row);

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    Rows rows_;
    QPointer<QScrollBar> bar_;
};

} // namespace velmo::ui::timeline
