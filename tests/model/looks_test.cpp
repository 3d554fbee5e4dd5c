/*
 * Exercises the store of saved looks: reading files with bad entries, saving over damaged files
 * and obstacles, applying the built-in starters, finding a look by name and copying pictures into
 * the store. The tests that touch the disk work in a temporary folder and often plant the store's
 * file by hand, then read the folder back, so they fix file names and surviving content as well as
 * returned values. A default-built Style serves as the measure of which fields were left alone.
 */
#include "model/looks.h"
#include "model/whole_file.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

using test::writeText;

const char* kId = "0F8FAD5B-D9CB-469F-A165-70867728950E";

TEST(Looks, ReadingIsAllOrNothing) {
    test::TempDir dir;
    Looks store(dir / "Velmo");
    // Neither the folder nor the file exists yet, which reads as an empty list and not as an
    // error.
    EXPECT_TRUE(store.load().empty());

    // Only the padding is given; the other style fields take their defaults, as the background
    // check below shows.
    const std::string sparse =
        std::string(R"([{"id":")") + kId + R"(","name":"Mine","style":{"padding":0.2}}])";
    writeText(store.storeURL(), sparse);
    auto looks = store.load();
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_EQ(looks[0].name, "Mine");
    EXPECT_EQ(looks[0].style.padding, 0.2);
    EXPECT_EQ(looks[0].style.background, Style{}.background);

    // A bad look costs only itself; a file that is no list of looks costs them all.
    writeText(store.storeURL(), std::string(R"([{"id":")") + kId +
                                    R"(","name":"A","style":{}},{"id":")" + kId +
                                    R"(","style":{}}])");
    // The second entry has no name, so one of the two is counted as unreadable.
    int unreadable = 0;
    ASSERT_EQ(store.load(&unreadable).size(), 1u);
    EXPECT_EQ(store.load()[0].name, "A");
    EXPECT_EQ(unreadable, 1);
    // A list whose only look is bad, an object in place of a list, and text that is not JSON: each
    // gives no looks and a count of 1.
    for (const std::string& damaged : {std::string(R"([{"id":"nope","name":"A","style":{}}])"),
                                       std::string("{}"), std::string("not json")}) {
        writeText(store.storeURL(), damaged);
        EXPECT_TRUE(store.load(&unreadable).empty()) << damaged;
        EXPECT_EQ(unreadable, 1) << damaged;
    }
}

TEST(Looks, SaveKeepsADamagedFileAside) {
    test::TempDir dir;
    Looks store(dir / "Velmo");
    std::vector<Look> looks{Look{.name = "One"}, Look{.name = "Two"}};
    store.save(looks); // creates the folder
    EXPECT_EQ(store.load(), looks);

    writeText(store.storeURL(), "[{\"name\":\"half-written");
    // The file cannot be read as looks, so save moves its content to a side file before the new
    // list takes its place.
    store.save({looks[0]});
    EXPECT_EQ(store.load(), std::vector<Look>{looks[0]});
    EXPECT_EQ(readFile(dir / "Velmo" / "looks.damaged.json"), "[{\"name\":\"half-written");

    // A second damaged file never replaces the first one kept.
    writeText(store.storeURL(), "garbage");
    store.save(looks);
    EXPECT_EQ(readFile(dir / "Velmo" / "looks.damaged.json"), "[{\"name\":\"half-written");
    // The first side name is taken, so the next one gets a number.
    EXPECT_EQ(readFile(dir / "Velmo" / "looks.damaged 2.json"), "garbage");

    // A readable file is simply replaced.
    store.save({});
    EXPECT_FALSE(fs::exists(dir / "Velmo" / "looks.damaged 3.json"));
    EXPECT_TRUE(store.load().empty());

    Look bad{.name = "NaN"};
    // NaN has no JSON form, so the save throws while encoding and the empty list written before
    // stays on disk.
    bad.style.padding = std::nan("");
    EXPECT_THROW(store.save({bad}), EncodeError);
    EXPECT_EQ(readFile(store.storeURL()), "[]");
}

// Something else in the file's place is named, with what to do, and left alone.
TEST(Looks, SavingOverAFolderOrALinkSaysWhatIsInTheWay) {
    test::TempDir dir;
    Looks store(dir / "Velmo");
    fs::create_directories(dir / "Velmo");
    writeText(dir / "elsewhere.json", "[]");
    for (const bool folder : {true, false}) {
        if (folder)
            fs::create_directory(store.storeURL());
        else
            fs::create_symlink(dir / "elsewhere.json", store.storeURL());
        // Caught by hand because the whole message is compared; the line after save is reached
        // only if nothing was thrown.
        try {
            store.save({Look{.name = "One"}});
            ADD_FAILURE() << "saved";
        } catch (const VelmoError& e) {
            EXPECT_EQ(e.message(), "“" + store.storeURL().string() +
                                       "” is a folder or a link, not the file of saved looks, so "
                                       "the look can't be saved. Move or rename it, then save the "
                                       "look again.");
        }
        // symlink_status does not follow links, so this tells whether the folder or the link still
        // stands there.
        EXPECT_EQ(fs::is_directory(fs::symlink_status(store.storeURL())), folder);
        // Writing through the link would have changed this file.
        EXPECT_EQ(readFile(dir / "elsewhere.json"), "[]");
        // Clears the way for the next round; for a link this removes the link and not its target.
        fs::remove(store.storeURL());
    }
}

TEST(Looks, StartersChangeOnlyTheirFields) {
    const auto& starters = Looks::starters();
    std::vector<std::string> names;
    for (const auto& s : starters)
        names.emplace_back(s.name);
    // The order matters as well as the names: the checks below pick Launch, Bold and Cinema by the
    // indexes 2, 4 and 5.
    EXPECT_EQ(names, (std::vector<std::string>{"Studio", "Soft Light", "Launch", "Web Demo", "Bold",
                                               "Cinema"}));

    // Radius, shadow and showKeys are set away from what the test would otherwise see and must
    // come through the change. The contrast is set too, but this starter puts the whole tone back
    // to its default.
    Style launch;
    launch.radius = 30;
    launch.shadow = 0.2;
    launch.tone.contrast = 2;
    launch.showKeys = false;
    starters[2].change(launch);
    EXPECT_EQ(launch.radius, 30);
    EXPECT_EQ(launch.shadow, 0.2);
    EXPECT_EQ(launch.padding, 0.06);
    EXPECT_EQ(launch.background, "peach");
    EXPECT_EQ(launch.frame, ScreenFrame::macbook);
    EXPECT_EQ(launch.frameTheme, FrameTheme::light);
    EXPECT_EQ(launch.flow, 0);
    EXPECT_EQ(launch.tone, Tone{});
    EXPECT_FALSE(launch.showKeys);

    Style bold;
    // Bold takes the frame away but leaves its theme alone, so dark must survive while macOS
    // becomes none.
    bold.frameTheme = FrameTheme::dark;
    bold.frame = ScreenFrame::macOS;
    starters[4].change(bold);
    EXPECT_EQ(bold.frameTheme, FrameTheme::dark);
    EXPECT_EQ(bold.frame, ScreenFrame::none);
    EXPECT_EQ(bold.flow, 0.5);
    EXPECT_EQ(bold.tone.saturation, 1.25);
    EXPECT_EQ(bold.tone.exposure, 0.05);

    Style cinema;
    starters[5].change(cinema);
    EXPECT_EQ(cinema.tone.split, 0.7);
    EXPECT_EQ(cinema.tone.vignette, 0.35);
    EXPECT_EQ(cinema.radius, 10);
}

TEST(Looks, FindingALookByName) {
    test::TempDir dir;
    Looks store(dir / "Velmo");
    // Crop and aspect stay with the current style when a look is applied, while the radius is
    // replaced by that of the look.
    Style current;
    current.crop.t = 0.1;
    current.aspect = Aspect::tall;
    current.radius = 3;

    // Nothing is saved yet, so the name leads to the built-in starter.
    auto studio = store.styled("Studio", current);
    ASSERT_TRUE(studio);
    EXPECT_EQ(studio->background, "graphite");
    EXPECT_EQ(studio->crop, current.crop);
    EXPECT_FALSE(store.styled("studio", current)); // exact names only

    Look mine{.name = "Studio"};
    mine.style.background = "solid";
    mine.style.aspect = Aspect::square;
    // Two saved looks now share the starter's name. Saved looks are found before starters, and
    // only the first of the two has the solid background.
    store.save({Look{.name = "Other"}, mine, Look{.name = "Studio"}});
    auto saved = store.styled("Studio", current);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->background, "solid"); // the first saved look of the name wins
    EXPECT_EQ(saved->radius, Style{}.radius);
    EXPECT_EQ(saved->crop, current.crop);
    // The saved look says square, yet the current aspect wins.
    EXPECT_EQ(saved->aspect, Aspect::tall);
    EXPECT_FALSE(store.styled("Nope", current));
}

TEST(Looks, KeptPicturesAndMissingOnes) {
    test::TempDir dir;
    Looks store(dir / "Velmo");
    writeText(dir / "pic.PNG", "png");
    auto a = store.keep(dir / "pic.PNG", "Logos");
    // Keeping the same picture again makes a second copy under a name of its own.
    auto b = store.keep(dir / "pic.PNG", "Logos");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), dir / "Velmo" / "Logos");
    EXPECT_EQ(a.extension(), ".PNG");
    // The length of a UUID as text: 32 digits and 4 dashes.
    EXPECT_EQ(a.stem().string().size(), 36u);
    EXPECT_EQ(readFile(b), "png");
    writeText(dir / "noext", "x");
    // A picture without an extension gets a name that ends in a bare dot.
    EXPECT_EQ(store.keep(dir / "noext", "Images").filename().string().back(), '.');
    EXPECT_THROW(store.keep(dir / "gone.png", "Images"), VelmoError);

    Style style;
    EXPECT_TRUE(Looks::missing(style).empty());
    style.background = "image";
    EXPECT_TRUE(Looks::missing(style).empty()); // no picture set
    style.imagePath = (dir / "deleted.png").string();
    // The logo points at a kept copy that exists, so only the background is reported until that
    // copy is removed.
    style.logo = LogoStyle{.path = a.string()};
    EXPECT_EQ(Looks::missing(style), std::vector<std::string>{"background image"});
    fs::remove(a);
    EXPECT_EQ(Looks::missing(style), (std::vector<std::string>{"background image", "logo"}));
}

} // namespace
} // namespace velmo
