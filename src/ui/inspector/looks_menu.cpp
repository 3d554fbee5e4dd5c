/*
 * Builds the row through which stored styles are applied to the take and the current style is
 * stored. The menu is refilled just before it shows, so it reflects the saved list at that moment.
 * Applying a look is a commit on the edit, while saving and deleting go to the looks store, whose
 * returned error becomes an alert sheet. Callbacks hold the context by reference, so it must
 * outlive the row, and they use guarded pointers where the widget behind a sheet may have gone.
 */
#include "ui/inspector/looks_menu.h"

#include "ui/inspector/inspector_symbols.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/row_column.h"
#include "ui/kit/i18n.h"
#include "ui/kit/sheet.h"
#include "ui/kit/theme.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmo::ui {

namespace {

void reportFailure(QWidget* over, const std::optional<std::string>& error) {
    // An empty optional means success, and a null widget leaves no window for the sheet; both end
    // quietly.
    if (!error || !over) return;
    auto* alert = makeAlert(over->window(), i18n("Save Look"),
                            i18n("Couldn't save the look: %1").arg(qt(*error)));
    alert->addButton(QMessageBox::Ok);
    openSheet(over->window(), alert);
}

// A name as a menu shows it: an ampersand would otherwise mark a shortcut letter.
QString menuText(const std::string& name) {
    return qt(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

void fillLooksMenu(InspectorContext& c, QMenu& menu) {
    menu.clear();
    menu.addSection(i18n("Starters"));
    for (const Looks::Starter& starter : Looks::starters()) {
        // Copied so that the action keeps its own callable after the loop variable is gone.
        auto change = starter.change;
        menu.addAction(i18n(starter.name),
                       [&c, change] { c.bind.commit([&](Edit& e) { change(e.style); }); });
    }
    menu.addSeparator();
    const std::vector<Look>& saved = c.looks.list();
    if (saved.empty()) menu.addAction(i18n("No saved looks yet"))->setEnabled(false);
    for (const Look& look : saved)
        menu.addAction(menuText(look.name), [&c, look] {
            // The edit's present style goes in with the look, since the prompt promises that crop
            // and aspect ratio stay with the take.
            c.bind.commit([&](Edit& e) { e.style = Looks::applied(look, e.style); });
        });
    // With nothing to delete the submenu is left out, and the disabled line ends the menu.
    if (saved.empty()) return;
    menu.addSeparator();
    QMenu* remove = menu.addMenu(i18n("Delete"));
    // Turns null if the menu's parent widget is destroyed; the look is still removed then, but a
    // failure has nowhere to show.
    QPointer<QWidget> over(menu.parentWidget());
    for (const Look& look : saved)
        remove->addAction(menuText(look.name),
                          [&c, id = look.id, over] { reportFailure(over, c.looks.remove(id)); });
}

void askLookName(InspectorContext& c, QWidget* over) {
    auto* prompt = new QDialog(over->window());
    prompt->setWindowTitle(i18n("Save Look"));
    auto* column = new QVBoxLayout(prompt);
    auto* title = new QLabel(i18n("Save Look"), prompt);
    title->setFont(pixelFont(title->font(), 13, QFont::DemiBold));
    auto* message = new QLabel(i18n("Saves the background, frame, cursor, captions, camera bubble "
                                    "and logo. Crop and aspect ratio stay with each take."),
                               prompt);
    message->setWordWrap(true);
    message->setFont(pixelFont(message->font(), 12));
    auto* name = new QLineEdit(prompt);
    name->setPlaceholderText(i18n("Name"));
    name->setAccessibleName(i18n("Name"));
    auto* buttons = new QDialogButtonBox(prompt);
    buttons->addButton(i18n("Cancel"), QDialogButtonBox::RejectRole);
    auto* save = buttons->addButton(i18n("Save"), QDialogButtonBox::AcceptRole);
    // Return in the name field then presses Save.
    save->setDefault(true);
    column->addWidget(title);
    column->addWidget(message);
    column->addWidget(name);
    column->addWidget(buttons);
    prompt->setMinimumWidth(320);
    QObject::connect(buttons, &QDialogButtonBox::accepted, prompt, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, prompt, &QDialog::reject);
    QPointer<QWidget> alive(over);
    QObject::connect(prompt, &QDialog::accepted, prompt, [&c, name, alive] {
        // Tested before `c` is touched: once the button is gone, nothing is saved. The name and
        // the style are both read on accepting, not when the prompt opened.
        if (!alive) return;
        reportFailure(alive, c.looks.save(name->text().toStdString(), c.model().edit().style));
    });
    openSheet(over->window(), prompt);
    name->setFocus();
}

QToolButton* looksButton(QWidget* parent) {
    auto* looks = new QToolButton(parent);
    looks->setText(i18n("Looks"));
    looks->setAccessibleName(i18n("Looks"));
    looks->setIcon(inspectorIcon(InspectorSymbol::palette, Theme::text));
    looks->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    looks->setPopupMode(QToolButton::InstantPopup);
    looks->setFocusPolicy(Qt::NoFocus);
    looks->setFont(pixelFont(looks->font(), 12));
    // setMenu does not take ownership, so the button is made the menu's parent and deletes it.
    looks->setMenu(new QMenu(looks));
    return looks;
}

QWidget* makeLooksHeader(InspectorContext& c) {
    // Created without a parent; whoever places the row takes ownership of it.
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    QToolButton* looks = looksButton(row);
    looks->setToolTip(i18n("Apply a starter or saved look"));
    QMenu* menu = looks->menu();
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&c, menu] { fillLooksMenu(c, *menu); });
    auto* save = new QPushButton(i18n("Save Look…"), row);
    save->setAccessibleName(i18n("Save Look…"));
    styleButton(save, ButtonLook::borderless);
    QObject::connect(save, &QPushButton::clicked, save, [&c, save] { askLookName(c, save); });
    h->addWidget(looks);
    h->addStretch(1);
    h->addWidget(save);
    return row;
}

} // namespace velmo::ui
