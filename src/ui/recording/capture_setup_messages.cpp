// The new-recording sheet's messages: the recording actions' error, then the warnings of what
// stands in the way.

#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"
#include "ui/recording/capture_setup.h"
#include "ui/recording/setup_parts.h"
#include "ui/shell/app_state.h"
#include "ui/shell/recording_actions.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace velmo::ui {

using namespace setup_parts;

namespace {

// One message: a warning mark, the text, and "Fix This…" for the screen, on a faint orange.
class MessageRow final : public QFrame {
public:
    // An empty fix gives a row without the button. The text is also the frame's accessible name,
    // so a screen reader can announce the row as a whole.
    MessageRow(const std::string& text, std::function<void()> fix, QWidget* parent)
        : QFrame(parent) {
        setAccessibleName(qs(text));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(8);
        auto* mark = label(QStringLiteral("⚠"), 13, QColor(0xF5, 0x9E, 0x0B), this, false);
        row->addWidget(mark, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        column->addWidget(label(qs(text), 12, Theme::text, this));
        if (fix) {
            auto* button = new QPushButton(i18n("Fix This…"), this);
            // Keeps Return from pressing this button by way of a dialog's auto-default handling.
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, std::move(fix));
            column->addWidget(button, 0, Qt::AlignLeft);
        }
        row->addLayout(column, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The alpha is 0.12 * 255 = 30.6, cut to 30 of 255.
        p.setBrush(QColor(0xF5, 0x9E, 0x0B, int(0.12 * 255)));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

// Without a report, all three accesses are set to allowed, so nothing is said about permissions
// that haven't been looked at yet.
std::vector<std::string> CaptureSetup::messages() const {
    CaptureFacts facts;
    facts.error = app_.error();
    if (report_)
        facts.report = *report_;
    else
        facts.report.screen.access = facts.report.microphone.access = facts.report.camera.access =
            SetupReport::Access::allowed;
    facts.freeBytes = freeBytes_;
    return captureMessages(choices_, facts);
}

void CaptureSetup::refreshMessages() {
    auto now = messages();
    // Compared before shownMessages_ is replaced, or nothing would look new. The request is used
    // up by this call even if nothing changed. Going from {A} to {A, B} reveals, while going from
    // {A, B} to {B} doesn't.
    const bool reveal = std::exchange(revealNew_, false) &&
                        std::any_of(now.begin(), now.end(), [this](const std::string& text) {
                            return std::find(shownMessages_.begin(), shownMessages_.end(), text) ==
                                   shownMessages_.end();
                        });
    // An unchanged list keeps its rows, and with them the keyboard focus on a button. The order
    // counts as well as the texts.
    if (now == shownMessages_) return;
    shownMessages_ = now;
    while (auto* item = messageBox_->takeAt(0)) {
        // takeAt() passes the layout item to us, but not its widget. The widget is deleted later
        // because this may run inside a click on that very row's button.
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const auto& text : now) {
        std::function<void()> fix;
        if (offersFix(text))
            fix = [this] {
                // The sheet is asked to close before the permissions open.
                app_.setShowCapture(false);
                actions_.openPermissions();
            };
        messageBox_->addWidget(new MessageRow(text, std::move(fix), this));
    }
    fitHeight();
    if (reveal) revealMessages();
}

// Waits for the next turn of the event loop. The timer is bound to this sheet, so it is dropped if
// the sheet goes first.
void CaptureSetup::revealMessages() {
    QTimer::singleShot(0, this, [this] {
        // The rows may have been removed between the request and this turn.
        if (messageBox_->count() == 0) return;
        // The new rows' places, and the scroll area's range, come from layouts still pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (auto* first = messageBox_->itemAt(0)->widget()) scroll_->ensureWidgetVisible(first);
    });
}

} // namespace velmo::ui
