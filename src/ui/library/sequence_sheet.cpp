/*
 * Keeps the dialog's clips in clips_ and draws them as rows. refreshList() rebuilds the rows after
 * a change to the list, while refresh() sets the controls from busy_, error_ and clips_. Row
 * handlers find their clip by id, so they keep working when positions change. Imports and builds
 * both go through run(), which starts the work with a fresh cancel flag and comes back with either
 * a take or an exception. A finished import adds a clip to the list; a finished build closes the
 * dialog and opens the new take.
 */
#include "ui/library/sequence_sheet.h"

#include "model/cancelled.h"
#include "model/time_map.h"
#include "model/velmo_error.h"
#include "render/composition/sequence.h"
#include "ui/kit/i18n.h"
#include "ui/kit/off_main_thread.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/theme.h"
#include "ui/library/take_actions.h"
#include "ui/shell/app_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <variant>

namespace velmo::ui {

namespace {

// QLabel guesses the text format by default; plain text shows a clip name containing markup letter
// for letter.
QLabel* plainLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Thousandths at most, as times are read; the clip keeps its exact value until the field is edited.
QString number(double value) {
    // 12.34567 becomes 12345.67, rounds to 12346 and is shown as 12.346; the shortest form drops
    // trailing zeros, so 5.0 reads 5. The decimal sign follows the locale, which the trim fields
    // also use to read the text back.
    return QLocale().toString(std::round(value * 1000) / 1000, 'f', QLocale::FloatingPointShortest);
}

} // namespace

SequenceSheet::SequenceSheet(TakeActions& actions, Project::Ptr sequence, Services services,
                             QWidget* parent)
    : QDialog(parent), actions_(actions), sequence_(std::move(sequence)),
      services_(std::move(services)) {
    // Services without a function get the real one, so build() and importVideo() can call theirs
    // without a check. chooseMovie has no default, and importVideo() tests for it.
    if (!services_.build)
        services_.build = [](const std::vector<SequenceClip>& clips, const Project* replacing,
                             const std::filesystem::path& library, const Flag* cancelled) {
            return Sequence::build(clips, replacing, library, cancelled);
        };
    if (!services_.importMovie)
        services_.importMovie = [](const std::filesystem::path& movie,
                                   const std::filesystem::path& library, const Flag* cancelled) {
            return Sequence::importVideo(movie, library, cancelled);
        };
    // A list that can't be read counts as empty: the sheet still opens, and Build stays disabled
    // until a clip is added.
    if (sequence_)
        clips_ = SequenceClip::readList(*sequence_).value_or(std::vector<SequenceClip>{});

    setWindowTitle(sequence_ ? i18n("Edit sequence") : i18n("New sequence"));
    setFixedWidth(640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* title = plainLabel(windowTitle());
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.45);
    big.setWeight(QFont::Bold);
    title->setFont(big);
    layout->addWidget(title);
    auto* about = plainLabel(i18n(
        "Arrange clips and trim their finished-video times. Source recordings stay editable in "
        "this sequence's private copies. Each build creates a new version, preserving previous "
        "sequence edits."));
    about->setWordWrap(true);
    Theme::tint(about, QPalette::WindowText, Theme::muted);
    layout->addWidget(about);

    auto* scroll = new QScrollArea;
    scroll->setFixedHeight(260);
    scroll->setWidgetResizable(true);
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(8, 4, 8, 4);
    rows_->setSpacing(0);
    scroll->setWidget(list_);
    layout->addWidget(scroll);

    auto* addRow = new QHBoxLayout;
    add_ = new QToolButton;
    add_->setText(i18n("Add Recording"));
    add_->setPopupMode(QToolButton::InstantPopup);
    add_->setFocusPolicy(Qt::NoFocus);
    auto* menu = new QMenu(add_);
    // Filled again each time it opens, so a take that an import has just added to the library is
    // listed too. Each action keeps its own copy of the take pointer, because the loop variable is
    // gone by the time it is triggered.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (const auto& take : actions_.app().projects()) {
            auto* item = menu->addAction(QString::fromStdString(take->displayName()));
            connect(item, &QAction::triggered, this, [this, take] { addTake(*take); });
        }
    });
    add_->setMenu(menu);
    import_ = new QPushButton(i18n("Import Video…"));
    connect(import_, &QPushButton::clicked, this, [this] { importVideo(); });
    auto* spinner = new QProgressBar;
    // An empty range makes Qt show a busy animation instead of a percentage; the jobs here report
    // no progress.
    spinner->setRange(0, 0);
    spinner->setFixedSize(60, 10);
    spinner->setTextVisible(false);
    spinner_ = spinner;
    addRow->addWidget(add_);
    addRow->addWidget(import_);
    addRow->addStretch();
    addRow->addWidget(spinner_);
    layout->addLayout(addRow);

    errorLabel_ = plainLabel({});
    errorLabel_->setWordWrap(true);
    QPalette red = errorLabel_->palette();
    red.setColor(QPalette::WindowText, Theme::rec());
    errorLabel_->setPalette(red);
    layout->addWidget(errorLabel_);

    auto* footer = new QHBoxLayout;
    cancel_ = new QPushButton;
    build_ = new QPushButton;
    makePrimary(build_);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
    connect(build_, &QPushButton::clicked, this, [this] { build(); });
    footer->addWidget(cancel_);
    footer->addStretch();
    footer->addWidget(build_);
    layout->addLayout(footer);
    // Both need the widgets made above: refreshList() fills rows_, and refresh() touches the
    // buttons, the spinner and the error label.
    refreshList();
    refresh();
}

SequenceSheet::~SequenceSheet() {
    // Asks a running job to stop. The worker holds its own reference to the flag, so it can go on
    // reading it after the sheet is gone.
    if (job_) job_->set();
    // Drops the token that run() hands to runOffMainThread, before the members its completion uses
    // are destroyed.
    alive_.reset();
}

// Call this after any change to busy_ or error_, or when clips_ may have become empty or stopped
// being so. The cancel button is never disabled, since it is the way to stop a running job.
void SequenceSheet::refresh() {
    list_->setEnabled(!busy_);
    add_->setEnabled(!busy_);
    import_->setEnabled(!busy_);
    spinner_->setVisible(busy_);
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(QString::fromStdString(error_.value_or("")));
    cancel_->setText(busy_ ? i18n("Cancel Build") : i18n("Cancel"));
    build_->setText(busy_ ? i18n("Building…") : i18n("Build Sequence"));
    build_->setEnabled(!busy_ && !clips_.empty());
}

void SequenceSheet::refreshList() {
    // takeAt() hands the item over, so both the item and its widget are deleted here. The last
    // item is the stretch, whose widget() is null, and deleting null does nothing.
    while (auto* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& clip : clips_) {
        auto* row = new QWidget;
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 5, 0, 5);
        auto* top = new QHBoxLayout;
        auto* name = plainLabel(QString::fromStdString(clip.name));
        // With its width hint ignored, a long name can't push the row wider than the sheet; the
        // stretch factor gives it whatever the buttons leave over.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        top->addWidget(name, 1);
        auto button = [&](const QString& text, const QString& label, auto action) {
            auto* b = new QToolButton;
            b->setText(text);
            b->setAccessibleName(label);
            b->setToolTip(label);
            connect(b, &QToolButton::clicked, this, action);
            top->addWidget(b);
            return b;
        };
        // The handlers copy the id instead of holding the clip or its index: adding a clip can
        // move the vector's storage, and a move or removal shifts positions.
        const Uuid id = clip.id;
        button(i18n("Edit Source"), i18n("Edit Source"), [this, id] { editSource(id); });
        button(QStringLiteral("↑"), i18n("Move clip up"), [this, id] { move(id, -1); });
        button(QStringLiteral("↓"), i18n("Move clip down"), [this, id] { move(id, 1); });
        button(QStringLiteral("−"), i18n("Remove clip"), [this, id] { removeClip(id); });
        lines->addLayout(top);

        auto* bottom = new QHBoxLayout;
        auto field = [&](double value, const QString& placeholder, bool isStart) {
            auto* edit = new QLineEdit(number(value));
            edit->setPlaceholderText(placeholder);
            edit->setAccessibleName(placeholder);
            edit->setFixedWidth(80);
            // textEdited fires for the user's typing only, not for text set by code, so the
            // rounded text shown at first never replaces the exact value.
            connect(edit, &QLineEdit::textEdited, this, [this, id, isStart](const QString& text) {
                bool ok = false;
                double v = QLocale().toDouble(text, &ok);
                // Text that isn't a number, such as a field just emptied, leaves the last valid
                // time in the clip.
                if (!ok) return;
                if (isStart)
                    setTrim(id, v, std::nullopt);
                else
                    setTrim(id, std::nullopt, v);
            });
            return edit;
        };
        bottom->addWidget(plainLabel(i18n("From")));
        bottom->addWidget(field(clip.start, i18n("Start seconds"), true));
        bottom->addWidget(plainLabel(i18n("to")));
        bottom->addWidget(field(clip.end, i18n("End seconds"), false));
        auto* unit = plainLabel(i18n("seconds"));
        Theme::tint(unit, QPalette::WindowText, Theme::muted);
        bottom->addWidget(unit);
        bottom->addStretch();
        lines->addLayout(bottom);
        rows_->addWidget(row);
    }
    rows_->addStretch();
}

void SequenceSheet::setError(std::optional<std::string> text) {
    error_ = std::move(text);
    refresh();
}

void SequenceSheet::addTake(const Project& take) {
    SequenceClip clip;
    // The id is new for each addition, not tied to the take, so one take can be in the list twice
    // and each row is trimmed, moved and removed by itself.
    clip.id = Uuid::random();
    clip.folder = std::filesystem::absolute(take.folder()).string();
    clip.name = take.displayName();
    clip.start = 0;
    // Clip times count in the finished video, so the end is the length left after the take's
    // edits, not the recording's duration.
    clip.end = TimeMap::finished(take.recording.duration, take.edit()).length();
    clips_.push_back(std::move(clip));
    refreshList();
    refresh();
}

void SequenceSheet::move(const Uuid& id, int offset) {
    for (std::size_t i = 0; i < clips_.size(); ++i) {
        if (!(clips_[i].id == id)) continue;
        // The index is made signed before the offset is added; unsigned, 0 plus -1 would wrap to a
        // huge number. With three clips, moving the first up gives -1 and moving the last down
        // gives 3, and both return without a change.
        const auto to = static_cast<std::ptrdiff_t>(i) + offset;
        if (to < 0 || to >= static_cast<std::ptrdiff_t>(clips_.size())) return;
        std::swap(clips_[i], clips_[static_cast<std::size_t>(to)]);
        refreshList();
        return;
    }
}

void SequenceSheet::removeClip(const Uuid& id) {
    std::erase_if(clips_, [&id](const SequenceClip& c) { return c.id == id; });
    refreshList();
    // Removing the last clip has to disable Build. move() doesn't need this call, since the number
    // of clips stays the same.
    refresh();
}

// Changes only the side that is given. The rows aren't rebuilt, because that would delete the
// field the user is typing in.
void SequenceSheet::setTrim(const Uuid& id, std::optional<double> start,
                            std::optional<double> end) {
    for (auto& clip : clips_)
        if (clip.id == id) {
            if (start) clip.start = *start;
            if (end) clip.end = *end;
        }
}

void SequenceSheet::editSource(const Uuid& id) {
    auto it = std::find_if(clips_.begin(), clips_.end(),
                           [&id](const SequenceClip& c) { return c.id == id; });
    if (it == clips_.end()) return;
    const auto& library = actions_.app().library();
    Project::Ptr take;
    // The clip's folder is resolved against the sequence's own folder, or against the library for
    // a sequence not built yet. On failure the sheet stays open and shows the error.
    try {
        // A damaged or hostile list must not open a folder outside the library.
        auto folder = it->takeFolder(sequence_ ? sequence_->folder() : library, library);
        take = Project::load(folder);
    } catch (...) {
        return setError(TakeActions::describe(std::current_exception(), "sequence"));
    }
    // Taken before done(), so that the last call goes through a local reference and doesn't touch
    // the sheet after it has closed.
    auto& actions = actions_;
    done(QDialog::Accepted);
    actions.open(take);
}

// Runs `work` on a worker with the job's cancel flag, then calls `done` with the take on the main
// thread. Callers check busy_ first, so there is one job at a time. A job that finishes without
// noticing a cancel still has its result used.
template <class Work, class Done> void SequenceSheet::run(Work work, Done done) {
    busy_ = true;
    job_ = std::make_shared<Flag>();
    refresh();
    using Result = std::variant<Project::Ptr, std::exception_ptr>;
    runOffMainThread(
        alive_,
        [work = std::move(work), flag = job_]() -> Result {
            // An exception travels back as a value, so it can be thrown again and turned into a
            // message on the main thread.
            try {
                return work(flag.get());
            } catch (...) {
                return std::current_exception();
            }
        },
        [this, done = std::move(done), flag = job_](Result result) {
            // The flag's address also identifies the job: a result is dropped unless it belongs to
            // the job now in job_.
            if (flag != job_) return;
            job_.reset();
            busy_ = false;
            if (auto* take = std::get_if<Project::Ptr>(&result)) {
                // The controls are restored before done(), because a build's callback closes the
                // dialog.
                refresh();
                done(*take);
                return;
            }
            try {
                // Thrown again to sort it by type; Cancelled has to be caught ahead of the general
                // handler, or a cancel would show as an error.
                std::rethrow_exception(std::get<std::exception_ptr>(result));
            } catch (const Cancelled&) {
                refresh(); // a cancel shows nothing
            } catch (...) {
                setError(TakeActions::describe(std::current_exception(), "sequence"));
            }
        });
}

void SequenceSheet::importVideo() {
    if (busy_ || !services_.chooseMovie) return;
    // The chooser may answer after the sheet has been destroyed; the pointer is then null and the
    // answer is ignored. No path means no file was chosen.
    QPointer<SequenceSheet> self(this);
    services_.chooseMovie([self](std::optional<std::filesystem::path> movie) {
        if (self && movie) self->importVideo(*movie);
    });
}

void SequenceSheet::importVideo(const std::filesystem::path& movie) {
    // Checked again here, since another job may have started while the chooser was open.
    if (busy_) return;
    // The function, the path and the library folder are captured by value, so the worker never
    // reads the sheet's members.
    run([import = services_.importMovie, movie, library = actions_.app().library()](
            const Flag* cancelled) { return import(movie, library, cancelled); },
        [this](const Project::Ptr& take) {
            // Reloads the library's list so the Add Recording menu offers the new take as well.
            actions_.app().reloadProjects();
            SequenceClip clip;
            clip.id = Uuid::random();
            clip.folder = std::filesystem::absolute(take->folder()).string();
            clip.name = take->displayName();
            clip.end = take->recording.duration;
            clips_.push_back(std::move(clip));
            refreshList();
            refresh();
        });
}

void SequenceSheet::build() {
    if (busy_ || clips_.empty()) return;
    // Clears the message of an earlier attempt; run() calls refresh(), which hides the label.
    error_.reset();
    // The job gets a copy of the clip list as it stands now and its own pointer to the sequence,
    // which is null when a new one is being made.
    run([build = services_.build, clips = clips_, sequence = sequence_,
         library = actions_.app().library()](
            const Flag* cancelled) { return build(clips, sequence.get(), library, cancelled); },
        [this](const Project::Ptr& take) {
            actions_.app().reloadProjects();
            auto& actions = actions_;
            done(QDialog::Accepted);
            actions.open(take);
        });
}

// During a job this only sets the flag and leaves the sheet open. Once the work throws Cancelled,
// run() restores the controls, and a second press closes the sheet.
void SequenceSheet::cancel() {
    if (busy_) {
        if (job_) job_->set();
        return;
    }
    QDialog::reject();
}

void SequenceSheet::reject() {
    if (!busy_) QDialog::reject();
}

} // namespace velmo::ui
