/*
 * Builds the bar once and then keeps it in step with the editor model. Clicks either change the
 * model directly (aspect, undo, redo, and the copy and save buttons of a still) or call one of the
 * window's callbacks in Actions. The constructor makes its buttons through addButton, subscribes
 * to the model and calls refresh, so the first fill and later updates take the same path. Only a
 * change of the edit field triggers refresh from here; a new take name shows once someone else
 * calls it, as the window does after its metadata sheet.
 */
#include "ui/editor/editor_toolbar.h"

#include "model/timecode.h"
#include "ui/editor/editor_icons.h"
#include "ui/kit/i18n.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmo::ui {

// Both parameters are moved into members before the body runs, so the body and its lambdas must
// use model_ and actions_. The aspect picker holds no aspect of its own here: its getter reads the
// edit's style and its setter commits to the model.
EditorToolbar::EditorToolbar(std::shared_ptr<EditorModel> model, Actions actions, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), actions_(std::move(actions)),
      title_(new QLabel(this)), summary_(new QLabel(this)),
      aspect_(new Segmented<Aspect>(
          {{Aspect::wide, QStringLiteral("16:9")},
           {Aspect::classic, QStringLiteral("4:3")},
           {Aspect::square, QStringLiteral("1:1")},
           {Aspect::portrait, QStringLiteral("3:4")},
           {Aspect::tall, QStringLiteral("9:16")}},
          {[this] { return model_->edit().style.aspect; },
           [this](const Aspect& a) { model_->commit([a](Edit& edit) { edit.style.aspect = a; }); }},
          this)) {
    setObjectName(QStringLiteral("editorToolbar"));
    // Needed for the tint below: a child widget does not paint its Window colour unless this is
    // on.
    setAutoFillBackground(true);
    Theme::tint(this, QPalette::Window, Theme::panel);
    // Two equal side groups keep the aspect picker in the middle of the bar.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 10, 6);
    row->setSpacing(6);
    auto* leading = new QHBoxLayout;
    leading->setSpacing(6);
    auto* trailing = new QHBoxLayout;
    trailing->setSpacing(6);
    // The stretch comes before the buttons, which pushes them to the right end of their group.
    trailing->addStretch(1);
    const bool still = model_->project().recording.isStill();

    addButton(leading, i18n("Takes"), static_cast<int>(EditorIcon::back),
              i18n("Back to recording library"), false, [this] {
                  // Calling an empty std::function throws, so each callback is checked before use.
                  if (actions_.back) actions_.back();
              });

    auto* titleBlock = new QWidget(this);
    auto* lines = new QVBoxLayout(titleBlock);
    lines->setContentsMargins(4, 0, 4, 0);
    lines->setSpacing(2);
    // Plain text keeps a name that contains markup, such as "<b>", from being rendered as rich
    // text.
    title_->setTextFormat(Qt::PlainText);
    QFont nameFont = title_->font();
    nameFont.setPixelSize(13);
    nameFont.setWeight(QFont::DemiBold);
    title_->setFont(nameFont);
    summary_->setTextFormat(Qt::PlainText);
    QFont small = summary_->font();
    small.setPixelSize(12);
    summary_->setFont(small);
    Theme::tint(summary_, QPalette::WindowText, Theme::muted);
    lines->addWidget(title_);
    lines->addWidget(summary_);
    // The title's 180 pixels plus the layout's left and right margins of 4 each.
    titleBlock->setMaximumWidth(180 + 8);
    title_->setMaximumWidth(180);
    leading->addWidget(titleBlock);
    leading->addStretch(1);
    row->addLayout(leading, 1);
    aspect_->setAccessibleName(i18n("Aspect ratio"));
    aspect_->setToolTip(i18n("Output aspect ratio"));
    aspect_->setFixedWidth(240);
    // The bound matches the five aspects listed in the initialiser; change both together.
    for (int i = 0; i < 5; ++i)
        aspect_->segment(i)->setFocusPolicy(Qt::NoFocus);
    row->addWidget(aspect_);
    row->addLayout(trailing, 1);

    // undo_ and redo_ are kept as members because refresh switches them on and off.
    undo_ = addButton(trailing, i18n("Undo"), static_cast<int>(EditorIcon::undo),
                      i18n("Undo (Ctrl+Z)"), false, [this] { model_->undo(); });
    redo_ = addButton(trailing, i18n("Redo"), static_cast<int>(EditorIcon::redo),
                      i18n("Redo (Ctrl+Shift+Z)"), false, [this] { model_->redo(); });
    if (!still) {
        auto* chapters = addButton(trailing, i18n("Title & chapters"),
                                   static_cast<int>(EditorIcon::titleChapters), {}, false, [this] {
                                       if (actions_.titleAndChapters) actions_.titleAndChapters();
                                   });
        // Decided once, at construction: refresh does not look at the callback again.
        chapters->setEnabled(static_cast<bool>(actions_.titleAndChapters));
    }
    addButton(trailing, i18n("Inspector"), static_cast<int>(EditorIcon::inspector),
              i18n("Show or hide inspector"), false, [this] {
                  if (actions_.toggleInspector) actions_.toggleInspector();
              });
    if (still) {
        addButton(trailing, i18n("Copy Text"), static_cast<int>(EditorIcon::copyText),
                  i18n("Copy any text in this screenshot"), false, [this] { model_->copyText(); });
        addButton(trailing, i18n("Copy Image"), static_cast<int>(EditorIcon::copyImage), {}, false,
                  [this] { model_->copyFrame(); });
        addButton(trailing, i18n("Save Image"), static_cast<int>(EditorIcon::saveImage), {}, true,
                  [this] { model_->saveFrame(); });
    } else {
        addButton(trailing, i18n("Export"), static_cast<int>(EditorIcon::exportMovie), {}, true,
                  [this] {
                      if (actions_.exportMovie) actions_.exportMovie();
                  });
    }

    // changes_ is declared last, so it is destroyed first, while model_ is still held.
    changes_ = model_->observe([this](EditorModel::Field field) {
        if (field == EditorModel::Field::edit) refresh();
    });
    // Has to follow the creation of undo_ and redo_, which refresh uses without a null check.
    refresh();
}

// Makes either a filled push button (prominent) or a flat tool button, then gives both the same
// name, tip, focus policy and click handler. icon is an EditorIcon passed as int and cast back
// here.
QAbstractButton* EditorToolbar::addButton(QBoxLayout* into, const QString& title, int icon,
                                          const QString& tip, bool prominent,
                                          std::function<void()> action) {
    QAbstractButton* button;
    if (prominent) {
        auto* push = new QPushButton(title, this);
        makePrimary(push);
        // Keeps Enter from pressing this button when the bar sits inside a dialog.
        push->setAutoDefault(false);
        push->setDefault(false);
        push->setIcon(editorIcon(static_cast<EditorIcon>(icon), [] { return QColor(Qt::white); }));
        button = push;
    } else {
        auto* tool = new QToolButton(this);
        tool->setText(title);
        tool->setAutoRaise(true);
        tool->setIcon(editorIcon(static_cast<EditorIcon>(icon), Theme::text));
        // The back button reads "Takes"; the others show their symbol only.
        tool->setToolButtonStyle(static_cast<EditorIcon>(icon) == EditorIcon::back
                                     ? Qt::ToolButtonTextBesideIcon
                                     : Qt::ToolButtonIconOnly);
        button = tool;
    }
    button->setAccessibleName(title);
    // An empty tip falls back to the title, as for Copy Image and Export.
    button->setToolTip(tip.isEmpty() ? title : tip);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    into->addWidget(button);
    return button;
}

// Compares with the name addButton sets, which is the translated title, so callers must pass the
// text in the current language. The search covers nested children too, and the first match wins.
QAbstractButton* EditorToolbar::button(const QString& name) const {
    for (auto* b : findChildren<QAbstractButton*>())
        if (b->accessibleName() == name) return b;
    return nullptr;
}

// Each arg call fills the lowest marker left, so the order here must stay time, zooms, cuts, while
// a translation may place the markers as it likes.
QString EditorToolbar::summary(double duration, std::size_t zooms, std::size_t cuts) {
    return i18n("%1 · Zooms: %2 · Cuts: %3")
        .arg(QString::fromStdString(timecode(duration, false)))
        .arg(zooms)
        .arg(cuts);
}

void EditorToolbar::refresh() {
    const QString name = QString::fromStdString(model_->project().displayName());
    // Shortened to the same 180 pixels as the label's maximum width; the tip and the accessible
    // name keep the full name.
    title_->setText(QFontMetrics(title_->font()).elidedText(name, Qt::ElideRight, 180));
    title_->setToolTip(name);
    title_->setAccessibleName(name);
    const auto& edit = model_->edit();
    // The length is the recording's own: the cuts are counted beside it but not subtracted.
    summary_->setText(
        summary(model_->project().recording.duration, edit.zooms.size(), edit.cuts.size()));
    aspect_->refresh();
    undo_->setEnabled(model_->canUndo());
    redo_->setEnabled(model_->canRedo());
}

} // namespace velmo::ui
