/*
 * Gives a widget's painted items accessible interfaces of their own. Qt calls factory() for an
 * object; if that is both a widget and a PaintedItems, it gets an ItemsAccessible, which makes one
 * ItemAccessible for each index asked for. The children hold only an index and read name,
 * rectangle and selection from the widget at each call. They are registered with Qt under ids and
 * live until drop(), which paintedChanged() and the parent's destructor call.
 */
#include "ui/kit/painted_items.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>
#include <map>

namespace velmo::ui {
namespace {

class ItemAccessible;

// The widget with its items as children; the children are made on demand and kept until the
// items change.
class ItemsAccessible final : public QAccessibleWidget {
public:
    ItemsAccessible(QWidget* widget, PaintedItems* items)
        : QAccessibleWidget(widget, QAccessible::Grouping), items_(items) {}
    // The children point back at this object, so they must go before it does.
    ~ItemsAccessible() override { drop(); }

    int childCount() const override { return items_->paintedCount(); }
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override {
        // Qt asks in screen coordinates, while the items' rectangles are in the widget's own.
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        // Goes from the last item to the first, so where rectangles overlap the higher index is
        // found.
        for (int i = items_->paintedCount() - 1; i >= 0; --i)
            if (items_->paintedRect(i).contains(local)) return child(i);
        return nullptr;
    }
    QWidget* host() const { return widget(); }
    // Takes each child out of Qt's registry and deletes it. Pointers got from child() earlier are
    // dead after this.
    void drop() {
        for (auto& [index, id] : children_)
            QAccessible::deleteAccessibleInterface(id);
        children_.clear();
    }

    PaintedItems* items_;
    // Index to registered id, filled by child(), which is const; hence mutable.
    mutable std::map<int, QAccessible::Id> children_;
};

class ItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ItemAccessible(ItemsAccessible* parent, int index) : parent_(parent), index_(index) {}

    // The item count can shrink while a reader still holds this child, so the methods that ask the
    // widget about the item check this first.
    bool isValid() const override { return index_ < parent_->items_->paintedCount(); }
    // An item has no QObject behind it, so Qt can find its interface only by the id it was
    // registered under.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent_->window(); }
    QAccessibleInterface* parent() const override { return parent_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        return parent_->items_->paintedName(index_);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = parent_->items_->paintedRect(index_);
        if (local.isEmpty()) return {};
        // Only the corner is mapped; the size is the same on the screen.
        return QRect(parent_->host()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.selected = isValid() && parent_->items_->paintedSelected(index_);
        // An empty rectangle stands both for an item out of view and for an index no longer valid.
        s.invisible = rect().isEmpty();
        s.offscreen = s.invisible;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: with two base classes the action part lies at another address than the
        // object itself.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) parent_->items_->pressPainted(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    ItemsAccessible* parent_;
    int index_;
};

// Makes the child at its first request and returns the same one later, so a reader sees a stable
// object. Registering hands the new interface to Qt's registry, which drop() empties again.
QAccessibleInterface* ItemsAccessible::child(int index) const {
    if (index < 0 || index >= items_->paintedCount()) return nullptr;
    auto found = children_.find(index);
    if (found == children_.end()) {
        auto* made = new ItemAccessible(const_cast<ItemsAccessible*>(this), index);
        found = children_.emplace(index, QAccessible::registerAccessibleInterface(made)).first;
    }
    return QAccessible::accessibleInterface(found->second);
}

int ItemsAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Searching the children made so far is enough: one that belongs here came from child().
    for (const auto& [index, id] : children_)
        if (QAccessible::accessibleInterface(id) == child) return index;
    return -1;
}

// Null tells Qt that this factory doesn't know the object, and it goes on to others. PaintedItems
// isn't a QObject, so it takes a dynamic_cast across to the other base class.
QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    auto* items = dynamic_cast<PaintedItems*>(object);
    if (!widget || !items) return nullptr;
    return new ItemsAccessible(widget, items);
}

} // namespace

void PaintedItems::paintedChanged(QWidget* self) {
    // The query makes the interface if the widget had none yet; there is then nothing to drop.
    auto* iface = QAccessible::queryAccessibleInterface(self);
    if (auto* items = dynamic_cast<ItemsAccessible*>(iface)) items->drop();
}

void installPaintedItemsAccessibility() {
    // A static local is initialised once, so the factory can't be installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace velmo::ui
