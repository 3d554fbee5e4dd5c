#pragma once

// The fixed column of lane titles beside the scrolling lanes: an empty cell beside the ruler,
// "Activity", "Audio" when there is a waveform, then one title per shown item lane.
//
// Threads: main thread.

#include "ui/timeline/timeline_layout.h"

#include <QWidget>

namespace velmo::ui::timeline {

class LaneTitles final : public QWidget {
public:
    explicit LaneTitles(QWidget* parent = nullptr);
    void setRows(const Rows& rows);
    // The title shown beside a row.
    static QString title(const Row& row);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Rows rows_;
};

} // namespace velmo::ui::timeline
