#pragma once

// The finished-video strip above the lanes while the take has a title card, an end card or a
// freeze frame: the finished time, one block per piece of the finished video (a click seeks to
// its middle), and a slider that scrubs the finished video. Follows the playhead.
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "ui/kit/painted_items.h"
#include "ui/timeline/timeline_layout.h"

#include <QWidget>
#include <memory>

class QLabel;
class QSlider;

namespace velmo::ui::timeline {

// The row of pieces, 24 points high.
class StripBlocks final : public QWidget, public PaintedItems {
public:
    explicit StripBlocks(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);
    void refresh();
    const Strip& strip() const { return strip_; }

    int paintedCount() const override { return static_cast<int>(strip_.blocks.size()); }
    QString paintedName(int index) const override;
    QRect paintedRect(int index) const override;
    bool paintedSelected(int) const override { return false; }
    void pressPainted(int index) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int blockAt(double x) const;
    std::shared_ptr<EditorModel> model_;
    Strip strip_;
    int pressed_ = -1;
};

class FinishedStrip final : public QWidget {
public:
    explicit FinishedStrip(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);

    // After a change of the edit.
    void refresh();
    QString timeText() const;
    QSlider* slider() const { return slider_; }
    StripBlocks* blocks() const { return blocks_; }

private:
    void follow();
    std::shared_ptr<EditorModel> model_;
    QLabel* times_;
    StripBlocks* blocks_;
    QSlider* slider_;
    bool updating_ = false;
    Subscription ticks_;
    Subscription scrubs_;
};

} // namespace velmo::ui::timeline
