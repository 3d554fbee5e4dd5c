#pragma once

// The item list every hand-made layout keeps: it owns the items, in the order they were added,
// and tells which of them take place (hidden widgets take none).
//
// Threads: main thread.

#include <QLayout>
#include <vector>

namespace velmo::ui {

class ItemListLayout : public QLayout {
public:
    using QLayout::QLayout;
    ~ItemListLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

protected:
    // The items that take place, in order.
    std::vector<QLayoutItem*> shown() const;

private:
    std::vector<QLayoutItem*> items_;
};

} // namespace velmo::ui
