/*
 * Lays out one take's still above a row with its name, its details and the edit button. Showing a
 * take stores it, fills the labels and asks the loader for the still; when the loader reports
 * back, the picture is repainted. The picture keeps no image of its own: at each paint it looks up
 * the current take in the owner's loader, so a still that isn't there yet simply gives the
 * placeholder symbol.
 */
#include "ui/library/take_preview.h"

#include "model/timecode.h"
#include "ui/kit/i18n.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"
#include "ui/library/take_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmo::ui {

namespace {
// Limits both the picture box and the text row, so their edges line up in a wide window.
constexpr int kMaxWidth = 760;
constexpr double kAspect = 1.6;
} // namespace

// Reads the owner's private take and loader at paint time, so it has no state to keep in step;
// whoever changes either must call update() on it.
class TakePreview::Picture : public QWidget {
public:
    Picture(TakePreview& owner) : QWidget(&owner), owner_(owner) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(240, 150);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The largest 1.6 box that fits, at most 760 wide, centred.
        double w = std::min<double>({static_cast<double>(width()), kMaxWidth, height() * kAspect});
        // Example: a widget of 900 × 400 allows widths of 900, 760 and 640 (400 × 1.6), so the box
        // is 640 × 400 and starts at x = 130.
        double h = w / kAspect;
        QRectF box((width() - w) / 2, (height() - h) / 2, w, h);
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        p.fillPath(shape, Theme::raised());
        const auto* loaded = owner_.take_ ? owner_.loader_.loaded(owner_.take_->folder()) : nullptr;
        if (loaded && loaded->still && !loaded->still->isNull()) {
            QRectF inner = box.adjusted(8, 8, -8, -8);
            // Keeps the still's proportions inside an 8 pixel border. In a 640 × 400 box the inner
            // room is 624 × 384, so a 1200 × 600 still is drawn at 624 × 312 with 36 free pixels
            // above and below it.
            QSizeF fitted = QSizeF(loaded->still->size()).scaled(inner.size(), Qt::KeepAspectRatio);
            QRectF target(inner.center().x() - fitted.width() / 2,
                          inner.center().y() - fitted.height() / 2, fitted.width(),
                          fitted.height());
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, *loaded->still);
        } else {
            const int s = 48;
            p.drawPixmap(QPointF(box.center().x() - s / 2.0, box.center().y() - s / 2.0),
                         symbolPixmap(Symbol::camera, s, Theme::muted(), devicePixelRatioF()));
        }
    }

private:
    TakePreview& owner_;
};

TakePreview::TakePreview(QWidget* parent)
    : QWidget(parent), loader_(
                           1200, {}, [](const std::filesystem::path&) { return 0; }, 1),
      picture_(new Picture(*this)), name_(new QLabel), details_(new QLabel),
      edit_(new QPushButton(i18n("Edit Recording"))) {
    // Names are the user's own text: plain format keeps a name with markup in it from being
    // rendered as rich text.
    name_->setTextFormat(Qt::PlainText);
    QFont headline = name_->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    name_->setFont(headline);
    details_->setTextFormat(Qt::PlainText);
    // A role, not a copied colour, so it follows a switch between light and dark.
    details_->setForegroundRole(QPalette::PlaceholderText);
    makePrimary(edit_);
    edit_->setMinimumHeight(34);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(name_);
    text->addWidget(details_);
    auto* rowWidget = new QWidget;
    rowWidget->setMaximumWidth(kMaxWidth);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->addLayout(text, 1);
    row->addWidget(edit_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(16);
    layout->addWidget(picture_, 1);
    layout->addWidget(rowWidget, 0, Qt::AlignHCenter);
    // The row may shrink to half the limit, 380 pixels, and grow to 760; the expanding policy
    // makes it use the width it gets.
    rowWidget->setMinimumWidth(kMaxWidth / 2);
    rowWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // The still arrives after show() has returned, so the repaint has to be asked for here.
    loader_.onLoaded = [this](const std::filesystem::path&) { picture_->update(); };
    connect(edit_, &QPushButton::clicked, this, [this] {
        if (take_ && onEdit) onEdit(take_);
    });
}

void TakePreview::show(const Project::Ptr& take) {
    // Another take drops what was loaded for the last one; showing the same take again keeps its
    // still and only refreshes the texts.
    if (take != take_) loader_.clear();
    take_ = take;
    if (!take) return;
    name_->setText(oneLineName(take->displayName()));
    details_->setText(QString::fromStdString(timecode(take->recording.duration)) +
                      QStringLiteral(" · ") + pixelSizeText(take->recording.pixelSize));
    loader_.want(take);
    picture_->update();
}

} // namespace velmo::ui
