// The German interface, installed as at start from the stored choice, shows in German the texts
// that are built from parts or come from elsewhere: dates, numbers, names from tables, texts a
// new item starts with, music moods, the installer's sentences, the picture-size sentence and
// Qt's own dialog texts.

#include "app/cli.h"
#include "inspector_fixture.h"
#include "model/date_text.h"
#include "model/item_placement.h"
#include "model/json.h"
#include "platform/media/picture_limit.h"
#include "ui/inspector/swatch.h"
#include "ui/kit/i18n.h"
#include "ui/library/settings_choices.h"
#include "ui/library/take_texts.h"
#include "ui/shell/interface_language.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QToolButton>
#include <QTranslator>
#include <fstream>

namespace velmo::test {
namespace {

// Runs a table of texts through the German interface and matches each against a pattern. SetUp
// stores "de" and installs the language from the settings; the test then calls each row's function
// from top to bottom, on one inspector panel and one set of temporary folders. Panel rows pick
// their tab before they search it, so they don't depend on the tab left by an earlier row. The
// installed language is process-wide state, which TearDown takes out again so that later tests in
// the process don't run in German.
class GermanTextsTest : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        settings.set(ui::kLanguagesKey, Json::array({"de"}));
        // The choice must be stored before this call, which reads it from the settings. If another
        // language comes back, the fatal failure keeps the test body from running, while TearDown
        // still cleans up.
        ASSERT_EQ(ui::installInterfaceLanguage(settings, uiApp()), "de");
    }
    void TearDown() override {
        InspectorTest::TearDown();
        installStringTable({});
        setDateLocale({});
        QLocale::setDefault(localeBefore_);
        // findChildren returns its own list, so deleting children of the application inside the
        // loop is fine. It catches the translators parented to the application, whoever installed
        // them.
        for (auto* translator : uiApp().findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    // Initialised when the fixture is constructed, which is before SetUp changes the language, so
    // it holds the default locale to go back to.
    const QLocale localeBefore_;

    // The text of a Qt file dialog's part, without its mnemonic.
    static QString fileDialogText(const char* part, QFileDialog::AcceptMode mode,
                                  QDialogButtonBox::StandardButton button = {}) {
        QFileDialog dialog;
        // The dialog is never shown; its texts are read from child widgets, which exist only in
        // Qt's own dialog and not in a native one.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(mode);
        QString text;
        // The part is looked up by object name, once as a label and once as a button box. If
        // neither is found, or the box lacks the button, the text stays empty and the row's
        // pattern fails.
        if (auto* label = dialog.findChild<QLabel*>(part)) text = label->text();
        if (auto* box = dialog.findChild<QDialogButtonBox*>(part))
            if (auto* b = box->button(button)) text = b->text();
        return text.remove('&');
    }
};

TEST_F(GermanTextsTest, TextsBuiltFromPartsOrFromElsewhereAreGerman) {
    show();
    TempDir home;
    const auto shared = home / "shared";
    std::filesystem::create_directories(shared);
    const auto missing = home / "missing"; // not writable, even for root
    const auto taken = home / "taken";     // holds another program's velmo
    std::filesystem::create_directories(taken);
    std::ofstream(taken / "velmo") << "#!/bin/sh\necho mine\n";

    // The functions run only in the loop below, not while the table is built. They capture the
    // folders by reference, so those must be declared before the table and outlive it.
    struct Row {
        std::string what;
        std::function<QString()> shown;
        QString expected; // a pattern
    };
    // Number rows show both the unit and the separator: 12'600'000 bytes must read "12,6 MB", so a
    // megabyte counts as a million bytes and the decimal mark is a comma.
    const Row rows[] = {
        {"the title card suggested for an untitled take: its date",
         [&] {
             // The click adds the card and the event pass lets the panel catch up before the
             // search. Several text boxes can exist, so the right one is the box that is visible
             // within the panel and has the German placeholder.
             panel->setTab(ui::textTab);
             find<QPushButton>("Titelkarte hinzufügen")->click();
             QCoreApplication::processEvents();
             for (auto* box : panel->findChildren<QPlainTextEdit*>())
                 if (box->isVisibleTo(panel) && box->placeholderText() == "Titel")
                     return box->toPlainText();
             return QString();
         },
         R"(\d\d\.\d\d\.\d{4}, \d\d:\d\d)"},
        {"a take's date",
         [] {
             // This is midnight UTC, which local time can move to another day: at UTC-5 it is
             // 19:00 on the 15th. The pattern therefore leaves the day and the time loose and
             // fixes only month, year and layout.
             return QString::fromStdString(
                 dateTimeText(std::chrono::sys_days{std::chrono::December / 16 / 2026}));
         },
         R"(1[567]\.12\.2026, \d\d:\d\d)"},
        {"a size, in the interface language's number format",
         [] { return ui::byteCountText(12'600'000); }, "12,6 MB"},
        {"a slider's seconds", [] { return ui::numberText("%.1f s", 1.5); }, "1,5 s"},
        {"a background's name on its swatch",
         [&] {
             panel->setTab(ui::lookTab);
             QCoreApplication::processEvents();
             QStringList names;
             // Accessible name and tooltip are joined with a slash so that one comparison covers
             // both.
             for (auto* swatch : panel->findChildren<ui::Swatch*>())
                 names << swatch->accessibleName() + "/" + swatch->toolTip();
             // Gives the first match, or else all the names joined, so that a failure message
             // shows what the swatches were really called.
             return names.filter("Blaue Stunde/Blaue Stunde").value(0, names.join(", "));
         },
         "Blaue Stunde/Blaue Stunde"},
        {"the text a new note starts with",
         [] {
             return QString::fromStdString(newAnnotation(AnnotationKind::text, {0.5, 0.5}).text);
         },
         "Ihre Notiz"},
        {"the built-in tracks' moods",
         [&] {
             panel->setTab(ui::mediaTab);
             // A missing button gives an empty text and a failed row instead of a null
             // dereference. Only the first track of the menu is compared.
             auto* library = find<QToolButton>("Musikbibliothek");
             return library ? library->menu()->actions().front()->text() : QString();
         },
         "Drift · Ruhig"},
        {"the installed command-line tool in the shared folder",
         [&] { return QString::fromStdString(CLI::install("/opt/velmo", home.path(), shared)); },
         R"(Installiert\. Probieren Sie `velmo help` in einem Terminal aus\.)"},
        {"the installed command-line tool in the home folder",
         [&] { return QString::fromStdString(CLI::install("/opt/velmo", home.path(), missing)); },
         "Installiert unter .*/\\.local/bin/velmo\\. Fügen Sie .*/\\.local/bin zu Ihrem PATH "
         "hinzu, um es als `velmo` zu verwenden\\."},
        {"an install that leaves another program's tool alone",
         [&] {
             // The expected text is that of the exception. If install throws nothing, the empty
             // string after the handler fails the row.
             try {
                 CLI::install("/opt/velmo", home.path(), taken);
             } catch (const VelmoError& e) {
                 return QString::fromStdString(e.message());
             }
             return QString();
         },
         "„.*/taken/velmo“ ist ein anderes Programm, nicht das Befehlszeilenwerkzeug von Brisora "
         "Recorder, und wurde daher belassen, wie es ist\\."},
        {"a picture too large to work with",
         [] {
             try {
                 // Both limits are exceeded: 20000 × 10000 is 200 million pixels against 40
                 // million, and 20000 is over 16384 for one side. The message must name only the
                 // file, not its folder.
                 requireDecodableSize(20000, 10000, "/videos/huge.mov");
             } catch (const VelmoError& e) {
                 return QString::fromStdString(e.message());
             }
             return QString();
         },
         "„huge\\.mov“ ist 20000 × 10000 Pixel groß, größer als Brisora Recorder verarbeiten "
         "kann \\(bis zu 40 Millionen Pixel und 16384 pro Seite\\)\\."},
        {"Qt's file dialog: Look in",
         [] { return fileDialogText("lookInLabel", QFileDialog::AcceptOpen); }, "Suchen in:"},
        {"Qt's file dialog: File name",
         [] { return fileDialogText("fileNameLabel", QFileDialog::AcceptSave); }, "Dateiname:"},
        {"Qt's file dialog: Save",
         [] {
             // The accept mode matters here: the box offers Save only in AcceptSave, and in
             // AcceptOpen it has an Open button instead.
             return fileDialogText("buttonBox", QFileDialog::AcceptSave, QDialogButtonBox::Save);
         },
         "Speichern"},
        {"Qt's file dialog: Cancel",
         [] {
             return fileDialogText("buttonBox", QFileDialog::AcceptSave, QDialogButtonBox::Cancel);
         },
         "Abbrechen"},
    };
    for (const Row& row : rows) {
        // Called once and kept, because some functions have effects, such as adding a card or
        // installing the tool, and the text is needed again for the failure message.
        const QString shown = row.shown();
        // Anchoring makes the pattern cover the whole text, so "12,6 MB" with anything before or
        // after it fails. EXPECT lets the remaining rows run after a failure.
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(row.expected))
                        .match(shown)
                        .hasMatch())
            << row.what << ": \"" << shown.toStdString() << "\"";
    }
}

} // namespace
} // namespace velmo::test
