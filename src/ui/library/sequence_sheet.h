#pragma once

// The sheet that assembles a sequence: an ordered list of clips, each a trimmed range of one
// take's finished video, built into a new take. It edits the list in memory only; the build
// writes the new take (with the list in its sequence.json) and then opens it. A running import
// or build can be cancelled, and is cancelled when the sheet goes away.
//
// Threads: main thread. Imports and builds run on a worker and report back here.

#include "model/flag.h"
#include "model/project.h"
#include "model/sequence_clip.h"
#include "ui/library/file_chooser.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace velmo::ui {

class TakeActions;

class SequenceSheet : public QDialog {
public:
    struct Services {
        // Renders and joins the clips into a new take; on a worker. Empty: Sequence::build.
        std::function<Project::Ptr(const std::vector<SequenceClip>&, const Project* replacing,
                                   const std::filesystem::path& library, const Flag* cancelled)>
            build;
        // Copies a movie into a new take; on a worker. Empty: Sequence::importVideo.
        std::function<Project::Ptr(const std::filesystem::path& movie,
                                   const std::filesystem::path& library, const Flag* cancelled)>
            importMovie;
        std::function<void(Chosen)> chooseMovie;
    };

    // `sequence` is the sequence take being edited; null for a new one.
    SequenceSheet(TakeActions& actions, Project::Ptr sequence, Services services,
                  QWidget* parent = nullptr);
    ~SequenceSheet() override;

    const std::vector<SequenceClip>& clips() const { return clips_; }
    bool busy() const { return busy_; }
    std::optional<std::string> error() const { return error_; }

    // The list operations behind the buttons.
    void addTake(const Project& take);
    void move(const Uuid& id, int offset);
    void removeClip(const Uuid& id);
    void setTrim(const Uuid& id, std::optional<double> start, std::optional<double> end);
    void editSource(const Uuid& id);
    void importVideo();
    void importVideo(const std::filesystem::path& movie);
    void build();
    // The left footer button: cancels a running job, else closes.
    void cancel();

    QPushButton* buildButton() const { return build_; }

    // Escape and the window's close button do nothing while a job runs.
    void reject() override;

private:
    template <class Work, class Done> void run(Work work, Done done);
    void finished();
    void refresh();
    void refreshList();
    void setError(std::optional<std::string> text);

    TakeActions& actions_;
    Project::Ptr sequence_;
    Services services_;
    std::vector<SequenceClip> clips_;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::shared_ptr<Flag> job_; // the running job's cancel flag
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QToolButton* add_ = nullptr;
    QPushButton* import_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* build_ = nullptr;
};

} // namespace velmo::ui
