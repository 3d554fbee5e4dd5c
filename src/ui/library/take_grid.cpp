/*
 * Shows the takes as a grid of cards whose width follows the window. The model holds the list, the
 * delegate paints from it and asks the loader for a card's still and size as it paints, and the
 * view picks one cell width for all cards and passes it to the delegate. When loaded data arrives,
 * folderChanged makes the view repaint that row, and painting picks the data up. Scrolling,
 * resizing and a new list each restart a short timer, which then tells the loader which folders
 * are still on screen.
 */
#include "ui/library/take_grid.h"

#include "model/timecode.h"
#include "ui/kit/i18n.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"
#include "ui/library/take_texts.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <set>

namespace velmo::ui {

namespace {

// Width over height of the picture box: a card 240 wide has a picture 150 high.
constexpr double kAspect = 1.6;
constexpr int kNameGap = 8, kNameHeight = 18, kDetailsHeight = 16;

} // namespace

void TakeListModel::setTakes(std::vector<Project::Ptr> takes) {
    // The reset pair makes the view forget its old rows, and its signal also starts the grid's
    // trim timer.
    beginResetModel();
    takes_ = std::move(takes);
    endResetModel();
}

Project::Ptr TakeListModel::take(const QModelIndex& index) const {
    // An invalid index, such as a click between cards gives, or a row past the end yields null,
    // which callers test for.
    if (!index.isValid() || index.row() >= static_cast<int>(takes_.size())) return nullptr;
    return takes_[static_cast<std::size_t>(index.row())];
}

int TakeListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is itself a take and has no children.
    return parent.isValid() ? 0 : static_cast<int>(takes_.size());
}

QVariant TakeListModel::data(const QModelIndex& index, int role) const {
    auto t = take(index);
    if (!t) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return oneLineName(t->displayName());
    if (role == Qt::ToolTipRole) return i18n("Preview recording");
    return {};
}

void TakeListModel::folderChanged(const std::filesystem::path& folder) {
    // Looks the folder up afresh, since the list may have changed while the data loaded; a folder
    // no longer listed changes nothing.
    for (std::size_t i = 0; i < takes_.size(); ++i)
        if (takes_[i]->folder() == folder) {
            auto at = index(static_cast<int>(i));
            emit dataChanged(at, at);
        }
}

TakeCardDelegate::TakeCardDelegate(TakeListModel& model, CardLoader& loader, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), loader_(loader) {}

int TakeCardDelegate::cardHeight(int width) {
    // Must add up the same parts paint lays out: at width 240 that is 150 + 8 + 18 + 16 = 192.
    return static_cast<int>(width / kAspect) + kNameGap + kNameHeight + kDetailsHeight;
}

QSize TakeCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The index is ignored because every card has the same size, which setUniformItemSizes relies
    // on.
    return {cellWidth_, cardHeight(cellWidth_)};
}

void TakeCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    auto take = model_.take(index);
    if (!take) return;
    // Painting means the card is on screen: that is when it loads.
    loader_.want(take);
    const auto* loaded = loader_.loaded(take->folder());

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF cell = option.rect;
    // The half-pixel inset centres the one-wide outline on pixels, keeping it sharp and inside the
    // cell.
    const QRectF box(cell.left() + 0.5, cell.top() + 0.5, cell.width() - 1,
                     cell.width() / kAspect - 1);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    p->fillPath(shape, Theme::raised());
    if (loaded && loaded->still && !loaded->still->isNull()) {
        // Fill the box; what overflows is cut away by the rounded shape.
        const QImage& still = *loaded->still;
        // Scales by the larger of the two ratios. A 1920 by 1080 still in a 239 by 149 box becomes
        // about 265 by 149, so some 13 is cut from each side.
        QSizeF fitted = QSizeF(still.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
                      fitted.width(), fitted.height());
        // The inner save and restore confine the clip to the picture; otherwise the name and
        // details below the box would be cut away.
        p->save();
        p->setClipPath(shape);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->drawImage(target, still);
        p->restore();
    } else {
        const int s = 30;
        // The device's pixel ratio keeps the symbol crisp on dense screens, while its position is
        // worked out in logical units.
        auto symbol =
            symbolPixmap(Symbol::camera, s, Theme::muted(), p->device()->devicePixelRatioF());
        p->drawPixmap(QPointF(box.center().x() - s / 2.0, box.center().y() - s / 2.0), symbol);
    }
    const bool hot = option.state & (QStyle::State_MouseOver | QStyle::State_Selected);
    p->setPen(QPen(hot ? Theme::accent() : Theme::line(), 1));
    p->setBrush(Qt::NoBrush);
    // Drawn after the picture so that the still doesn't cover the outline.
    p->drawPath(shape);

    QFont nameFont = option.font;
    nameFont.setPointSizeF(nameFont.pointSizeF() * 0.95);
    nameFont.setWeight(QFont::Medium);
    p->setFont(nameFont);
    p->setPen(Theme::text());
    const double nameTop = box.bottom() + kNameGap;
    const QRectF nameRect(cell.left(), nameTop, cell.width(), kNameHeight);
    const QString name = QFontMetrics(nameFont).elidedText(
        oneLineName(take->displayName()), Qt::ElideRight, static_cast<int>(cell.width()));
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);

    QFont small = option.font;
    small.setPointSizeF(small.pointSizeF() * 0.85);
    small.setStyleHint(QFont::SansSerif);
    p->setFont(small);
    p->setPen(Theme::muted());
    QString details = QString::fromStdString(timecode(take->recording.duration));
    // Until the size has loaded, the line shows the duration alone.
    if (loaded && loaded->size) details += QStringLiteral(" · ") + byteCountText(*loaded->size);
    const QRectF detailsRect(cell.left(), nameRect.bottom(), cell.width(), kDetailsHeight);
    p->drawText(detailsRect, Qt::AlignLeft | Qt::AlignVCenter, details);
    // Shares the rectangle with the duration, aligned to the opposite edge.
    p->drawText(detailsRect, Qt::AlignRight | Qt::AlignVCenter,
                pixelSizeText(take->recording.pixelSize));
    p->restore();
}

TakeGrid::TakeGrid(CardLoader& loader, QWidget* parent)
    : QListView(parent), model_(this), loader_(loader),
      delegate_(new TakeCardDelegate(model_, loader, this)) {
    setModel(&model_);
    setItemDelegate(delegate_);
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the viewport width, and with it the cell width and the
    // number of columns.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, hover would be noticed only while a button is held.
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAccessibleName(i18n("Recordings"));
    // The window's background shows through. No style sheet: it would keep the scroll bar in the
    // appearance it was made in.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);

    // The callbacks are read at the time of the event, so they may be set after construction or
    // left empty.
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (auto t = model_.take(index); t && onSelect) onSelect(t);
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // For a scroll area this position is in viewport coordinates, which is what indexAt
        // expects and why the viewport does the mapping.
        if (auto t = model_.take(indexAt(at)); t && onMenu) onMenu(t, viewport()->mapToGlobal(at));
    });
    // Each start begins the 120 ms again, so a run of scroll events leads to one trim at its end.
    trim_.setSingleShot(true);
    trim_.setInterval(120);
    connect(&trim_, &QTimer::timeout, this, [this] { dropHidden(); });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { trim_.start(); });
    relayout();
}

int TakeGrid::cellWidth(int available) {
    // Each grid slot holds a card and half a gap on either side.
    const int columns = std::max(1, available / (kMinCell + kColumnGap));
    return std::clamp(available / columns - kColumnGap, kMinCell, kMaxCell);
}

void TakeGrid::relayout() {
    // Leave a pixel of slack so rounding never wraps the last column.
    const int available = viewport()->width() - 1;
    const int cell = cellWidth(available);
    // The delegate gets the width before the layout runs, so its size hints agree with the grid
    // slots.
    delegate_->setCellWidth(cell);
    setGridSize(QSize(cell + kColumnGap, TakeCardDelegate::cardHeight(cell) + kRowGap));
    doItemsLayout();
}

void TakeGrid::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    relayout();
    trim_.start();
}

void TakeGrid::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    trim_.start();
}

std::vector<int> TakeGrid::visibleRows() const {
    std::vector<int> rows;
    const QRect area = viewport()->rect();
    // Tests every row against the viewport, so the cost grows with the length of the list; the
    // timer keeps this from running at each scroll step.
    for (int r = 0; r < model_.rowCount(); ++r)
        if (visualRect(model_.index(r)).intersects(area)) rows.push_back(r);
    return rows;
}

void TakeGrid::dropHidden() {
    std::set<std::filesystem::path> keep;
    for (int r : visibleRows())
        keep.insert(model_.takes()[static_cast<std::size_t>(r)]->folder());
    // Folders are the key here as in paint's lookup, so the set stays meaningful when rows shift.
    loader_.keepOnly(keep);
}

} // namespace velmo::ui
