#include "app/saved_automation.h"
#include "model/json.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(SavedAutomation, StoresUnderItsKeyAndNeverRewritesAnUnreadableValue) {
    test::TempDir dir;
    const auto file = dir / "settings.json";
    writeFileAtomically(file, R"({"velmo.automation":"{broken"})");
    Settings settings(file);
    EXPECT_EQ(savedAutomation(settings), Automation{});
    EXPECT_EQ(readFile(file), R"({"velmo.automation":"{broken"})");

    Automation a;
    a.look = "Bold";
    a.script = "run.sh";
    saveAutomation(a, settings);
    EXPECT_EQ(savedAutomation(Settings(file)), a);

    // A text that can't be written as JSON removes the key: the next read gives the default.
    a.look = "\xff";
    saveAutomation(a, settings);
    EXPECT_FALSE(Settings(file).get(Automation::kSettingsKey));
}

} // namespace
} // namespace velmo
