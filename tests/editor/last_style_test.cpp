#include "editor/last_style.h"
#include "model/json.h"
#include "support/temp_dir.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace velmo::test {
namespace {

TEST(LastStyle, IsWrittenOnlyWhenItChanged) {
    TempDir dir;
    Settings settings(dir / "settings.json");
    settings.set("velmo.other", 1);
    Style style;
    style.radius = 5;
    storeLastStyle(settings, style);
    ASSERT_EQ(lastStyle(settings), style);

    // The same look again leaves the file alone; the rename of a rewrite would give a new inode.
    struct stat before {};
    ASSERT_EQ(::stat((dir / "settings.json").c_str(), &before), 0);
    storeLastStyle(settings, style);
    Settings reread(dir / "settings.json");
    storeLastStyle(reread, style);
    struct stat after {};
    ASSERT_EQ(::stat((dir / "settings.json").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    style.radius = 6;
    storeLastStyle(reread, style);
    EXPECT_EQ(lastStyle(Settings(dir / "settings.json")), style);

    // A look that can't be written removes the key instead of keeping a stale one.
    style.padding = NAN;
    storeLastStyle(reread, style);
    EXPECT_FALSE(lastStyle(reread));
    EXPECT_EQ(reread.getInt("velmo.other", 0), 1);
}

TEST(LastStyle, CarriesOverOnlyTheChangedFields) {
    // The logo goes in as the styles are made: assigning it afterwards trips a false
    // maybe-uninitialized warning in GCC 12.
    Style last{.logo = LogoStyle{"/logo.png", CamStyle::Corner::tl, 0.1, 1}};
    last.padding = 40;
    last.cam.show = true;
    last.cam.size = 0.3;
    Style before{.logo = last.logo}; // what an imported take starts with
    before.padding = 0;
    before.cam.show = false;

    struct Case {
        const char* name;
        std::function<void(Style&)> change;   // in the editor
        std::function<void(Style&)> expected; // made of `last`
    };
    for (const Case& c : std::vector<Case>{
             {"nothing", [](Style&) {}, [](Style&) {}},
             {"a field", [](Style& s) { s.radius = 3; }, [](Style& s) { s.radius = 3; }},
             {"a field of a group", [](Style& s) { s.cam.size = 0.5; },
              [](Style& s) { s.cam.size = 0.5; }},
             {"a colour, whole", [](Style& s) { s.color.r = 1; },
              [&](Style& s) { s.color = before.color, s.color.r = 1; }},
             {"the logo taken away", [](Style& s) { s.logo.reset(); },
              [](Style& s) { s.logo.reset(); }},
         }) {
        Style after = before;
        c.change(after);
        Style expected = last;
        c.expected(expected);
        EXPECT_EQ(carriedStyle(last, before, after).toJson(), expected.toJson()) << c.name;
    }
}

} // namespace
} // namespace velmo::test
