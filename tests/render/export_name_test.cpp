/*
 * Checks how a display name becomes a file name and how a finished file is put in a folder without
 * touching what is there. Cleaning is tried as plain text in, text out. Placement runs against a
 * fresh temporary folder, first step by step and then from many threads at once, with the text
 * inside each file telling which file ended up where.
 */
#include "render/composition/export_name.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace velmo {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
}
std::string read(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ExportName, CleansTheDisplayName) {
    struct Case {
        std::string name, base;
    };
    // Removal comes in steps: control characters go first, then the leading run of dots and
    // hyphens in whatever mix, so "--.-x-" gives "x-" and keeps its last hyphen. A name with
    // nothing left becomes "Untitled".
    for (const Case& c : std::vector<Case>{
             {"Demo: part 1/2", "Demo. part 1-2"},
             {"a\nb\tc\x7f"
              "d",
              "abcd"},
             {"caf\xc3\xa9 \xc2\x85x", "caf\xc3\xa9 x"}, // é kept, NEL (a C1 control) removed
             {"\x01\x02", "Untitled"},
             {"", "Untitled"},
             {".", "Untitled"},
             {"..", "Untitled"},
             {".hidden", "hidden"},
             {"\x01...hidden.", "hidden."},
             {"-rf", "rf"},
             {"--.-x-", "x-"},
             {"Demo \u202Egpj.mp4", "Demo gpj.mp4"}, // no right-to-left override
             {"\u2066a\u2069\u200Fb\u061C\u2028c", "abc"},
             // A date's narrow no-break space before "PM" breaks scripts: a plain space.
             {"Dec 13, 2026 at 3:48\u202FPM", "Dec 13, 2026 at 3.48 PM"},
             {"a\u00A0b\u2007c", "a b c"},
             {"\U0001F469\u200D\U0001F4BB", "\U0001F469\u200D\U0001F4BB"}})
        EXPECT_EQ(exportBaseName(c.name), c.base) << c.name;

    std::string long_;
    // Each é takes two bytes in UTF-8, so a cut after an odd number of bytes would split one.
    for (int i = 0; i < 200; ++i)
        long_ += "\xc3\xa9"; // 400 bytes of é
    const std::string base = exportBaseName(long_);
    // The ten bytes of " 99999.mp4" must still fit in a 255-byte file name, which leaves the base
    // at most 245.
    EXPECT_LE(base.size() + std::string(" 99999.mp4").size(), 255u);
    EXPECT_EQ(base.size() % 2, 0u); // never cut inside a character
}

TEST(ExportName, NeverReplacesAndNumbersUpward) {
    test::TempDir dir;
    write(dir / "Demo.mp4", "old");
    write(dir / "Demo 2.mp4", "old2");
    // The first copy has no number and the next one is 2, so with both taken the free name is 3.
    EXPECT_EQ(freeName(dir.path(), "Demo", ".mp4"), dir / "Demo 3.mp4");
    write(dir / "new", "new");
    EXPECT_EQ(placeUnderFreeName(dir / "new", dir.path(), "Demo", ".mp4"), dir / "Demo 3.mp4");
    EXPECT_EQ(read(dir / "Demo.mp4"), "old");
    EXPECT_EQ(read(dir / "Demo 2.mp4"), "old2");
    EXPECT_EQ(read(dir / "Demo 3.mp4"), "new");
    // The file is moved, not copied: its old name must be gone.
    EXPECT_FALSE(fs::exists(dir / "new"));
}

// Forty files race for the same name. A placement that looked for a free name and then moved the
// file in a separate replacing step could overwrite another thread's file, and one content would
// be lost.
TEST(ExportName, RacingPlacementsAllKeepTheirFiles) {
    test::TempDir dir;
    constexpr int kCount = 40;
    for (int i = 0; i < kCount; ++i)
        write(dir / ("t" + std::to_string(i)), std::to_string(i));
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while the threads run.
    for (int i = 0; i < kCount; ++i)
        threads.emplace_back([&, i] {
            placeUnderFreeName(dir / ("t" + std::to_string(i)), dir.path(), "Take", ".mp4");
        });
    for (auto& t : threads)
        t.join();
    std::set<std::string> contents;
    for (const auto& e : fs::directory_iterator(dir.path()))
        contents.insert(read(e.path()));
    // The contents are distinct numbers, so an overwritten file makes the set smaller than 40.
    // Files that were never moved would still be counted, which is why the names are checked
    // below.
    EXPECT_EQ(contents.size(), std::size_t(kCount));
    EXPECT_TRUE(fs::exists(dir / "Take.mp4"));
    // Forty files without a gap in the numbers are "Take", then "Take 2" up to "Take 40".
    EXPECT_TRUE(fs::exists(dir / ("Take " + std::to_string(kCount) + ".mp4")));
}

} // namespace
} // namespace velmo
