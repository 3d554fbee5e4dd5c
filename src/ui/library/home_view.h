#pragma once

// The library: a sidebar with "All Recordings" and the most recent takes, and a detail that
// shows either the grid of take cards (with its header, or the empty and no-results views) or
// the preview of one selected take. Above them the import menu, "Recording Notes", "New
// Recording" and the search field. It owns the rename alert, the sequence sheet and the drop
// target that imports a movie dragged onto it. Every change goes through TakeActions.
//
// Threads: main thread.

#include "model/project.h"
#include "ui/library/card_loader.h"
#include "ui/library/take_search.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace velmo::ui {

class AppState;
class AutomationStatus;
class TakeActions;
class TakeGrid;
class TakePreview;

class HomeView : public QWidget {
public:
    struct Services {
        // Shows a folder in the file manager with the item selected, or opens a folder.
        std::function<void(const std::filesystem::path&)> reveal;
        std::function<void(const std::filesystem::path&)> openFolder;
        // Sheets made elsewhere; absent ones leave their button disabled.
        std::function<QDialog*(AppState&)> captureSheet;
        std::function<QDialog*(AppState&)> notesSheet;
        // The sequence sheet for a sequence take, or for a new one (null).
        std::function<QDialog*(const Project::Ptr&)> sequenceSheet;
    };

    HomeView(AppState& app, TakeActions& actions, Services services, QWidget* parent = nullptr);
    ~HomeView() override;

    // The take whose preview shows, if any (the selection may name a take that is gone).
    Project::Ptr selectedProject() const;
    void select(std::optional<std::filesystem::path> folder);
    // Opens the rename alert for the take, its field filled with the stored title.
    void rename(const Project::Ptr& take);
    // Opens the sequence sheet: for this sequence take, or a new sequence for null.
    void editSequence(const Project::Ptr& take);
    // Drops of these URLs: the first local file is imported. False when refused.
    bool dropUrls(const QList<QUrl>& urls);
    // The take menu for one take.
    void fillMenu(QMenu& menu, const Project::Ptr& take);

    TakeGrid* grid() const { return grid_; }
    QLineEdit* searchField() const { return search_; }
    QListWidget* sidebar() const { return sidebar_; }
    TakePreview* preview() const { return preview_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* newRecordingButton() const { return newRecording_; }
    QDialog* openDialog() const { return dialog_; }
    QWidget* currentContent() const;
    // The takes the grid shows now.
    const std::vector<Project::Ptr>& shown() const { return shown_; }
    QLabel* countLabel() const { return count_; }
    // Names each take whose project.json can't be read, and why; hidden when every take reads.
    QLabel* unreadableNote() const { return unreadable_; }
    AutomationStatus* automationBadge() const { return badge_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBadge();
    QWidget* makeSidebar();
    QWidget* makeLibraryPage();
    QWidget* makeToolbar();
    void reloaded();
    void refresh();
    void refreshSidebar();
    void showCaptureIfAsked();
    void openDialog(QDialog* dialog, std::function<void()> closed = {});

    AppState& app_;
    TakeActions& actions_;
    Services services_;
    TakeSearch search_index_;
    std::vector<Project::Ptr> shown_;
    std::optional<std::filesystem::path> selection_;
    CardLoader cards_;

    QListWidget* sidebar_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    QWidget* page_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* noResults_ = nullptr;
    QLabel* noResultsTitle_ = nullptr;
    TakeGrid* grid_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* unreadable_ = nullptr;
    TakePreview* preview_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* notes_ = nullptr;
    QPushButton* newRecording_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPointer<QDialog> dialog_;
    QPointer<QDialog> capture_;
    AutomationStatus* badge_ = nullptr;
    bool updatingSidebar_ = false;
};

} // namespace velmo::ui
