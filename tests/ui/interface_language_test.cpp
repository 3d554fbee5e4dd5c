// The interface language at start: which table is chosen, and what installing it changes.

#include "model/json.h"
#include "platform/files/settings.h"
#include "support/temp_dir.h"
#include "ui/kit/i18n.h"
#include "ui/library/settings_choices.h"
#include "ui/shell/interface_language.h"
#include "ui_test_support.h"

#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <gtest/gtest.h>

namespace velmo::test {
namespace {

TEST(InterfaceLanguageTest, TheFirstPreferredLanguageWithATableWins) {
    auto tables = [](const std::string& code) {
        return code == "en" || code == "de" || code == "pt-BR";
    };
    struct Case {
        std::optional<Json> stored;
        std::vector<std::string> system;
        std::string expected;
    } cases[] = {
        {Json::array({"de"}), {"en-US"}, "de"},
        {Json::array({"en"}), {"de-DE"}, "en"},      // the choice beats the system
        {std::nullopt, {"de-AT", "de", "en"}, "de"}, // by prefix
        {std::nullopt, {"fr-FR", "de-DE"}, "de"},    // no French table: the next one
        {std::nullopt, {"pt-PT", "pt"}, "en"},       // pt-PT is not pt-BR
        {std::nullopt, {"pt-BR"}, "pt-BR"},
        {Json::array({"ja"}), {"de-DE"}, "de"}, // a stored language without a table
        {Json::array({3}), {"de-DE"}, "de"},    // an unreadable list counts as none
        {Json("de"), {"en-US"}, "en"},
        {std::nullopt, {"C"}, "en"},
        {std::nullopt, {}, "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::startLanguage(c.stored, c.system, tables), c.expected)
            << (c.stored ? c.stored->dump() : "none") << " / "
            << (c.system.empty() ? "" : c.system.front());
}

// Installs the language stored in a settings file, and leaves English behind.
class InstalledLanguageTest : public ::testing::Test {
protected:
    std::string install(const Json& stored) {
        settings.set(ui::kLanguagesKey, stored);
        return ui::installInterfaceLanguage(settings, uiApp());
    }
    void TearDown() override {
        installStringTable({});
        QLocale::setDefault(localeBefore_);
        for (auto* translator : uiApp().findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    const QLocale localeBefore_;
    TempDir dir;
    Settings settings{dir / "settings.json"};
};

TEST_F(InstalledLanguageTest, TheStoredChoiceInstallsItsTable) {
    EXPECT_EQ(install(Json::array({"de"})), "de");
    EXPECT_EQ(ui::i18n("Settings"), "Einstellungen");
    EXPECT_EQ(ui::i18n("A text no table has"), "A text no table has");
    TearDown();
    EXPECT_EQ(install(Json::array({"en"})), "en");
    EXPECT_EQ(ui::i18n("Settings"), "Settings");
}

TEST_F(InstalledLanguageTest, QtsOwnTextsFollowWhereTheirTranslationsAreInstalled) {
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm"))
        GTEST_SKIP() << "Qt's own translations need qt6-translations-l10n";
    install(Json::array({"de"}));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");
}

} // namespace
} // namespace velmo::test
