// The inspector's pure parts: the flow layout's numbers, the tab for each selection, bindings
// that follow their item by id, the save rule of looks, and reading the desktop picture.

#include "model/velmo_error.h"
#include "platform/desktop/desktop_picture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "ui/inspector/edit_bindings.h"
#include "ui/inspector/flow_layout.h"
#include "ui/inspector/inspector_tabs.h"
#include "ui/inspector/saved_looks.h"
#include "ui_test_support.h"

#include <QImageReader>
#include <QLabel>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>

namespace velmo::test {
namespace {

using ui::flowArrange;

TEST(FlowArrange, PlacesItemsInLinesThatWrapAtTheWidth) {
    const std::vector<QSizeF> three(3, QSizeF(40, 20));
    struct Case {
        const char* what;
        double width;
        std::vector<QSizeF> items;
        double spacing, lineSpacing;
        std::vector<QPointF> points;
        QSizeF size;
    };
    const double open = std::numeric_limits<double>::infinity();
    // In "third item wraps", 40 + 3 + 40 = 83 fits in 86 while 83 + 3 + 40 = 126 does not, so the
    // third item starts at 20 + 5 = 25 and the size is 83 by 45. At width 126 the same three fit,
    // because the limit is inclusive. With width 0 the lines start at 0, 5 + 5 = 10 and 10 + 7 + 5
    // = 22.
    const Case cases[] = {
        {"no items", 100, {}, 3, 5, {}, {0, 0}},
        {"one item", 100, {{30, 12}}, 3, 5, {{0, 0}}, {30, 12}},
        {"third item wraps", 86, three, 3, 5, {{0, 0}, {43, 0}, {0, 25}}, {83, 45}},
        {"an item ending at the width stays",
         126,
         three,
         3,
         5,
         {{0, 0}, {43, 0}, {86, 0}},
         {126, 20}},
        {"width 0: a line each",
         0,
         {{10, 5}, {30, 7}, {20, 9}},
         3,
         5,
         {{0, 0}, {0, 10}, {0, 22}},
         {30, 31}},
        {"an open width is one line", open, three, 6, 6, {{0, 0}, {46, 0}, {92, 0}}, {132, 20}},
        {"a wide first item sticks out",
         50,
         {{80, 10}, {10, 10}},
         3,
         5,
         {{0, 0}, {0, 15}},
         {80, 25}},
        {"zero widths never wrap", 0, {{0, 10}, {0, 12}}, 0, 5, {{0, 0}, {0, 0}}, {0, 12}},
        {"a line is as tall as its tallest item",
         100,
         {{40, 10}, {40, 30}, {40, 10}},
         3,
         5,
         {{0, 0}, {43, 0}, {0, 35}},
         {83, 45}},
    };
    for (const Case& c : cases) {
        auto out = flowArrange(c.width, c.items, c.spacing, c.lineSpacing);
        EXPECT_EQ(out.points, c.points) << c.what;
        EXPECT_EQ(out.size, c.size) << c.what;
    }
}

TEST(FlowLayout, PlacesItemsFromTheBoundsCornerAtTheirIdealSize) {
    uiApp();
    QWidget host;
    auto* flow = new ui::FlowLayout(6, 6, &host);
    std::vector<QLabel*> labels;
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(&host);
        l->setFixedSize(40, 20);
        flow->addWidget(l);
        labels.push_back(l);
    }
    // At 86 the first two labels fit exactly, 40 + 6 + 40, and the third goes to a second line.
    EXPECT_EQ(flow->heightForWidth(86), 46) << "two lines: 20 + 6 + 20";
    // The corner (10, 7) is added to each place: the second label sits at 10 + 40 + 6 = 56, and
    // the third, on the next line, at 7 + 20 + 6 = 33.
    flow->setGeometry(QRect(10, 7, 92, 100));
    EXPECT_EQ(labels[0]->geometry(), QRect(10, 7, 40, 20));
    EXPECT_EQ(labels[1]->geometry(), QRect(56, 7, 40, 20));
    EXPECT_EQ(labels[2]->geometry(), QRect(10, 33, 40, 20));
    labels[1]->hide();
    // With the second label out, the third moves up to the first line, at 40 + 6 = 46.
    flow->setGeometry(QRect(0, 0, 92, 100));
    EXPECT_EQ(labels[2]->pos(), QPoint(46, 0)) << "a hidden item takes no place";
}

TEST(InspectorTabs, SelectionDecidesTheTab) {
    using L = TimelineLane;
    // The tab indexes are written out as numbers, so a change in the order of the tabs shows up
    // here.
    const std::pair<L, int> table[] = {{L::zoom, 1},    {L::cut, 1},    {L::speed, 1},
                                       {L::freeze, 1},  {L::mask, 2},   {L::annotation, 2},
                                       {L::caption, 3}, {L::screen, 3}, {L::scene, 4},
                                       {L::sound, 4},   {L::section, 0}};
    for (auto [lane, tab] : table)
        EXPECT_EQ(ui::tabFor(EditorSelection{lane, Uuid::random()}), tab) << static_cast<int>(lane);
    EXPECT_EQ(ui::tabFor(std::nullopt), std::nullopt) << "clearing keeps the tab";
    // An index outside the tabs, on either side, falls back to the media tab; one in range is
    // kept.
    EXPECT_EQ(ui::shownTab(7), ui::mediaTab);
    EXPECT_EQ(ui::shownTab(-1), ui::mediaTab);
    EXPECT_EQ(ui::shownTab(3), ui::textTab);
}

struct Item {
    Uuid id = Uuid::random();
    double value = 0;
};

TEST(IdentifiedElementBinding, FollowsItsItemThroughInsertsSortsAndDeletion) {
    std::vector<Item> list{{Uuid::random(), 1}, {Uuid::random(), 2}, {Uuid::random(), 3}};
    int writes = 0;
    // Reading hands out a copy of the list, and writing puts a whole new list in place. `writes`
    // counts, so that a needless write is noticed.
    ui::Binding<std::vector<Item>> items{[&] { return list; },
                                         [&](const std::vector<Item>& next) {
                                             list = next;
                                             ++writes;
                                         }};
    // The binding is made for the item with value 2 and remembers it as it is now. The accessor
    // returns a reference, so one function serves both reading and writing.
    auto b = ui::identifiedElementBinding<Item, double>(items, list[1],
                                                        [](Item& i) -> double& { return i.value; });
    // The values now read 9, 1, 2, 3, and after the reversal 3, 2, 1, 9.
    list.insert(list.begin(), Item{Uuid::random(), 9});
    std::reverse(list.begin(), list.end());
    EXPECT_EQ(b.get(), 2);
    b.set(5);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(list[1].value, 5) << "the same item, wherever it moved";

    // The bound item held 5 when it went, yet the binding falls back to the 2 it was made with.
    list.erase(list.begin() + 1);
    EXPECT_EQ(b.get(), 2) << "a removed item reads as it was when the binding was made";
    const auto before = list.size();
    // A write must not bring the removed item back, so the list is not written at all.
    b.set(8);
    EXPECT_EQ(writes, 1) << "and writing to it changes nothing";
    EXPECT_EQ(list.size(), before);
}

TEST(SavedLooks, SaveRuleTrimsReplacesByExactNameAndGoesLast) {
    TempDir dir;
    // The `app` folder isn't there yet; the first save has to make it.
    ui::SavedLooks looks{Looks(dir / "app")};
    EXPECT_TRUE(looks.list().empty()) << "no looks.json: no looks";
    Style a, b;
    b.padding = 0.15;
    // save() returns an error text when the write fails, so a false result means success here and
    // below.
    EXPECT_FALSE(looks.save("Demo", a));
    EXPECT_FALSE(looks.save("demo", a));
    // Replaces the first "Demo" and puts it at the end, behind "demo", which is a name of its own
    // because case counts.
    EXPECT_FALSE(looks.save("Demo", b));
    // Nothing is left of this name after trimming. That is no error, but no look is added.
    EXPECT_FALSE(looks.save(" \t ", b));
    EXPECT_FALSE(looks.save("  Intro\t", a));
    std::vector<std::string> names;
    for (const Look& l : looks.list())
        names.push_back(l.name);
    EXPECT_EQ(names, (std::vector<std::string>{"demo", "Demo", "Intro"}));
    EXPECT_EQ(looks.list()[1].style.padding, 0.15) << "the later save replaces the earlier";
    EXPECT_EQ(ui::SavedLooks::trimmedName(" a\nb "), "a\nb") << "line breaks stay";

    // A second object reads the file again, so the check does not rest on the first one's list.
    ui::SavedLooks again{Looks(dir / "app")};
    EXPECT_EQ(again.list().size(), 3u) << "written to looks.json";
    EXPECT_FALSE(again.remove(again.list()[0].id));
    EXPECT_EQ(ui::SavedLooks{Looks(dir / "app")}.list().size(), 2u);
}

TEST(SavedLooks, ADamagedFileGivesNoLooksAndIsKeptAsideOnTheNextSave) {
    TempDir dir;
    std::filesystem::create_directories(dir / "app");
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // looks are read.
    std::ofstream(dir / "app" / "looks.json") << "{ not a list";
    ui::SavedLooks looks{Looks(dir / "app")};
    EXPECT_TRUE(looks.list().empty());
    EXPECT_FALSE(looks.save("Demo", Style{}));
    EXPECT_TRUE(std::filesystem::exists(dir / "app" / "looks.damaged.json"));
}

TEST(SavedLooks, AFailedWriteIsReportedAndTheListKeepsTheChange) {
    TempDir dir;
    // A plain file in the folder's place makes the write fail even where permissions would allow
    // it.
    std::ofstream(dir / "app") << "a file where the folder should be";
    ui::SavedLooks looks{Looks(dir / "app")};
    auto error = looks.save("Demo", Style{});
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
    ASSERT_EQ(looks.list().size(), 1u);
    // The removal can't be written either and returns an error, but the list in memory drops the
    // look.
    EXPECT_TRUE(looks.remove(looks.list()[0].id));
    EXPECT_TRUE(looks.list().empty());
}

TEST(DesktopPicture, ReadsPlasmaAndXfconfSettings) {
    // The first Image key must be passed over, as its group has no Wallpaper part. The second
    // group ends its lines with CRLF, which must not end up in the value.
    const std::string plasma = "[Containments][1][General]\nImage=file:///not/this.png\n"
                               "[Containments][1][Wallpaper][org.kde.image][General]\r\n"
                               "Image=file:///home/a/Pictures/sea%20view.jpg\r\n";
    EXPECT_EQ(desktop_picture::fromPlasma(plasma), "file:///home/a/Pictures/sea%20view.jpg");
    EXPECT_EQ(desktop_picture::fromPlasma("[General]\nImage=/x.png\n"), std::nullopt);
    // The entity in the value has to come back as a plain ampersand.
    const std::string xml =
        R"(<channel name="xfce4-desktop"><property name="backdrop" type="empty">)"
        R"(<property name="last-image" type="string" value="/usr/share/a&amp;b.png"/>)";
    EXPECT_EQ(desktop_picture::fromXfconf(xml), "/usr/share/a&b.png");
    EXPECT_EQ(desktop_picture::fromXfconf("<channel/>"), std::nullopt);
    // Percent escapes are decoded in a file URL, so %20 becomes a space; a plain path is passed
    // through as it is.
    EXPECT_EQ(desktop_picture::localPath("file:///home/a/sea%20view.jpg"),
              std::filesystem::path("/home/a/sea view.jpg"));
    EXPECT_EQ(desktop_picture::localPath("/plain/path.png"),
              std::filesystem::path("/plain/path.png"));
    EXPECT_EQ(desktop_picture::localPath("https://example.invalid/x.png"), std::nullopt);
}

// The running desktop's own setting is read, never another desktop's left beside it (GNOME's,
// installed with GNOME's schemas, names a picture under every desktop).
TEST(DesktopPicture, TheRunningDesktopsSettingIsRead) {
    using Names = std::vector<std::string>;
    const Names all{"X-Cinnamon", "MATE", "KDE", "XFCE", "GNOME"};
    // The running value is a colon-separated list compared by whole names, so "ubuntu:GNOME"
    // counts as GNOME and "GNOMEISH" does not. "Cinnamon" is read under "X-Cinnamon". An empty
    // value, or one without a known name, has all five read, in this order.
    const struct {
        const char* running;
        Names read;
    } cases[] = {
        {"GNOME", {"GNOME"}},
        {"ubuntu:GNOME", {"GNOME"}},
        {"KDE", {"KDE"}},
        {"XFCE", {"XFCE"}},
        {"X-Cinnamon", {"X-Cinnamon"}},
        {"Cinnamon", {"X-Cinnamon"}},
        {"MATE", {"MATE"}},
        {"", all},
        {"openbox", all},
        {"GNOMEISH", all},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop_picture::desktopsToRead(c.running), c.read) << c.running;

    uiApp();
    TempDir dir;
    const auto appletsrc = dir / "config" / "plasma-org.kde.plasma.desktop-appletsrc";
    std::filesystem::create_directories(appletsrc.parent_path());
    // The config folder and the memory backend keep the user's own Plasma file and stored GNOME
    // settings out of the test.
    ScopedEnv env({"XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_CURRENT_DESKTOP=KDE",
                   "GSETTINGS_BACKEND=memory"});
    // Turns a throw into its message. A success gives "no error", which matches none of the
    // sentences expected below.
    auto reason = [] {
        try {
            desktopPicture();
        } catch (const VelmoError& e) {
            return e.message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(reason(), "The desktop doesn't name a wallpaper picture.");
    auto plasmaNames = [&](const std::string& picture) {
        std::ofstream(appletsrc) << "[Containments][1][Wallpaper][org.kde.image][General]\nImage="
                                 << picture << "\n";
    };
    plasmaNames("file://" + (dir / "gone.png").string());
    EXPECT_EQ(reason(), "The desktop's wallpaper “" + (dir / "gone.png").string() +
                            "” isn't there, so it can't be used.");
    // The content is no picture: the call checks that the file is there but does not decode it.
    std::ofstream(dir / "sea.png") << "a picture";
    plasmaNames((dir / "sea.png").string());
    EXPECT_EQ(desktopPicture(), dir / "sea.png");

    // Debian's GNOME names a WebP picture, which the image-format plugins read.
    ScopedEnv gnome({"XDG_CURRENT_DESKTOP=GNOME"});
    const std::filesystem::path stock = "/usr/share/backgrounds/gnome/adwaita-l.webp";
    // The checks above have run by now, so the skip leaves out the GNOME part alone.
    if (!std::filesystem::exists(stock)) GTEST_SKIP() << "GNOME's backgrounds are not installed";
    // The memory backend holds no stored value, so the settings answer with the schema's default,
    // here the stock picture.
    EXPECT_EQ(desktopPicture(), stock);
    QImageReader reader(QString::fromStdString(stock.string()));
    EXPECT_FALSE(reader.read().isNull()) << reader.errorString().toStdString();
}

} // namespace
} // namespace velmo::test
