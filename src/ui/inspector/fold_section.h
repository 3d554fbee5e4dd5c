#pragma once

// A section of the Look tab that folds under its title. Whether it is open is a user setting,
// shared by every take and kept across launches.
//
// Threads: main thread.

#include <QWidget>
#include <string>

class QToolButton;

namespace velmo {
class Settings;
}

namespace velmo::ui {

class FoldSection final : public QWidget {
public:
    // `content` becomes a child; `key` and `fallback` are the setting and its default (no key:
    // folded as `fallback` says, for this view only).
    FoldSection(const QString& title, QWidget* content, Settings& settings, std::string key,
                bool fallback, QWidget* parent = nullptr);

    bool expanded() const;
    void setExpanded(bool open);
    QToolButton* header() const { return header_; }
    QWidget* content() const { return content_; }

private:
    QToolButton* header_;
    QWidget* content_;
    Settings& settings_;
    std::string key_;
};

} // namespace velmo::ui
