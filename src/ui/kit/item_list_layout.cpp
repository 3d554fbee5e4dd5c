/*
 * Stores a layout's items in the order they were added and owns them until they are taken out.
 */
#include "ui/kit/item_list_layout.h"

namespace velmo::ui {

ItemListLayout::~ItemListLayout() {
    for (QLayoutItem* item : items_)
        delete item;
}

void ItemListLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
}

int ItemListLayout::count() const {
    return static_cast<int>(items_.size());
}

// Null past the end is how Qt's layout code finds the last item.
QLayoutItem* ItemListLayout::itemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

// The caller owns the item from here on; later items move down by one index.
QLayoutItem* ItemListLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// Leaves out empty items, such as those of hidden widgets.
std::vector<QLayoutItem*> ItemListLayout::shown() const {
    std::vector<QLayoutItem*> out;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) out.push_back(item);
    return out;
}

} // namespace velmo::ui
