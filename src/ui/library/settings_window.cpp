/*
 * Builds the settings window and keeps its controls in step with the settings store. Simple
 * controls each add a function to shows_ that reads their key again; the automation steps are
 * drawn from rules_ by refreshRules(). A user's change is written to the store first, and the
 * automation controls are then redrawn from what was read back. A change from elsewhere arrives
 * through the observer and ends in showStored(). Since setting a checkbox from code also emits its
 * signal, the checkbox handlers compare with the known value before they write.
 */
#include "ui/library/settings_window.h"

#include "app/record_link.h"
#include "app/saved_automation.h"
#include "model/json.h"
#include "model/looks.h"
#include "model/string_table.h"
#include "platform/files/settings.h"
#include "platform/files/settings_notices.h"
#include "platform/process/log.h"
#include "render/composition/export_preset.h"
#include "ui/kit/controls.h"
#include "ui/kit/i18n.h"
#include "ui/kit/off_main_thread.h"
#include "ui/kit/setting_store.h"
#include "ui/kit/theme.h"
#include "ui/library/settings_choices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmo::ui {

namespace {

// Values already saved sit under these exact keys; changing a string would make the window show
// the fallback instead of the user's choice.
constexpr const char* kCountdown = "velmo.countdownSeconds";
constexpr const char* kFrameRate = "velmo.captureFPS";
constexpr const char* kTopBar = "velmo.notchBar";

// The text is shown literally, which also matters for the command-line tool's message, as that is
// only known when it runs.
QLabel* note(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.88);
    label->setFont(small);
    Theme::tint(label, QPalette::WindowText, Theme::muted);
    return label;
}

// "/data/Videos" gives "Videos". "/data/Videos/" has an empty last part, so the parent path is
// asked and gives "Videos" too. For "/" both are empty and the path itself is returned.
QString lastComponent(const std::string& path) {
    auto name = std::filesystem::path(path).filename().string();
    if (name.empty()) name = std::filesystem::path(path).parent_path().filename().string();
    return QString::fromStdString(name.empty() ? path : name);
}

// A picker over whole numbers bound to a settings key. A stored value outside the choices shows
// no choice and is left as it is.
QComboBox* numberPicker(Settings& settings, const char* key, std::int64_t fallback,
                        std::initializer_list<int> choices, const QString& format,
                        std::vector<std::function<void()>>& shows) {
    auto* picker = new QComboBox;
    quietPicker(picker);
    for (int c : choices)
        picker->addItem(format.arg(c), c);
    // findData() gives -1 for a number not on offer, and index -1 clears the picker: a stored 15
    // with the choices 3, 5 and 10 shows nothing. The settings are captured by reference and have
    // to outlive the picker.
    auto show = [&settings, key, fallback, picker] {
        picker->setCurrentIndex(picker->findData(static_cast<int>(settings.getInt(key, fallback))));
    };
    show();
    // Kept so showStored() can repeat it when the store changes.
    shows.push_back(show);
    // activated fires only when the user picks an entry, so show() moving the index writes nothing
    // back.
    QObject::connect(picker, &QComboBox::activated, picker, [&settings, key, picker](int index) {
        storeSetting(settings, key, picker->itemData(index).toInt(), picker);
    });
    return picker;
}

// Stored on every change of state, whether a click, a key or an accessible action made it;
// `stored` then hears of it. Showing what the store holds stores nothing.
QCheckBox* toggle(Settings& settings, const char* key, bool fallback, const QString& title,
                  std::vector<std::function<void()>>& shows,
                  std::function<void(bool on)> stored = {}) {
    auto* box = new QCheckBox(title);
    auto show = [&settings, key, fallback, box] {
        box->setChecked(settings.getBool(key, fallback));
    };
    show();
    shows.push_back(show);
    QObject::connect(box, &QCheckBox::toggled, box,
                     [&settings, key, fallback, box, stored = std::move(stored)](bool on) {
                         // show() reaches this handler as well, through setChecked(). The box then
                         // already equals the store, and returning here prevents a needless write
                         // and a call to `stored`.
                         if (on == settings.getBool(key, fallback)) return;
                         storeSetting(settings, key, on, box);
                         if (stored) stored(on);
                     });
    return box;
}

} // namespace

SettingsWindow::SettingsWindow(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), services_(std::move(services)) {
    setWindowTitle(i18n("Settings"));
    setFixedSize(kWidth, kHeight);
    // rules_ and language_ are read before build(), which selects the current language;
    // refreshRules() has to come after it, because it fills widgets that build() creates.
    rules_ = savedAutomation(services_.settings);
    language_ = initialLanguage(services_.settings.get(kLanguagesKey), services_.systemLanguages);
    build();
    refreshRules();
    // The file may change while the window is open (by hand, or by another velmo): it shows
    // what the store holds now.
    QPointer<SettingsWindow> self(this);
    observer_ = observeSettings(services_.settings, [self](const std::string&) {
        // The queued call runs from the application's event loop whatever thread reported the
        // change, and only after the code that made the change has moved on. It is posted to the
        // application rather than the window, so the window's existence is tested when the call
        // runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) self->showStored();
            },
            Qt::QueuedConnection);
    });
}

SettingsWindow::~SettingsWindow() {
    // No further notices are asked for after this; a call that is already queued finds its pointer
    // null and does nothing.
    stopObservingSettings(observer_);
}

// Reads everything again, whichever key changed. rules_ is replaced before the widgets are set, so
// their handlers see equal values and store nothing.
void SettingsWindow::showStored() {
    for (const auto& show : shows_)
        show();
    rules_ = savedAutomation(services_.settings);
    refreshRules();
}

// Creates the widgets, connects them and fills shows_. It runs once, from the constructor; a
// second run would add every function to shows_ again.
void SettingsWindow::build() {
    // The window has a fixed size, so sections that don't fit are reached by scrolling down. With
    // no horizontal bar, long notes have to wrap.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto section = [column](const QString& title) {
        auto* box = new QGroupBox(title);
        auto* form = new QFormLayout(box);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        column->addWidget(box);
        return form;
    };
    Settings& settings = services_.settings;

    // Language: offered only when the program carries a language besides English.
    const auto offered = offeredLanguages(services_.hasStringTable);
    auto* language = section(i18n("Language"));
    // Only the section's box is hidden. The picker is still created, because the code below uses
    // it either way.
    if (offered.empty()) language->parentWidget()->hide();
    languagePicker_ = new QComboBox;
    quietPicker(languagePicker_);
    languagePicker_->setAccessibleName(i18n("Language"));
    languagePicker_->addItem(i18n("Same as this computer"), QString());
    for (const auto& row : offered)
        languagePicker_->addItem(QString::fromStdString(row.name),
                                 QString::fromStdString(row.code));
    // A language that isn't offered gives -1, which max() turns into row 0, "Same as this
    // computer". That happens when "fr" is stored but has no string table.
    languagePicker_->setCurrentIndex(
        std::max(0, languagePicker_->findData(QString::fromStdString(language_))));
    language->addRow(i18n("Language"), languagePicker_);
    restart_ = new QPushButton(i18n("Restart Brisora Recorder to Switch"));
    restart_->setVisible(false);
    language->addRow(restart_);
    connect(languagePicker_, &QComboBox::activated, this, [this](int index) {
        auto code = languagePicker_->itemData(index).toString().toStdString();
        // activated also fires when the current entry is picked again; that must not write the key
        // or ask for a restart.
        if (code == language_) return;
        language_ = code;
        // Following the computer means having no list of one's own, so the key is removed and
        // initialLanguage() goes by the system's languages next time. Any other choice is stored
        // as a one-entry list such as ["fr"], the form initialLanguage() reads.
        if (code.empty())
            removeSetting(services_.settings, kLanguagesKey, this);
        else
            storeSetting(services_.settings, kLanguagesKey, Json::array({code}), this);
        // Nothing here translates the texts already on screen again, so the new language needs a
        // restart.
        restart_->setVisible(true);
    });
    connect(restart_, &QPushButton::clicked, this, [this] {
        if (services_.relaunch) services_.relaunch();
    });

    // Recording
    auto* recording = section(i18n("Recording"));
    recording->addRow(i18n("Countdown"), numberPicker(settings, kCountdown, 3, {3, 5, 10},
                                                      i18n("%1 seconds"), shows_));
    recording->addRow(i18n("Frame rate"),
                      numberPicker(settings, kFrameRate, 60, {24, 30, 60}, i18n("%1 fps"), shows_));
    recording->addRow(toggle(settings, kTopBar, true,
                             i18n("Show time and controls at the top of the screen"), shows_));

    // After each recording
    auto* after = section(i18n("After each recording"));
    enabled_ = new QCheckBox(i18n("Run these steps automatically"));
    after->addRow(enabled_);
    steps_ = new QWidget;
    auto* steps = new QFormLayout(steps_);
    steps->setContentsMargins(0, 0, 0, 0);
    // Gets its entries in refreshRules(), not here, because the saved looks can change while the
    // window is open.
    look_ = new QComboBox;
    quietPicker(look_);
    look_->setAccessibleName(i18n("Apply a look"));
    steps->addRow(i18n("Apply a look"), look_);
    cleanVoice_ = new QCheckBox(i18n("Clean up the voice"));
    captions_ = new QCheckBox(i18n("Make captions"));
    export_ = new QCheckBox(i18n("Export a video"));
    steps->addRow(cleanVoice_);
    steps->addRow(captions_);
    steps->addRow(export_);
    // Rows of the same form as the steps above, so their fields line up with them.
    preset_ = new QComboBox;
    quietPicker(preset_);
    preset_->setAccessibleName(i18n("Quality"));
    // The entry shows a translated name but carries the preset's id, and the id is what gets
    // stored, so the choice survives a change of language.
    for (const auto& p : exportPresets())
        preset_->addItem(i18n(p.name), QString::fromStdString(p.id));
    steps->addRow(i18n("Quality"), preset_);
    folder_ = new QPushButton;
    folder_->setAccessibleName(i18n("Folder"));
    steps->addRow(i18n("Folder"), folder_);
    // Kept for refreshRules(), which hides whole rows, label and field together, through the form.
    stepsForm_ = steps;
    script_ = new QPushButton;
    script_->setAccessibleName(i18n("Run a script"));
    removeScript_ = new QPushButton(i18n("Remove"));
    auto* scriptRow = new QHBoxLayout;
    scriptRow->addWidget(script_, 1);
    scriptRow->addWidget(removeScript_);
    steps->addRow(i18n("Run a script"), scriptRow);
    after->addRow(steps_);
    after->addRow(
        note(i18n("A script gets the take's folder in VELMO_TAKE and the video in VELMO_VIDEO.")));

    // Every change of state is stored, not only a click; showing the stored rules stores nothing.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != rules_.enabled) changeRules([on](Automation& a) { a.enabled = on; });
    });
    // The name is taken out of the picker before changeRules() runs, as that ends in
    // refreshRules(), which clears and refills this same picker.
    connect(look_, &QComboBox::activated, this, [this](int index) {
        changeRules([look = look_->itemData(index).toString().toStdString()](Automation& a) {
            a.look = look;
        });
    });
    // Pairs each box with the field it sets, so one handler serves all three. A further yes-or-no
    // step needs a row here and a setChecked() in refreshRules().
    const std::pair<QCheckBox*, bool Automation::*> flags[] = {
        {cleanVoice_, &Automation::cleanVoice},
        {captions_, &Automation::captions},
        {export_, &Automation::exportMovie}};
    for (auto [box, field] : flags)
        connect(box, &QCheckBox::toggled, this, [this, field = field](bool on) {
            // refreshRules() sets these boxes too; the comparison with rules_ keeps that from
            // being stored as a user's change.
            if (on != rules_.*field) changeRules([field, on](Automation& a) { a.*field = on; });
        });
    connect(preset_, &QComboBox::activated, this, [this](int index) {
        changeRules([preset = preset_->itemData(index).toString().toStdString()](Automation& a) {
            a.preset = preset;
        });
    });
    // `folders` asks for a folder instead of a file, and `field` names the text that receives the
    // path. Without a chooser the buttons do nothing.
    auto chooseInto = [this](bool folders, std::string Automation::*field) {
        if (!services_.choose) return;
        QPointer<SettingsWindow> self(this);
        services_.choose(folders, [self, field](std::optional<std::filesystem::path> chosen) {
            // The answer may come after the window has closed, or without a path when nothing was
            // chosen; the stored path then stays as it was.
            if (!self || !chosen) return;
            self->changeRules([field, path = chosen->string()](Automation& a) { a.*field = path; });
        });
    };
    // chooseInto is copied into the handlers, since the local one ends with build().
    connect(folder_, &QPushButton::clicked, this,
            [chooseInto] { chooseInto(true, &Automation::folder); });
    connect(script_, &QPushButton::clicked, this,
            [chooseInto] { chooseInto(false, &Automation::script); });
    // An empty script means no script: refreshRules() then shows "Choose…" and hides this button.
    connect(removeScript_, &QPushButton::clicked, this,
            [this] { changeRules([](Automation& a) { a.script.clear(); }); });

    // Links and terminal
    auto* links = section(i18n("Links and Terminal"));
    // Turning the box on here also registers the link handler. Turning it off is only stored, and
    // a change that comes from the store registers nothing, since toggle() returns before it calls
    // `stored`.
    auto* linkToggle =
        toggle(settings, RecordLink::kAllowKey, false, i18n("Let velmo:// links control recording"),
               shows_, [this](bool on) {
                   if (on && services_.registerLinkHandler) services_.registerLinkHandler();
               });
    links->addRow(linkToggle);
    links->addRow(note(i18n(
        "For launchers and scripts: velmo://record/start, pause, resume and stop. Any app or web "
        "page can open these links, so leave this off unless you use them.")));
    auto* install = new QPushButton(i18n("Install Command-Line Tool"));
    links->addRow(install);
    cliNote_ = note({});
    cliNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cliNote_->setVisible(false);
    links->addRow(cliNote_);
    connect(install, &QPushButton::clicked, this, [this] {
        std::string message;
        // Success and failure end up in the same note: the installer returns its text, and an
        // exception supplies its own.
        try {
            message = services_.installCli ? services_.installCli() : std::string();
        } catch (const std::exception& e) {
            message = e.what();
        }
        cliNote_->setText(QString::fromStdString(message));
        cliNote_->setVisible(true);
    });

    // Updates
    auto* updates = section(i18n("Updates"));
    updates->addRow(note(i18n("This build doesn't have an update address.")));

    // Library
    auto* library = section(i18n("Library"));
    auto* path = new QLabel(QString::fromStdString(services_.library.string()));
    path->setTextFormat(Qt::PlainText);
    path->setWordWrap(true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    library->addRow(i18n("Recordings"), path);
    auto* show = new QPushButton(i18n("Show in File Manager"));
    connect(show, &QPushButton::clicked, this, [this] {
        if (services_.openFolder) services_.openFolder(services_.library);
    });
    library->addRow(show);

    // Permissions
    auto* permissions = section(i18n("Permissions"));
    screenState_ = new QLabel;
    permissions->addRow(i18n("Screen Recording"), screenState_);
    // The check runs off the main thread, so the window can appear without waiting for it; the
    // label is empty until the answer arrives.
    if (services_.screenAccess)
        runOffMainThread(alive_, services_.screenAccess, [this](SetupReport::Access access) {
            // On Wayland nothing is allowed or refused before the desktop's first question.
            screenState_->setText(access == SetupReport::Access::allowed ? i18n("Allowed")
                                  : access == SetupReport::Access::notAskedYet
                                      ? i18n("Asked when you record")
                                      : i18n("Not allowed"));
        });
    auto* check = new QPushButton(i18n("Check Permissions…"));
    connect(check, &QPushButton::clicked, this, [this] {
        if (services_.checkPermissions) services_.checkPermissions();
    });
    permissions->addRow(check);
    // Takes up spare height at the bottom, so the sections stay together at the top.
    column->addStretch();
}

// `change` should set only the field the user touched. If another velmo has switched captions on
// and this window then switches voice cleaning on, both settings survive, because the rest of the
// stored record is left alone.
void SettingsWindow::changeRules(const std::function<void(Automation&)>& change) {
    // What the window shows may be older than the file: the change goes on the record stored
    // now, and the window then shows that.
    storeSettings([&] { changeAutomation(change, services_.settings); }, this);
    // Read back instead of assumed, so the controls return to the stored state if the write didn't
    // go through.
    rules_ = savedAutomation(services_.settings);
    refreshRules();
}

// Copies rules_ into the widgets. rules_ must already be up to date: setChecked() emits toggled,
// and those handlers write whenever the box differs from rules_.
void SettingsWindow::refreshRules() {
    enabled_->setChecked(rules_.enabled);
    // With the automation off, the steps are greyed out but still show their stored choices, which
    // come back into use when it is switched on.
    steps_->setEnabled(rules_.enabled);
    // Built again from the looks folder each time, so looks added or removed meanwhile are picked
    // up. Clearing and filling emits no activated signal, so nothing is stored.
    look_->clear();
    look_->addItem(i18n("None"), QString());
    for (const auto& name : automationLookNames(Looks(services_.looksFolder)))
        look_->addItem(QString::fromStdString(name), QString::fromStdString(name));
    // A look that no longer exists stays stored; the picker then shows no choice.
    look_->setCurrentIndex(look_->findData(QString::fromStdString(rules_.look)));
    cleanVoice_->setChecked(rules_.cleanVoice);
    captions_->setChecked(rules_.captions);
    export_->setChecked(rules_.exportMovie);
    // Quality and folder matter only for an export. Hiding their rows leaves the stored values
    // alone, and they reappear when export is switched on again.
    stepsForm_->setRowVisible(preset_, rules_.exportMovie);
    stepsForm_->setRowVisible(folder_, rules_.exportMovie);
    // A stored preset id that isn't in the list gives -1, and the picker shows no choice.
    preset_->setCurrentIndex(preset_->findData(QString::fromStdString(rules_.preset)));
    // The folder's title is the videos folder's own name, like the path components that
    // replace it.
    folder_->setText(rules_.folder.empty() ? QString::fromUtf8(untranslated("Videos"))
                                           : lastComponent(rules_.folder));
    script_->setText(rules_.script.empty() ? i18n("Choose…") : lastComponent(rules_.script));
    // There is something to remove only while a script is set.
    removeScript_->setVisible(!rules_.script.empty());
}

} // namespace velmo::ui
