#pragma once

// How the inspector's controls read and write the open take's edit. A live binding writes the
// edit in place and refreshes the preview (sliders and text fields; their release or Return
// records the undo step); a discrete binding commits each change as one undo step (toggles,
// pickers, buttons). Element bindings find their item by id on every read and write, so they
// keep pointing at the same item when the list is re-sorted or items come and go.
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "ui/kit/binding.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velmo::ui {

// Reaches one field of the edit (the field's path from the edit's root).
template <class T> using EditPath = T& (*)(Edit&);
template <class Item, class V> using ItemPath = V& (*)(Item&);

// A binding to `field` of the item with `element`'s id in `list`. When no item has that id any
// more, reads give the element's own value (the copy taken when the binding was made) and
// writes change nothing.
template <class Item, class V>
Binding<V> identifiedElementBinding(Binding<std::vector<Item>> list, Item element,
                                    ItemPath<Item, V> field) {
    auto kept = std::make_shared<Item>(std::move(element));
    return {[list, kept, field]() -> V {
                std::vector<Item> items = list.get();
                for (Item& item : items)
                    if (item.id == kept->id) return field(item);
                return field(*kept);
            },
            [list, kept, field](const V& value) {
                std::vector<Item> items = list.get();
                for (Item& item : items)
                    if (item.id == kept->id) {
                        field(item) = value;
                        list.set(items);
                        return;
                    }
            }};
}

class EditBindings {
public:
    explicit EditBindings(std::shared_ptr<EditorModel> model) : model_(std::move(model)) {}

    EditorModel& model() const { return *model_; }

    // Records what live controls wrote since the last undo step (a slider's release, Return).
    void commit() const { model_->commit(); }
    // One undo step for the change (none when it changes nothing).
    void commit(const std::function<void(Edit&)>& change) const { model_->commit(change); }
    // Writes the live edit and refreshes the preview; no undo step.
    void write(const std::function<void(Edit&)>& change) const { write(*model_, change); }
    static void write(EditorModel& model, const std::function<void(Edit&)>& change) {
        Edit next = model.edit();
        change(next);
        model.setEdit(std::move(next));
        model.apply();
    }

    template <class T> Binding<T> live(EditPath<T> path) const {
        auto model = model_;
        return {[model, path]() -> T { return path(readable(*model)); },
                [model, path](const T& value) {
                    if (path(readable(*model)) == value) return;
                    write(*model, [&](Edit& e) { path(e) = value; });
                }};
    }

    template <class T> Binding<T> discrete(EditPath<T> path) const {
        auto model = model_;
        return {
            [model, path]() -> T { return path(readable(*model)); },
            [model, path](const T& value) { model->commit([&](Edit& e) { path(e) = value; }); }};
    }

    // A field of the item at `index` of a list of the edit; with `commitEach` every write is one
    // undo step, otherwise it is live.
    template <class Item, class V>
    Binding<V> element(EditPath<std::vector<Item>> list, std::size_t index, ItemPath<Item, V> field,
                       bool commitEach) const {
        auto model = model_;
        Binding<std::vector<Item>> items{[model, list]() { return list(readable(*model)); },
                                         [model, list, commitEach](const std::vector<Item>& next) {
                                             if (commitEach)
                                                 model->commit([&](Edit& e) { list(e) = next; });
                                             else
                                                 write(*model, [&](Edit& e) { list(e) = next; });
                                         }};
        return identifiedElementBinding<Item, V>(items, list(readable(*model_)).at(index), field);
    }

private:
    // Reads go through the same paths as writes; nothing is written through this reference.
    static Edit& readable(const EditorModel& model) { return const_cast<Edit&>(model.edit()); }

    std::shared_ptr<EditorModel> model_;
};

} // namespace velmo::ui
