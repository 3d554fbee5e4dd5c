#pragma once

// The library's grid of take cards: a list view in icon mode (only cards on screen are painted,
// and only those load their size and still), its model of the takes shown, and the card painter.
// Cells are 240 to 360 points wide, 20 apart, as many per row as fit, rows 24 apart.
//
// Threads: main thread.

#include "model/project.h"
#include "ui/library/card_loader.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <functional>
#include <vector>

namespace velmo::ui {

class TakeListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setTakes(std::vector<Project::Ptr> takes);
    const std::vector<Project::Ptr>& takes() const { return takes_; }
    Project::Ptr take(const QModelIndex& index) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The row of a take folder changed (its size or still arrived).
    void folderChanged(const std::filesystem::path& folder);

private:
    std::vector<Project::Ptr> takes_;
};

// Paints one card: the picture box (still, or the video symbol while there is none), the name,
// and "duration · size" with the pixel size at the right.
class TakeCardDelegate : public QStyledItemDelegate {
public:
    TakeCardDelegate(TakeListModel& model, CardLoader& loader, QObject* parent);
    void setCellWidth(int width) { cellWidth_ = width; }
    static int cardHeight(int width);
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    TakeListModel& model_;
    CardLoader& loader_;
    int cellWidth_ = 240;
};

class TakeGrid : public QListView {
public:
    static constexpr int kMinCell = 240, kMaxCell = 360, kColumnGap = 20, kRowGap = 24;

    TakeGrid(CardLoader& loader, QWidget* parent = nullptr);
    TakeListModel& takes() { return model_; }
    CardLoader& loader() { return loader_; }

    // The width of each cell for a view `available` points wide.
    static int cellWidth(int available);

    // Called when a card is clicked, and for its context menu.
    std::function<void(const Project::Ptr&)> onSelect;
    std::function<void(const Project::Ptr&, const QPoint& global)> onMenu;

    // The rows whose cards are at least partly on screen.
    std::vector<int> visibleRows() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void relayout();
    void dropHidden();

    TakeListModel model_;
    CardLoader& loader_;
    TakeCardDelegate* delegate_;
    QTimer trim_; // drops queued loads of cards that left the screen, after scrolling settles
};

} // namespace velmo::ui
