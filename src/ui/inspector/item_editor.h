#pragma once

// Pieces shared by the editors of timeline items: a host that makes its editor again whenever
// another item is selected, the header with the item's time range and a red Delete, and a row
// of preset buttons.
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "ui/inspector/item_header.h"
#include "ui/inspector/row_column.h"

#include <QIcon>
#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace velmo::ui {

// Holds the editor for the item that `key` names (empty: nothing), made by `make` when the key
// changes and refreshed on every refresh.
class ItemHost final : public QWidget {
public:
    using Key = std::function<std::string()>;
    using Make = std::function<RowColumn*(const std::string& key)>;
    ItemHost(Key key, Make make, QWidget* parent = nullptr);
    void refresh();
    RowColumn* editor() const { return editor_; }

private:
    Key key_;
    Make make_;
    QVBoxLayout* layout_;
    RowColumn* editor_ = nullptr;
    std::string shown_;
    bool made_ = false;
};

// The time range in monospaced muted digits, a kind's title (13 points), or a name (12 points).
// A host for the editor of the selected item of one list of the edit (nothing when none is
// selected), shown only while one is.
template <class Item>
ItemHost* addSelectedItem(RowColumn& column, EditorModel& model,
                          std::optional<std::size_t> (EditorModel::*selected)() const,
                          const std::vector<Item> Edit::*list,
                          std::function<RowColumn*(const Item&)> make) {
    EditorModel* m = &model;
    auto* host = new ItemHost(
        [m, selected, list] {
            auto i = (m->*selected)();
            return i ? (m->edit().*list)[*i].id.string() : std::string();
        },
        [m, selected, list, make](const std::string& key) -> RowColumn* {
            if (key.empty()) return nullptr;
            return make((m->edit().*list)[*(m->*selected)()]);
        });
    column.add(
        host, [host] { host->refresh(); }, [m, selected] { return (m->*selected)().has_value(); });
    return host;
}

enum class HeaderLook { times, title, name };

// "text ······ Delete": the time range in small muted monospaced digits, or a kind's title with
// its symbol; Delete removes the selected item.
void addDeleteHeader(RowColumn& column, EditorModel& model, std::function<QString()> text,
                     const QIcon& icon);
// The same with another button at the end: a small borderless one that runs `action`.
QWidget* addHeader(RowColumn& column, std::function<QString()> text, HeaderLook look,
                   const QIcon& icon, const QString& button, std::function<void()> action,
                   Shown shown = {});

// Bordered small buttons, one per value ("%g×"); the one `lit` says is tinted.
QWidget* addPresets(RowColumn& column, const std::vector<double>& values,
                    std::function<bool(double)> lit, std::function<void(double)> pick,
                    const QString& group);

// A text line in 11 or 12 points, muted or in the text colour, wrapping.
QLabel* addText(RowColumn& column, std::function<QString()> text, int points = 11,
                bool muted = true, Shown shown = {});

} // namespace velmo::ui
