/*
 * Builds the library window and keeps it in step with AppState. Its widgets hold little state of
 * their own: the search text, selection_ and the takes in AppState decide what shows, and
 * refresh() derives the grid, count, notes, visible page and sidebar from them. A change of the
 * takes goes through reloaded(), which rebuilds the search index first; typing, selecting and a
 * new library size go straight to refresh(). User actions leave through TakeActions, AppState or
 * the optional functions in Services, and their results come back as AppState signals.
 */
#include "ui/library/home_view.h"

#include "model/timecode.h"
#include "ui/kit/app_mark.h"
#include "ui/kit/i18n.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/sheet.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"
#include "ui/library/take_actions.h"
#include "ui/library/take_grid.h"
#include "ui/library/take_menu.h"
#include "ui/library/take_preview.h"
#include "ui/library/take_texts.h"
#include "ui/shell/app_state.h"
#include "ui/shell/automation_status.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmo::ui {

namespace {

// Data kept on the sidebar rows. kFolderRole holds the take's folder and is empty for "All
// Recordings" and the heading; kDurationRole is set on take rows only, and RecentRow tells the two
// row layouts apart by it.
constexpr int kFolderRole = Qt::UserRole + 1;
constexpr int kDurationRole = Qt::UserRole + 2;

// QLabel guesses the format of its text by default, so a take name containing markup would be
// rendered as rich text. These labels show such characters literally.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A role, not a copied colour, so the text follows a switch between light and dark.
void setMuted(QWidget* widget) {
    widget->setForegroundRole(QPalette::PlaceholderText);
}

// The font must be sized in points, since pointSizeF() is -1 for one sized in pixels. A 10 point
// font with factor 0.82 becomes 8.2 points.
QFont scaled(QFont font, double factor, QFont::Weight weight = QFont::Normal) {
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// A "Recent" row: the name on one line, the duration below it in a smaller muted font.
class RecentRow : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Rows without a duration use the base hint, which honours the heights refreshSidebar()
        // stores on them (34 and 30).
        if (index.data(kDurationRole).isNull()) return QStyledItemDelegate::sizeHint(option, index);
        return {option.rect.width(), 40};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The style draws the row from a copy with its text removed, so background and selection
        // look native while the text is laid out by hand below. The text is taken out of the copy
        // first, as the one-line rows still need it.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        const QString text = plain.text;
        plain.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, p, option.widget);
        const bool selected = option.state & QStyle::State_Selected;
        // In a 40 pixel row this leaves 34 pixels, so each line gets 17: the name spans 3 to 20
        // from the top of the row, and the duration starts at 21, one pixel below the middle.
        QRect r = option.rect.adjusted(14, 3, -8, -3);
        if (index.data(kDurationRole).isNull()) {
            // Single-line rows, indented like the take rows.
            p->save();
            // initStyleOption() put the item's own font in `plain`, which is how the heading gets
            // its smaller bold font; option.font is still the view's.
            p->setFont(plain.font);
            // Headings take no clicks and read muted.
            const bool heading = !(index.flags() & Qt::ItemIsEnabled);
            p->setPen(selected  ? option.palette.color(QPalette::HighlightedText)
                      : heading ? option.palette.color(QPalette::PlaceholderText)
                                : plain.palette.color(QPalette::Text));
            p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
            p->restore();
            return;
        }
        QFont name = scaled(option.font, 0.95, QFont::Medium);
        p->save();
        p->setFont(name);
        p->setPen(selected ? option.palette.color(QPalette::HighlightedText) : Theme::text());
        QRect top(r.left(), r.top(), r.width(), r.height() / 2);
        p->drawText(
            top, Qt::AlignLeft | Qt::AlignBottom,
            QFontMetrics(name).elidedText(index.data().toString(), Qt::ElideRight, r.width()));
        QFont caption = scaled(option.font, 0.82);
        p->setFont(caption);
        p->setPen(selected ? option.palette.color(QPalette::HighlightedText) : Theme::muted());
        QRect bottom(r.left(), r.top() + r.height() / 2 + 1, r.width(), r.height() / 2);
        p->drawText(bottom, Qt::AlignLeft | Qt::AlignTop, index.data(kDurationRole).toString());
        p->restore();
    }
};

// A centred message with a symbol, a title, a line below and an optional button.
QWidget* messageView(Symbol symbol, QLabel*& title, const QString& text, QWidget* button) {
    // The title label is handed back through the reference because its text is set by the caller:
    // once for the empty library, on each refresh for a search without matches. A given button
    // becomes a child of the view through the layout.
    auto* view = new QWidget;
    view->setMinimumHeight(300);
    auto* layout = new QVBoxLayout(view);
    layout->addStretch();
    auto* icon = new QLabel;
    // A pixmap has its colour and pixel ratio baked in, unlike a palette role, so the drawing is
    // given as a function that can run again.
    Theme::follow(icon, [icon, symbol] {
        icon->setPixmap(symbolPixmap(symbol, 44, Theme::muted(), icon->devicePixelRatioF()));
    });
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    title = plainLabel({});
    title->setFont(scaled(title->font(), 1.35, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* line = plainLabel(text);
    line->setAlignment(Qt::AlignCenter);
    setMuted(line);
    layout->addWidget(line);
    if (button) {
        layout->addSpacing(8);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
    return view;
}

} // namespace

// The order matters. The widgets are made first, then the signals connected, and reloaded() comes
// last because refresh() touches the search field, grid, preview and sidebar together. An earlier
// call would meet null pointers. The 640 is the size limit handed to the loader for card stills.
HomeView::HomeView(AppState& app, TakeActions& actions, Services services, QWidget* parent)
    : QWidget(parent), app_(app), actions_(actions), services_(std::move(services)), cards_(640) {
    // Without this the widget gets no drag or drop events.
    setAcceptDrops(true);
    setAutoFillBackground(true);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->addWidget(makeSidebar());
    detail_ = new QStackedWidget;
    detail_->addWidget(makeLibraryPage());
    preview_ = new TakePreview;
    // The preview only reports that the take should be edited; opening goes through TakeActions,
    // as it does from the take menu.
    preview_->onEdit = [this](const Project::Ptr& take) { actions_.open(take); };
    detail_->addWidget(preview_);
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    rightLayout->addWidget(makeToolbar());
    rightLayout->addWidget(detail_, 1);
    split->addWidget(right);
    // Extra width goes to the detail, so the sidebar keeps its size when the window grows.
    split->setStretchFactor(1, 1);
    split->setSizes({220, 900});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    // Size and still arrive one card at a time, so only the card of that folder is told instead of
    // refreshing the whole view.
    cards_.onLoaded = [this](const std::filesystem::path& folder) {
        grid_->takes().folderChanged(folder);
    };
    connect(&app_, &AppState::projectsChanged, this, [this] { reloaded(); });
    // The size alone changes no take, so the search index is kept.
    connect(&app_, &AppState::librarySizeChanged, this, [this] { refresh(); });
    connect(&app_, &AppState::changed, this, [this] {
        const bool importing = app_.importing();
        import_->setEnabled(!importing);
        import_->setText(importing ? i18n("Importing…") : i18n("Import"));
    });
    connect(&app_, &AppState::showCaptureChanged, this, [this] { showCaptureIfAsked(); });
    // After the badge's own connection, so it is shown or hidden before it is placed.
    badge_ = new AutomationStatus(app_, this);
    connect(&app_, &AppState::automatingChanged, this, [this] { placeBadge(); });
    placeBadge();
    // Coming back from the editor shows the library page with an empty search.
    connect(&app_, &AppState::screenChanged, this, [this] {
        if (!app_.screen().isHome()) return;
        // Clearing a search that had text already refreshes through textChanged. select() is still
        // needed, as an empty field emits nothing and the selection would keep the preview on
        // screen.
        search_->clear();
        select(std::nullopt);
    });
    // The signals report later changes only, so the takes already in AppState are shown here.
    reloaded();
}

HomeView::~HomeView() = default;

QWidget* HomeView::makeToolbar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(8);

    // A push button keeps room for its menu arrow beside the text (a tool button draws the
    // arrow over it) and looks like its neighbours.
    import_ = new QPushButton(i18n("Import"));
    import_->setAccessibleName(i18n("Import video or create sequence"));
    import_->setFocusPolicy(Qt::NoFocus);
    import_->setAutoDefault(false);
    auto* menu = new QMenu(import_);
    connect(menu->addAction(i18n("Import Video…")), &QAction::triggered, this,
            [this] { actions_.importVideo(); });
    connect(menu->addAction(i18n("New Sequence…")), &QAction::triggered, this,
            [this] { editSequence(nullptr); });
    import_->setMenu(menu);

    notes_ = new QPushButton(i18n("Recording Notes"));
    notes_->setEnabled(static_cast<bool>(services_.notesSheet));
    connect(notes_, &QPushButton::clicked, this, [this] {
        // The service makes a new sheet per click, and openDialog() ignores a null one.
        if (services_.notesSheet) openDialog(services_.notesSheet(app_));
    });
    newRecording_ = new QPushButton(i18n("New Recording"));
    newRecording_->setToolTip(i18n("New recording (Ctrl+N)"));
    makePrimary(newRecording_);
    newRecording_->setAutoDefault(false);
    newRecording_->setDefault(false);
    // The button only sets the flag. The sheet is opened by showCaptureIfAsked() when AppState
    // reports the change, so a request from elsewhere in the program takes the same path.
    connect(newRecording_, &QPushButton::clicked, this, [this] { app_.setShowCapture(true); });

    search_ = new QLineEdit;
    search_->setPlaceholderText(i18n("Search names and what was said"));
    search_->setAccessibleName(i18n("Search"));
    search_->setMinimumWidth(240);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The clear button's icon is a slow icon-theme search, and the button only shows
        // with text: it comes with the first letter instead of delaying the first window.
        if (!text.isEmpty() && !search_->isClearButtonEnabled())
            search_->setClearButtonEnabled(true);
        refresh();
    });
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        search_->setFocus();
        // Selecting the old search lets the next typed letter replace it.
        search_->selectAll();
    });

    import_->setIcon(themedSymbol("document-import", Symbol::trayIn, Theme::text));
    notes_->setIcon(themedSymbol("accessories-text-editor", Symbol::note, Theme::text));
    newRecording_->setIcon(
        themedSymbol("list-add", Symbol::plus, [] { return QColor(Qt::white); }));

    row->addStretch();
    row->addWidget(import_);
    row->addWidget(notes_);
    row->addWidget(newRecording_);
    row->addWidget(search_);
    return bar;
}

QWidget* HomeView::makeSidebar() {
    auto* side = new QWidget;
    side->setMinimumWidth(200);
    side->setMaximumWidth(270);
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    sidebar_ = new QListWidget;
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setItemDelegate(new RecentRow(sidebar_));
    sidebar_->setAccessibleName(i18n("Sidebar"));
    sidebar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sidebar_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // refreshSidebar() clears the list and sets the current row, which fires this signal too.
        // Without the flag that would call select(), refresh() and refreshSidebar() again from
        // inside the rebuild. The item is null when the list has no current row.
        if (updatingSidebar_ || !item) return;
        // Copied out of the item before select(), which rebuilds the list and deletes the item.
        auto folder = item->data(kFolderRole).toString();
        if (folder.isEmpty())
            select(std::nullopt);
        else
            select(std::filesystem::path(folder.toStdString()));
    });
    connect(sidebar_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* item = sidebar_->itemAt(at);
        if (!item || item->data(kFolderRole).toString().isEmpty()) return;
        std::filesystem::path folder = item->data(kFolderRole).toString().toStdString();
        // The row stores only a folder, so the take is looked up at the moment of the click. If it
        // has gone since the list was built, no menu opens.
        for (const auto& take : app_.projects())
            if (take->folder() == folder) {
                QMenu menu;
                fillMenu(menu, take);
                menu.exec(sidebar_->viewport()->mapToGlobal(at));
                // exec() returns after the menu closes, and the chosen action may have changed the
                // takes by then, so the loop must not go on.
                return;
            }
    });
    layout->addWidget(sidebar_, 1);

    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 8, 8, 10);
    row->addWidget(new AppMark(22));
    auto* name = plainLabel(i18n("Brisora Recorder"));
    name->setFont(scaled(name->font(), 1.0, QFont::DemiBold));
    row->addWidget(name);
    row->addStretch();
    auto* open = new QToolButton;
    open->setAutoRaise(true);
    open->setIcon(symbolIcon(Symbol::folder, 18, Theme::muted));
    open->setToolTip(i18n("Open recording library in the file manager"));
    open->setAccessibleName(i18n("Open recording library"));
    connect(open, &QToolButton::clicked, this, [this] {
        if (services_.openFolder) services_.openFolder(app_.library());
    });
    row->addWidget(open);
    layout->addWidget(footer);
    return side;
}

QWidget* HomeView::makeLibraryPage() {
    page_ = new QWidget;
    auto* layout = new QVBoxLayout(page_);
    layout->setContentsMargins(28, 8, 18, 0);
    layout->setSpacing(16);
    auto* header = new QHBoxLayout;
    auto* title = plainLabel(i18n("Recordings"));
    title->setFont(scaled(title->font(), 1.6, QFont::DemiBold));
    header->addWidget(title, 0, Qt::AlignBaseline);
    header->addStretch();
    count_ = plainLabel({});
    QFont digits = count_->font();
    count_->setFont(digits);
    setMuted(count_);
    header->addWidget(count_, 0, Qt::AlignBaseline);
    header->addSpacing(10);
    layout->addLayout(header);
    // A take that can't be read is named here rather than left out without a word.
    unreadable_ = plainLabel({});
    unreadable_->setWordWrap(true);
    unreadable_->setTextFormat(Qt::PlainText);
    unreadable_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setMuted(unreadable_);
    unreadable_->setVisible(false);
    layout->addWidget(unreadable_);

    content_ = new QStackedWidget;
    auto* start = new QPushButton(i18n("New Recording"));
    makePrimary(start);
    start->setAutoDefault(false);
    connect(start, &QPushButton::clicked, this, [this] { app_.setShowCapture(true); });
    // A local is enough here because this title never changes; noResultsTitle_ is a member since
    // refresh() puts the search text in it.
    QLabel* emptyTitle = nullptr;
    empty_ = messageView(Symbol::camera, emptyTitle,
                         i18n("Your recordings are saved here, ready to edit."), start);
    emptyTitle->setText(i18n("No recordings yet"));
    noResults_ = messageView(Symbol::missing, noResultsTitle_,
                             i18n("Check the spelling or try a new search."), nullptr);
    grid_ = new TakeGrid(cards_);
    // Selecting by folder rather than by pointer lets the selection survive a reload that replaces
    // the Project objects.
    grid_->onSelect = [this](const Project::Ptr& take) { select(take->folder()); };
    grid_->onMenu = [this](const Project::Ptr& take, const QPoint& at) {
        QMenu menu;
        fillMenu(menu, take);
        menu.exec(at);
    };
    // Exactly one of these three shows at a time, and refresh() picks it.
    content_->addWidget(empty_);
    content_->addWidget(noResults_);
    content_->addWidget(grid_);
    layout->addWidget(content_, 1);
    return page_;
}

void HomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBadge();
}

void HomeView::placeBadge() {
    // isHidden() is true only for a widget that is itself hidden. isVisible() would also be false
    // while the window is not yet shown, and the badge would miss its first placement.
    if (badge_->isHidden()) return;
    badge_->adjustSize();
    // Centred near the bottom edge, over the takes.
    badge_->move((width() - badge_->width()) / 2, height() - badge_->height() - 16);
    badge_->raise();
}

void HomeView::reloaded() {
    // The index is built from the takes at this moment, so it must be rebuilt before refresh()
    // asks it what to show.
    search_index_ = TakeSearch(app_.projects());
    refresh();
}

// Brings every part of the view in line with the current state. It can be called at any time after
// construction, since it reads everything afresh and keeps only shown_ between calls.
void HomeView::refresh() {
    auto shown = search_index_.shown(search_->text());
    // The grid is given its takes only when the list differs, so a new library size or selection
    // doesn't make it start over.
    if (shown != shown_) {
        shown_ = std::move(shown);
        grid_->takes().setTakes(shown_);
    }
    count_->setText(i18n("%1 on this computer · %2")
                        .arg(static_cast<qlonglong>(app_.projects().size()))
                        .arg(byteCountText(app_.librarySize())));
    QStringList unreadable;
    for (const auto& take : app_.unreadableTakes())
        unreadable << i18n("The take “%1” can't be read: %2.")
                          .arg(QString::fromStdString(take.folder.filename().string()),
                               QString::fromStdString(take.reason));
    unreadable_->setText(unreadable.join(QLatin1Char('\n')));
    unreadable_->setVisible(!unreadable.isEmpty());
    // The order of the tests matters: with no takes at all the list is empty for each search, and
    // "No Results" would be the wrong message.
    if (app_.projects().empty()) {
        content_->setCurrentWidget(empty_);
    } else if (shown_.empty()) {
        noResultsTitle_->setText(i18n("No Results for “%1”").arg(search_->text()));
        content_->setCurrentWidget(noResults_);
    } else {
        content_->setCurrentWidget(grid_);
    }
    // Looked up among all takes, not the ones found, so typing a search doesn't close an open
    // preview.
    auto selected = selectedProject();
    if (selected) {
        preview_->show(selected);
        detail_->setCurrentWidget(preview_);
    } else {
        // The hidden preview lets go of its take here, including one that vanished from the
        // library while selected.
        preview_->show(nullptr);
        detail_->setCurrentWidget(page_);
    }
    refreshSidebar();
}

// Rebuilds the whole list each time. It reads shown_, so during a search "Recent" holds the first
// matches rather than the first takes of the library.
void HomeView::refreshSidebar() {
    updatingSidebar_ = true;
    sidebar_->clear();
    auto* all = new QListWidgetItem(i18n("All Recordings"), sidebar_);
    all->setSizeHint(QSize(0, 34));
    auto* heading = new QListWidgetItem(i18n("Recent"), sidebar_);
    // No flags means the heading can't be selected or clicked, and RecentRow takes the missing
    // enabled flag as the sign to draw it muted.
    heading->setFlags(Qt::NoItemFlags);
    heading->setFont(scaled(font(), 0.82, QFont::DemiBold));
    heading->setSizeHint(QSize(0, 30));
    // Stays null when a take is selected that has no row, for instance one beyond kRecentCount or
    // filtered out by the search. No row is highlighted then, which is right, as "All Recordings"
    // isn't what shows.
    QListWidgetItem* current = selection_ ? nullptr : all;
    const auto count = std::min<std::size_t>(shown_.size(), TakeSearch::kRecentCount);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& take = shown_[i];
        auto* row = new QListWidgetItem(oneLineName(take->displayName()), sidebar_);
        row->setData(kFolderRole, QString::fromStdString(take->folder().string()));
        row->setData(kDurationRole, QString::fromStdString(timecode(take->recording.duration)));
        if (selection_ && *selection_ == take->folder()) current = row;
    }
    sidebar_->setCurrentItem(current);
    updatingSidebar_ = false;
}

QWidget* HomeView::currentContent() const {
    return detail_->currentWidget() == preview_ ? static_cast<QWidget*>(preview_)
                                                : content_->currentWidget();
}

// Null both without a selection and when the selected folder has no take any more. selection_
// itself is left alone, so a take that reappears in that folder is shown again at the next
// refresh.
Project::Ptr HomeView::selectedProject() const {
    if (!selection_) return nullptr;
    for (const auto& take : app_.projects())
        if (take->folder() == *selection_) return take;
    return nullptr;
}

void HomeView::select(std::optional<std::filesystem::path> folder) {
    selection_ = std::move(folder);
    refresh();
}

// Shared by the sidebar and the grid, so both offer the same actions. The handlers capture `this`,
// so the menu must not outlive the view.
void HomeView::fillMenu(QMenu& menu, const Project::Ptr& take) {
    TakeMenuActions a;
    a.editSequence = [this](const Project::Ptr& t) { editSequence(t); };
    a.open = [this](const Project::Ptr& t) { actions_.open(t); };
    a.rename = [this](const Project::Ptr& t) { rename(t); };
    a.duplicate = [this](const Project::Ptr& t) { actions_.duplicate(t); };
    a.reveal = services_.reveal;
    a.openFolder = services_.openFolder;
    a.trash = [this](const Project::Ptr& t) {
        // Deselects first, so the preview has dropped the take before its removal starts.
        select(std::nullopt);
        actions_.remove(t);
    };
    fillTakeMenu(menu, take, a);
}

void HomeView::openDialog(QDialog* dialog, std::function<void()> closed) {
    if (!dialog) return;
    // A QPointer, so openDialog() returns null again once the sheet is destroyed.
    dialog_ = dialog;
    openSheet(window(), dialog, std::move(closed));
}

void HomeView::rename(const Project::Ptr& take) {
    auto* alert = new QDialog;
    alert->setWindowTitle(i18n("Rename Recording"));
    auto* layout = new QVBoxLayout(alert);
    layout->setContentsMargins(20, 18, 20, 14);
    auto* title = plainLabel(i18n("Rename Recording"));
    title->setFont(scaled(title->font(), 1.05, QFont::DemiBold));
    layout->addWidget(title);
    auto* message = plainLabel(i18n("Leave empty to show the recording date."));
    layout->addWidget(message);
    auto* field = new QLineEdit(QString::fromStdString(take->title.value_or("")));
    field->setPlaceholderText(i18n("Name"));
    field->setAccessibleName(i18n("Name"));
    field->setMinimumWidth(300);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox;
    auto* ok = buttons->addButton(i18n("Rename"), QDialogButtonBox::AcceptRole);
    buttons->addButton(i18n("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, alert, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, alert, &QDialog::reject);
    // The take is captured by value, so it stays valid while the alert is open even if the library
    // reloads. The field belongs to the alert, which still exists when accepted is emitted. An
    // empty text is passed on as it is.
    connect(alert, &QDialog::accepted, this,
            [this, take, field] { actions_.rename(take, field->text().toStdString()); });
    openDialog(alert);
    // Unlike other sheets, the alert starts in its field, after the sheet's focus reset.
    QTimer::singleShot(250, field, [field] {
        // The field is also the timer's context: if the alert is destroyed within the 250 ms, the
        // call is dropped instead of reaching a deleted widget.
        field->setFocus();
        field->selectAll();
    });
}

void HomeView::editSequence(const Project::Ptr& take) {
    if (services_.sequenceSheet) openDialog(services_.sequenceSheet(take));
}

void HomeView::showCaptureIfAsked() {
    // Also runs when the flag is turned off, where it does nothing. While a capture sheet is open,
    // capture_ is set and a second request opens no other; the pointer clears itself when the
    // sheet is destroyed.
    if (!app_.showCapture() || capture_ || !services_.captureSheet) return;
    capture_ = services_.captureSheet(app_);
    // Puts the flag back when the sheet closes, so that AppState agrees with the screen.
    openDialog(capture_, [this] { app_.setShowCapture(false); });
}

// True means an import was asked for, not that it succeeded. Given a web address, a.mov and b.mov,
// it skips the first, imports a.mov and ignores b.mov.
bool HomeView::dropUrls(const QList<QUrl>& urls) {
    if (app_.importing()) return false;
    for (const auto& url : urls)
        if (url.isLocalFile()) {
            actions_.importVideo(url.toLocalFile().toStdString());
            return true;
        }
    return false;
}

void HomeView::dragEnterEvent(QDragEnterEvent* event) {
    // Only looks for URLs of some kind, so a drag of web addresses alone is accepted here and
    // refused on the drop. dropUrls() also checks importing() again, as an import may start while
    // the drag is under way.
    if (event->mimeData()->hasUrls() && !app_.importing()) event->acceptProposedAction();
}

void HomeView::dropEvent(QDropEvent* event) {
    if (dropUrls(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace velmo::ui
