#include "model/string_table.h"
#include "model/velmo_error.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

// Installs a table for one test and leaves English behind.
struct TableForTest {
    explicit TableForTest(StringTable table) { installStringTable(std::move(table)); }
    ~TableForTest() { installStringTable({}); }
};

TEST(StringTableTest, PlaceholdersAreFilledInOnePassInTheTranslationsOrder) {
    struct Case {
        const char* format;
        std::initializer_list<std::string_view> args;
        const char* expected;
    } cases[] = {
        {"%1 of %2", {"a", "b"}, "a of b"},
        {"%2 von %1", {"a", "b"}, "b von a"},
        {"%1 and %1", {"x"}, "x and x"},
        {"%1!", {"%2"}, "%2!"},        // an argument is never filled in again
        {"%3 left", {"a"}, "%3 left"}, // a marker without argument stays
        {"100% and %0", {"a"}, "100% and %0"},
        {"ends in %", {"a"}, "ends in %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fillPlaceholders(c.format, c.args), c.expected) << c.format;
}

TEST(StringTableTest, LookupsFollowTheInstalledTableAndFallBackToEnglish) {
    EXPECT_EQ(localized("Export"), "Export");
    {
        TableForTest german({{"Export", "Exportieren"},
                             {"Saved %1 of %2.", "%2: %1 gesichert."},
                             {"Couldn't find that display.", "Dieser Bildschirm fehlt."}});
        EXPECT_EQ(localized("Export"), "Exportieren");
        EXPECT_EQ(localized("Import"), "Import"); // no entry: English
        EXPECT_EQ(localized("Saved %1 of %2.", {"3", "5"}), "5: 3 gesichert.");
        // Failures meant for the user are held in the interface language, names filled in after.
        EXPECT_EQ(VelmoError("Couldn't find that display.").message(), "Dieser Bildschirm fehlt.");
        EXPECT_EQ(VelmoError("Saved %1 of %2.", {"a%1", "b"}).message(), "b: a%1 gesichert.");
        EXPECT_EQ(FileError("Saved %1 of %2.", {"x", "y"}, 28).code(), 28);
    }
    EXPECT_EQ(localized("Export"), "Export");
    EXPECT_EQ(VelmoError("Saved %1 of %2.", {"3", "5"}).message(), "Saved 3 of 5.");
}

} // namespace
} // namespace velmo
