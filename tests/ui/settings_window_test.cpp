/*
 * Checks the settings window against a real settings file in a temporary folder, together with the
 * rule that picks the first language. The fixture's open() builds a window whose outside services,
 * such as the file chooser and the installer, are lambdas steered by fixture fields. Tests then
 * click controls found by their visible or accessible name and compare the window, the settings in
 * memory and the file on disk. Several tests edit the file behind the window's back or make it
 * impossible to write, since the window must neither lose a hand edit nor hide a failed save.
 */
#include "app/saved_automation.h"
#include "model/json.h"
#include "model/velmo_error.h"
#include "platform/files/settings.h"
#include "support/small_disk.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "ui/kit/setting_store.h"
#include "ui/kit/theme.h"
#include "ui/library/settings_choices.h"
#include "ui/library/settings_window.h"
#include "ui/shell/settings_watch.h"
#include "ui_test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace velmo::test {
namespace {

using ui::SettingsWindow;

// A stored value, even an empty or malformed one, keeps the system list from being used: an empty
// array with "de-DE" as the system language gives no choice. Only when nothing is stored does the
// system's first entry count, so "de-DE" gives "de". The result is the supported code that begins
// the entry: "zh-Hans-CN" gives "zh-Hans", while "pt-PT" does not begin with "pt-BR" and gives the
// empty code.
TEST(SettingsChoicesTest, TheFirstPreferredLanguagePicksByPrefix) {
    struct Case {
        std::optional<Json> stored;
        std::vector<std::string> system;
        std::string expected;
    } cases[] = {
        {Json::array({"en-GB", "fr"}), {}, "en"},
        {Json::array({"zh-Hans-CN"}), {}, "zh-Hans"},
        {Json::array({"pt-PT", "en"}), {}, ""}, // only the first entry counts
        {Json::array({"pt-BR"}), {}, "pt-BR"},
        {Json::array({"EN"}), {}, ""}, // case-sensitive
        {Json::array(), {"de-DE"}, ""},
        {Json::array({3}), {}, ""},
        {Json("en"), {}, ""},
        {std::nullopt, {"de-DE", "en"}, "de"},
        {std::nullopt, {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::initialLanguage(c.stored, c.system), c.expected)
            << (c.stored ? c.stored->dump() : "none");
}

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override { uiApp(); }

    // Fields such as screen and tables are read when the window calls the lambdas, so set them
    // before open(). installFails matters only at the click on the install button and can change
    // while the window is open.
    std::unique_ptr<SettingsWindow> open() {
        SettingsWindow::Services s{settings};
        s.installCli = [this]() -> std::string {
            if (installFails) throw VelmoError("Permission denied.");
            return "Installed at /x/bin/velmo. Add /x/bin to your PATH to use it as `velmo`.";
        };
        // Answers at once, without a dialog: a request for a folder gets a fixed path, and a
        // request for a file gets nothing, as when the user cancels.
        s.choose = [this](bool folders, ui::Chosen chosen) {
            chosen(folders ? std::optional<std::filesystem::path>("/home/me/Exports")
                           : std::nullopt);
        };
        s.screenAccess = [this] { return screen; };
        s.registerLinkHandler = [this] { ++linkHandlers; };
        s.library = dir / "Videos" / "Velmo";
        s.looksFolder = dir.path();
        s.systemLanguages = {"en-US"};
        s.hasStringTable = [this](const std::string& code) { return tables.count(code) > 0; };
        auto w = std::make_unique<SettingsWindow>(std::move(s));
        w->show();
        // The screen's state is asked off the main thread.
        EXPECT_TRUE(waitFor([&] { return !w->screenState()->text().isEmpty(); }));
        QCoreApplication::processEvents();
        return w;
    }

    // Finds a control by its text or its accessible name. The second is needed for buttons whose
    // text is their current value: the "Folder" button may read "Weekly". A combo box has no
    // text() to call, so the if constexpr keeps that branch from being compiled for it. A miss is
    // reported but does not end the test, so callers that go on to use the pointer should assert
    // it first.
    template <class T> static T* named(QWidget& w, const QString& text) {
        for (auto* c : w.findChildren<T*>())
            if constexpr (std::is_same_v<T, QComboBox>) {
                if (c->accessibleName() == text) return c;
            } else if (c->text() == text || c->accessibleName() == text) {
                return c;
            }
        ADD_FAILURE() << "no control " << text.toStdString();
        return nullptr;
    }

    TempDir dir;
    // Declared after the folder that holds its file, so the folder exists first and is removed
    // last.
    Settings settings{dir / "settings.json"};
    bool installFails = false;
    int linkHandlers = 0;
    SetupReport::Access screen = SetupReport::Access::allowed;
    std::set<std::string> tables{"en", "ja", "de"}; // the languages with a string table
};

TEST_F(SettingsWindowTest, OpeningWritesNothingAndLanguageChangesShowRestart) {
    auto w = open();
    // The file appears with the first stored value, so its absence shows that building and showing
    // the window stored nothing.
    EXPECT_FALSE(std::filesystem::exists(settings.file()));
    widgetShot(*w, "settings-light");
    EXPECT_EQ(w->language(), "en"); // from the system list
    EXPECT_FALSE(w->restartButton()->isVisibleTo(w.get()));

    auto* picker = w->findChild<QComboBox*>(); // the first picker is the language
    ASSERT_TRUE(picker);
    // Qt sends activated only when the user picks an entry, not when code sets the index, so the
    // signal is emitted by hand after the change.
    auto pick = [&](const QString& code) {
        int index = picker->findData(code);
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    };
    pick("ja");
    EXPECT_EQ(settings.get(ui::kLanguagesKey), Json::array({"ja"}));
    EXPECT_TRUE(w->restartButton()->isVisibleTo(w.get()));
    // The empty code stands for the computer's own language: picking it removes the key instead of
    // storing an empty list, and the change still needs a restart.
    pick("");
    EXPECT_FALSE(settings.get(ui::kLanguagesKey));
    EXPECT_TRUE(w->restartButton()->isVisibleTo(w.get()));
}

TEST_F(SettingsWindowTest, ThePickerOffersOnlyLanguagesWithATableAndNoneWithEnglishAlone) {
    auto offered = [](QComboBox& picker) {
        std::vector<std::string> codes;
        for (int i = 0; i < picker.count(); ++i)
            codes.push_back(picker.itemData(i).toString().toStdString());
        return codes;
    };
    {
        auto w = open();
        auto* picker = named<QComboBox>(*w, "Language");
        ASSERT_TRUE(picker);
        // The set of tables iterates as de, en, ja, so this also checks that English is placed
        // first, right after the entry for the computer's language.
        EXPECT_EQ(offered(*picker), (std::vector<std::string>{"", "en", "de", "ja"}));
        EXPECT_EQ(picker->itemText(0), "Same as this computer");
        EXPECT_TRUE(picker->isVisibleTo(w.get()));
    }
    // Changed after the first window is gone; the next open() builds its picker from the shorter
    // list.
    tables = {"en"};
    auto w = open();
    auto* picker = named<QComboBox>(*w, "Language");
    ASSERT_TRUE(picker);
    EXPECT_FALSE(picker->isVisibleTo(w.get()));
    EXPECT_FALSE(picker->parentWidget()->isVisibleTo(w.get())) << "the whole section goes";
    widgetShot(*w, "settings-english-only");
}

// Settings whose file can't be written: the links switch acts at once, and one alert says it
// wasn't saved.
void expectTheSwitchActsAndSaysItWasNotSaved(Settings& unsaved, const std::filesystem::path& dir) {
    // Built without open(), because the window must work on the caller's settings and not on the
    // fixture's.
    SettingsWindow::Services s{unsaved};
    s.library = dir / "Videos" / "Velmo";
    s.looksFolder = dir;
    s.systemLanguages = {"en-US"};
    SettingsWindow w(std::move(s));
    w.show();
    QCoreApplication::processEvents();
    // Counts visible message boxes with the not-saved title. The comparison adds 1 or 0, so other
    // boxes don't disturb the count.
    auto alerts = [] {
        int n = 0;
        for (auto* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                n += box->text() == ui::kSettingNotSavedTitle;
        return n;
    };
    QCheckBox* links = nullptr;
    for (auto* box : w.findChildren<QCheckBox*>())
        if (box->text() == "Let velmo:// links control recording") links = box;
    ASSERT_TRUE(links);
    // Both callers set this key to true beforehand. In the blocked case that call threw, yet the
    // value held in memory still ticks the box.
    EXPECT_TRUE(links->isChecked());
    links->click();
    // The fallback is the opposite of the expected value, here and after the second click, so a
    // missing key can't pass for a stored one.
    EXPECT_FALSE(unsaved.getBool("velmo.allowLinks", true)) << "off at once, for this process";
    // The alert comes up through the event loop, not inside the click, so it has to be waited for.
    ASSERT_TRUE(pumpUntil([&] { return alerts() == 1; }));
    widgetShot(w, "settings-not-saved");
    // The first alert is still open at this second failed save. The switch must act again without
    // putting another alert on top.
    links->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(unsaved.getBool("velmo.allowLinks", false));
    EXPECT_EQ(alerts(), 1) << "one alert at a time";
}

// A file in place of the settings folder fails for root too.
TEST_F(SettingsWindowTest, ASwitchThatCantBeSavedActsAtOnceAndSaysSo) {
    // The temporary stream creates an empty file called "blocked". The path below then uses that
    // file as a folder, which fails whatever the permissions are.
    std::ofstream(dir / "blocked");
    Settings unsaved(dir / "blocked" / "settings.json");
    EXPECT_THROW(unsaved.set("velmo.allowLinks", true), VelmoError);
    expectTheSwitchActsAndSaysItWasNotSaved(unsaved, dir.path());
}

// On a full disk the stored file is neither emptied nor cut short, and nothing is left beside it.
TEST_F(SettingsWindowTest, AFullDiskKeepsTheStoredSettingsWhole) {
    const auto config = dir / "config";
    std::filesystem::create_directory(config);
    SmallDisk disk(config, 256 << 10);
    // The rest needs a disk that really runs out of space, so the test is skipped where none can
    // be mounted.
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a tmpfs here (needs root): " << disk.why();
    Settings full(config / "settings.json");
    full.set("velmo.allowLinks", true);
    full.set("velmo.exportFolder", std::string(2000, 'x'));
    // Kept as the whole content, so that a file cut short, emptied or partly rewritten by a failed
    // save differs from it.
    const auto before = readFile(full.file());
    ASSERT_TRUE(disk.fillUntil(0));
    EXPECT_THROW(full.set("velmo.countdownSeconds", 5), VelmoError);
    // The failed save still counts for this process: 5 comes back, not the fallback 3.
    EXPECT_EQ(full.getInt("velmo.countdownSeconds", 3), 5);

    expectTheSwitchActsAndSaysItWasNotSaved(full, dir.path());
    EXPECT_EQ(readFile(full.file()), before);
    // The writers' lock file stays beside the settings; nothing else does.
    EXPECT_EQ(namesIn(config),
              (std::vector<std::string>{".settings.lock", "filler", "settings.json"}));
    // A new Settings object reads the file afresh, so this checks what the next start of the app
    // would find, not the values in memory.
    EXPECT_EQ(Settings(full.file()).getBool("velmo.allowLinks", false), true);
}

TEST_F(SettingsWindowTest, ExportOffHidesButKeepsPresetAndFolder) {
    Automation stored;
    stored.enabled = true;
    stored.exportMovie = true;
    stored.preset = "best";
    stored.folder = "/srv/exports/Weekly";
    stored.look = "A look that was deleted";
    saveAutomation(stored, settings);
    auto w = open();
    auto* exportBox = named<QCheckBox>(*w, "Export a video");
    auto* folder = named<QPushButton>(*w, "Folder");
    ASSERT_TRUE(exportBox && folder);
    // The button shows only the last part of the stored path.
    EXPECT_EQ(folder->text(), "Weekly");
    EXPECT_TRUE(folder->isVisibleTo(w.get()));
    // A stored look that no longer exists shows no choice and stays stored.
    EXPECT_EQ(named<QComboBox>(*w, "Apply a look")->currentIndex(), -1);

    // Unticking the export hides its rows but must clear only its own flag. The preset and folder
    // stay stored, ready for when it is ticked again.
    exportBox->click();
    auto now = savedAutomation(settings);
    EXPECT_FALSE(now.exportMovie);
    EXPECT_EQ(now.preset, "best");
    EXPECT_EQ(now.folder, "/srv/exports/Weekly");
    EXPECT_EQ(now.look, "A look that was deleted");
    EXPECT_FALSE(folder->isVisibleTo(w.get()));

    // Turning the automation off keeps every step and only disables them.
    named<QCheckBox>(*w, "Run these steps automatically")->click();
    now = savedAutomation(settings);
    EXPECT_FALSE(now.enabled);
    EXPECT_EQ(now.preset, "best");
    EXPECT_FALSE(exportBox->isEnabled());
}

// The automation edited by hand while the window is open: a change in the window writes only the
// field it changed over the record in the file, and the window comes to show the hand edit.
TEST_F(SettingsWindowTest, AnAutomationEditedByHandSurvivesAChangeInTheWindow) {
    Automation stored;
    stored.captions = true;
    saveAutomation(stored, settings);
    // Notices changes made to the file by others and passes them on to the window; the wait below
    // depends on it.
    ui::SettingsWatch watch(settings);
    auto w = open();
    auto* enabled = named<QCheckBox>(*w, "Run these steps automatically");
    auto* cleanVoice = named<QCheckBox>(*w, "Clean up the voice");
    ASSERT_TRUE(enabled && cleanVoice);
    ASSERT_FALSE(enabled->isChecked());

    // The edit goes through the file itself and not through the settings object, as an editor
    // outside the app would do it. It touches two fields the window shows as boxes, the script,
    // and a key outside the automation.
    Json file = json::parse(readText(settings.file()));
    file[Automation::kSettingsKey]["script"] = "/home/me/upload.sh";
    file[Automation::kSettingsKey]["cleanVoice"] = true;
    file[Automation::kSettingsKey]["captions"] = false;
    file["velmo.countdownSeconds"] = 10;
    writeFileAtomically(settings.file(), json::encode(file));
    EXPECT_TRUE(waitFor([&] { return cleanVoice->isChecked(); })) << "the window shows the edit";

    // If the window wrote back the whole record it had loaded, captions would return to true and
    // the script would be lost. Only the enabled field may change.
    enabled->click();
    const Json now = json::parse(readText(settings.file()));
    const Json& automation = now.at(Automation::kSettingsKey);
    EXPECT_EQ(automation.at("enabled"), true);
    EXPECT_EQ(automation.at("script"), "/home/me/upload.sh");
    EXPECT_EQ(automation.at("cleanVoice"), true);
    EXPECT_EQ(automation.at("captions"), false);
    EXPECT_EQ(now.at("velmo.countdownSeconds"), 10);
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_EQ(named<QPushButton>(*w, "Run a script")->text(), "upload.sh");

    // Edited again without the watch telling the window: the click still goes on the file's.
    file = now;
    file[Automation::kSettingsKey]["look"] = "Handmade";
    // The temporary stream closes at the end of this statement, so the text is complete on disk
    // before the click. No events run in between, so the window still holds the older record
    // without the look.
    std::ofstream(settings.file()) << json::encode(file);
    // The box was ticked by the hand edit above, so this click turns it off.
    cleanVoice->click();
    const Json last = json::parse(readText(settings.file())).at(Automation::kSettingsKey);
    EXPECT_EQ(last.at("look"), "Handmade");
    EXPECT_EQ(last.at("cleanVoice"), false);
    EXPECT_EQ(last.at("script"), "/home/me/upload.sh");
}

// A box changed by its accessible action or by the program, not by a click, is stored all the
// same; a box that only comes to show what the file holds writes nothing.
TEST_F(SettingsWindowTest, EveryChangeOfABoxIsStoredHoweverItCame) {
    ui::SettingsWatch watch(settings);
    auto w = open();
    // Builds a new Settings object on each call, so the answer comes from the file and a change
    // kept only in memory would fail.
    const auto rules = [&] { return savedAutomation(Settings(settings.file())); };
    const struct {
        QString box;
        std::function<bool()> stored;
    } boxes[] = {
        {"Show time and controls at the top of the screen",
         [&] { return Settings(settings.file()).getBool("velmo.notchBar", true); }},
        {"Let velmo:// links control recording",
         [&] { return Settings(settings.file()).getBool("velmo.allowLinks", false); }},
        {"Run these steps automatically", [&] { return rules().enabled; }},
        {"Clean up the voice", [&] { return rules().cleanVoice; }},
        {"Make captions", [&] { return rules().captions; }},
        {"Export a video", [&] { return rules().exportMovie; }},
    };
    // Two ways of changing a box without a mouse click: the toggle action that assistive tools
    // use, and a plain call from code. Code that listens only for clicks would miss the second.
    const std::function<void(QCheckBox&)> ways[] = {
        [](QCheckBox& box) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&box);
            ASSERT_TRUE(accessible && accessible->actionInterface());
            accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        },
        [](QCheckBox& box) { box.setChecked(!box.isChecked()); },
    };
    for (const auto& [name, stored] : boxes) {
        SCOPED_TRACE(name.toStdString());
        auto* box = named<QCheckBox>(*w, name);
        ASSERT_TRUE(box);
        // The steps take changes while they run, as a user sees them.
        if (!box->isEnabled()) named<QCheckBox>(*w, "Run these steps automatically")->click();
        ASSERT_TRUE(box->isEnabled());
        // Each box is flipped twice and so ends as it began. The box that runs the steps is
        // therefore off again when the loop reaches the first step, which is why the loop turns it
        // on before going further.
        for (const auto& change : ways) {
            const bool on = !box->isChecked();
            change(*box);
            ASSERT_EQ(box->isChecked(), on);
            EXPECT_EQ(stored(), on);
        }
    }
    // Of the two flips of the links box exactly one turns it on, and only that one asks for the
    // link handler.
    EXPECT_EQ(linkHandlers, 1) << "asked for once, when the links were let in";

    Json file = json::parse(readText(settings.file()));
    file[Automation::kSettingsKey]["cleanVoice"] = true;
    file["velmo.allowLinks"] = true;
    writeFileAtomically(settings.file(), json::encode(file));
    // Read after the edit is in place, so any later write by the window would move the time on.
    const auto handWritten = std::filesystem::last_write_time(settings.file());
    auto* cleanVoice = named<QCheckBox>(*w, "Clean up the voice");
    auto* links = named<QCheckBox>(*w, "Let velmo:// links control recording");
    ASSERT_TRUE(cleanVoice && links);
    EXPECT_TRUE(waitFor([&] { return cleanVoice->isChecked() && links->isChecked(); }));
    // Gives a write queued by the refreshed boxes its chance to happen before the file is
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(std::filesystem::last_write_time(settings.file()), handWritten);
    EXPECT_EQ(json::parse(readText(settings.file())), file);
    // The links came on through the file this time, and showing that must not ask for the handler
    // again.
    EXPECT_EQ(linkHandlers, 1);
}

TEST_F(SettingsWindowTest, FolderScriptAndInstallNote) {
    auto w = open();
    auto* folder = named<QPushButton>(*w, "Folder");
    auto* script = named<QPushButton>(*w, "Run a script");
    ASSERT_TRUE(folder && script);
    EXPECT_EQ(folder->text(), "Videos");
    EXPECT_EQ(script->text(), "Choose…");
    // The steps and the export are both turned on first, so that the folder button is in use when
    // it is clicked.
    named<QCheckBox>(*w, "Run these steps automatically")->click();
    named<QCheckBox>(*w, "Export a video")->click();
    // The chooser answers within the click, so the stored folder and the button's text can be
    // checked at once.
    folder->click();
    EXPECT_EQ(savedAutomation(settings).folder, "/home/me/Exports");
    EXPECT_EQ(folder->text(), "Exports");
    script->click(); // cancelled: unchanged
    EXPECT_EQ(savedAutomation(settings).script, "");

    // From here the installer throws, and the window must show the error's message in its note
    // instead of letting the exception out of the click.
    installFails = true;
    named<QPushButton>(*w, "Install Command-Line Tool")->click();
    EXPECT_EQ(w->cliNote()->text(), "Permission denied.");
    QCoreApplication::processEvents(); // the rows the clicks showed are laid out
    widgetShot(*w, "settings-after-install");
}

// Before the desktop's first question on Wayland the screen is neither allowed nor refused.
TEST_F(SettingsWindowTest, TheScreenRowSaysWhatTheChecksFound) {
    const std::pair<SetupReport::Access, QString> cases[] = {
        {SetupReport::Access::allowed, "Allowed"},
        {SetupReport::Access::notAskedYet, "Asked when you record"},
        {SetupReport::Access::notAllowed, "Not allowed"},
    };
    for (const auto& [access, text] : cases) {
        screen = access;
        // A new window is opened for each answer. The temporary window lives until the end of the
        // full expression, so its label is still valid while the text is read.
        EXPECT_EQ(open()->screenState()->text(), text);
    }
}

TEST_F(SettingsWindowTest, ShotsInTheDarkTheme) {
    // Leaves before the theme is changed, so a skipped run has nothing to restore.
    if (!shotsFolder()) GTEST_SKIP() << "VELMO_UI_SHOTS is not set";
    ui::Theme::apply(uiApp(), ui::Appearance::dark);
    Automation stored;
    stored.enabled = true;
    stored.exportMovie = true;
    saveAutomation(stored, settings);
    auto w = open();
    QCoreApplication::processEvents();
    widgetShot(*w, "settings-dark");
    // The theme belongs to the application, which the tests share, so it is set back for those
    // that run after this one.
    ui::Theme::apply(uiApp(), ui::Appearance::light);
}

TEST_F(SettingsWindowTest, StoredValuesOutsideTheChoicesStayUnchanged) {
    settings.set("velmo.countdownSeconds", 7);
    settings.set("velmo.captureFPS", 50);
    const auto before = readText(settings.file());
    auto w = open();
    // Picked by position: the language picker comes first and the countdown second. A new picker
    // placed before it would shift this index.
    auto* countdown = w->findChildren<QComboBox*>().at(1);
    // 7 is not among the choices, so the picker shows none. Falling back to a listed value could
    // store it over the user's own.
    EXPECT_EQ(countdown->currentIndex(), -1);
    EXPECT_EQ(readText(settings.file()), before);
}

} // namespace
} // namespace velmo::test
