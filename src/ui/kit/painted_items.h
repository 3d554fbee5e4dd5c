#pragma once

// Accessible children for things a widget paints itself (timeline blocks, freeze markers, the
// finished-video pieces), so that screen readers and tests find each by its name. A widget
// that paints such items derives from PaintedItems too; the factory installed by
// installPaintedItemsAccessibility() gives it an interface with one child per item.
//
// Threads: main thread.

#include <QRect>
#include <QString>

class QWidget;

namespace velmo::ui {

class PaintedItems {
public:
    virtual ~PaintedItems() = default;
    virtual int paintedCount() const = 0;
    virtual QString paintedName(int index) const = 0;
    // In the widget's own coordinates; empty when the item is out of view.
    virtual QRect paintedRect(int index) const = 0;
    virtual bool paintedSelected(int index) const = 0;
    // The item's default action.
    virtual void pressPainted(int index) = 0;

protected:
    // Drops the accessible children handed out so far; call whenever the items change.
    void paintedChanged(QWidget* self);
};

// Once per process; later calls do nothing.
void installPaintedItemsAccessibility();

} // namespace velmo::ui
