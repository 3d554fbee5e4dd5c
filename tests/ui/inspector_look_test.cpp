// The Look tab: looks, background, frame, cursor, colour, logo, crop and the style-section
// editor, and the Text tab's pictures for people to look at.

#include "inspector_fixture.h"
#include "support/golden.h"
#include "support/media_fixture.h"
#include "test_paths.h"
#include "ui/inspector/fold_section.h"
#include "ui/inspector/looks_menu.h"
#include "ui/inspector/swatch.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

namespace velmo::test {
namespace {

// Adds what the Look tab's tests share: the shown swatch grid, the sheets over the window and the
// looks menu. The menu is filled without popping up, so tests read and trigger its actions
// directly.
class InspectorLookTest : public InspectorTest {
protected:
    ui::SwatchGrid* grid() {
        for (auto* g : all<ui::SwatchGrid>(panel))
            if (g->isVisibleTo(panel)) return g;
        ADD_FAILURE() << "no swatch grid shown of " << all<ui::SwatchGrid>(panel).size();
        // The failure is already recorded; an empty grid lets callers go on without a null check.
        // Being a local static, it is made at first use, after the application object.
        static ui::SwatchGrid none;
        return &none;
    }
    ui::Swatch* swatch(const QString& help) {
        // Swatches are told apart by their tool tips. Null comes back for a name that is not in
        // the shown grid.
        for (ui::Swatch* s : grid()->swatches())
            if (s->toolTip() == help) return s;
        return nullptr;
    }
    // What the sheet shown over the window says (its detail, else its text), after keeping a
    // picture of it under `shot` and closing it; "" when none is shown.
    QString closeSheet(const char* shot) {
        QString said;
        // Sheets closed earlier may still be children of the window, so visibility decides. If
        // several are visible, each is closed and the last one's text is returned.
        for (auto* box : window->findChildren<QMessageBox*>())
            if (box->isVisible()) {
                said = box->informativeText().isEmpty() ? box->text() : box->informativeText();
                widgetShot(*box, shot);
                box->accept();
            }
        return said;
    }
    std::vector<QString> selectedSwatches() {
        std::vector<QString> out;
        for (ui::Swatch* s : grid()->swatches())
            if (s->selected()) out.push_back(s->toolTip());
        return out;
    }
    // The looks menu as it shows: its action texts, submenus as "Delete>".
    QMenu& looksMenu() {
        // The former menu and its actions are deleted here, so a pointer from an earlier call must
        // not be used afterwards.
        menu = std::make_unique<QMenu>();
        ui::fillLooksMenu(panel->context(), *menu);
        return *menu;
    }
    // Inside this class this overload hides the fixture's texts() without arguments. A separator
    // with a title comes out in square brackets, one without as a dash.
    std::vector<QString> texts(QMenu& m) {
        std::vector<QString> out;
        for (QAction* a : m.actions())
            out.push_back(a->isSeparator() ? (a->text().isEmpty() ? "—" : "[" + a->text() + "]")
                                           : a->text() + (a->menu() ? ">" : ""));
        return out;
    }
    // The text is compared as stored, with a doubled ampersand where the menu escapes one.
    QAction* action(QMenu& m, const QString& text) {
        for (QAction* a : m.actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    // Lets layouts that change heights with their width run to the end.
    static void settle() {
        // One layout pass may post the next, so a single turn of the event loop need not be
        // enough.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    std::unique_ptr<QMenu> menu;
};

TEST_F(InspectorLookTest, LooksMenuAppliesStartersAndSavedLooksButNeverTheCropOrAspect) {
    Edit e;
    // Applying a look must leave these two alone; they get distinct values here and again below to
    // show it.
    e.style.crop = Insets{0.01, 0.02, 0.03, 0.04};
    e.style.aspect = Aspect::square;
    show(e);
    EXPECT_EQ(texts(looksMenu()),
              (std::vector<QString>{"[Starters]", "Studio", "Soft Light", "Launch", "Web Demo",
                                    "Bold", "Cinema", "—", "No saved looks yet"}));
    EXPECT_FALSE(action(*menu, "No saved looks yet")->isEnabled());

    // Save the look as "Demo" through the naming prompt.
    model->commit([](Edit& x) { x.style.tone.grain = 0.4; });
    find<QPushButton>("Save Look…")->click();
    // The prompt does not block: click() has returned with the dialog still open, so the test can
    // fill it in.
    auto* prompt = window->findChild<QDialog*>();
    ASSERT_TRUE(prompt);
    auto* name = prompt->findChild<QLineEdit*>();
    EXPECT_EQ(name->placeholderText(), "Name");
    // The spaces around the name are trimmed before it is stored.
    name->setText(" Demo ");
    prompt->accept();
    ASSERT_EQ(panel->context().looks.list().size(), 1u);
    EXPECT_EQ(panel->context().looks.list()[0].name, "Demo");

    // Another take's look comes in; applying "Demo" brings the grain back, not the crop.
    model->commit([](Edit& x) {
        x.style.tone = Tone{};
        x.style.crop = Insets{0.2, 0, 0, 0};
        x.style.aspect = Aspect::portrait;
        x.style.padding = 0.01;
    });
    // The Delete submenu takes its place at the end once there is a saved look.
    EXPECT_EQ(texts(looksMenu()).back(), "Delete>");
    action(*menu, "Demo")->trigger();
    EXPECT_EQ(model->edit().style.tone.grain, 0.4);
    // 0.07 is the padding the take had when "Demo" was saved; it replaces the 0.01 set since.
    EXPECT_EQ(model->edit().style.padding, 0.07);
    EXPECT_EQ(model->edit().style.crop, (Insets{0.2, 0, 0, 0}));
    EXPECT_EQ(model->edit().style.aspect, Aspect::portrait);

    // Bold leaves the frame theme; Launch leaves corners and shadow.
    model->commit([](Edit& x) {
        x.style.frameTheme = FrameTheme::dark;
        x.style.radius = 30;
        x.style.shadow = 0.2;
    });
    action(looksMenu(), "Bold")->trigger();
    EXPECT_EQ(model->edit().style.background, "aurora");
    EXPECT_EQ(model->edit().style.frameTheme, FrameTheme::dark);
    // Bold carries the second named grade, the one called "Vivid".
    EXPECT_EQ(model->edit().style.tone, Tone::looks()[1].tone);
    action(looksMenu(), "Launch")->trigger();
    // 24 is Bold's radius, not the 30 set above: Launch was applied on top of Bold and left the
    // corners as they were.
    EXPECT_EQ(model->edit().style.radius, 24);
    EXPECT_EQ(model->edit().style.frame, ScreenFrame::macbook);
    const std::size_t h = steps();
    action(looksMenu(), "Launch")->trigger();
    EXPECT_EQ(steps(), h) << "a look already in force records nothing";

    // A name is shown as it is, ampersand included.
    EXPECT_FALSE(panel->context().looks.save("R&D", model->edit().style));
    // Place 9, because the title and six starters fill 0 to 6, the separator is 7 and "Demo" is 8.
    EXPECT_EQ(texts(looksMenu()).at(9), "R&&D") << "escaped, so no letter is taken as a shortcut";
    // Leaves "Demo" as the one saved look, so the Delete submenu below has a single entry.
    EXPECT_FALSE(panel->context().looks.remove(panel->context().looks.list().back().id));

    // Delete.
    QMenu* remove = action(looksMenu(), "Delete")->menu();
    remove->actions()[0]->trigger();
    EXPECT_TRUE(panel->context().looks.list().empty());
    // A fresh store reads the file, so the removal is checked on disk as well as in the panel's
    // list.
    EXPECT_TRUE(Looks(dir / "app").load().empty());
}

TEST_F(InspectorLookTest, ALookThatCannotBeWrittenIsReported) {
    // Opening an output file makes no folders, so the test folder must be there first.
    std::filesystem::create_directories(dir.path());
    std::ofstream(dir / "app") << "a file where the folder should be";
    show();
    find<QPushButton>("Save Look…")->click();
    auto* prompt = window->findChild<QDialog*>();
    prompt->findChild<QLineEdit*>()->setText("Demo");
    prompt->accept();
    QMessageBox* alert = nullptr;
    for (auto* box : window->findChildren<QMessageBox*>())
        if (box->isVisible()) alert = box;
    ASSERT_TRUE(alert);
    // The rest of the sentence depends on how the write failed, so the beginning alone is
    // compared.
    EXPECT_TRUE(alert->informativeText().startsWith("Couldn't save the look: "))
        << alert->informativeText().toStdString();
    // Place 8 is the first after the separator, where the saved looks start.
    EXPECT_EQ(texts(looksMenu()).at(8), "Demo") << "the list keeps the look for this session";
    alert->accept();
}

TEST_F(InspectorLookTest, MissingPicturesAreNamedInOneNotice) {
    struct Case {
        const char* what;
        std::optional<std::string> image;
        std::string background;
        bool logo;
        QString notice; // empty: none shown
    };
    // This path is not created in the test, so it stands for a picture that was deleted.
    const std::string gone = (dir / "gone.png").string();
    // A lost image counts while the background is "image" and a path is set, not behind a preset.
    // A lost logo counts over a preset too. When both are gone, one sentence names both.
    const Case cases[] = {
        {"both gone", gone, "image", true,
         "The background image and logo can't be found, so it's left out. Choose it again to "
         "restore it."},
        {"image background without a path", std::nullopt, "image", false, ""},
        {"a preset over an old picture", gone, "sky", false, ""},
        {"the logo", std::nullopt, "sky", true,
         "The logo can't be found, so it's left out. Choose it again to restore it."}};
    for (const Case& c : cases) {
        Edit e;
        e.style.imagePath = c.image;
        e.style.background = c.background;
        if (c.logo) e.style.logo = LogoStyle{gone, CamCorner::tr, 0.08, 0.9};
        // show() writes the take to the same folder in each round, so the previous window, model
        // and folder go first.
        window.reset();
        model.reset();
        std::filesystem::remove_all(dir / "take");
        show(e);
        // Stays null when no notice is shown, which is what the cases with an empty text expect.
        QLabel* notice = nullptr;
        for (auto* l : panel->findChildren<QLabel*>())
            if (l->text().contains("can't be found") && l->isVisibleTo(panel)) notice = l;
        if (c.notice.isEmpty())
            EXPECT_FALSE(notice) << c.what;
        else
            EXPECT_TRUE(notice && notice->text() == c.notice) << c.what;
    }
}

TEST_F(InspectorLookTest, BackgroundSwatchesAndTheirControls) {
    Edit e;
    e.style.background = "sky";
    e.style.imagePath = writePicture(dir / "mine.png").string();
    show(e);
    // The 14 are the 12 presets that the section editor offers too, "Your image" and "Solid
    // colour".
    EXPECT_EQ(grid()->swatches().size(), 14u);
    EXPECT_EQ(selectedSwatches(), std::vector<QString>{"Sky"});
    EXPECT_TRUE(shown(slider("Drift")));
    // At 0 the read-out says Off in place of 0%; one hundredth gives 1%.
    EXPECT_EQ(slider("Drift")->readout(), "Off");
    model->commit([](Edit& x) { x.style.flow = 0.01; });
    EXPECT_EQ(slider("Drift")->readout(), "1%");

    // Cancelling "Your image" with a picture chosen earlier brings it back.
    nextPicture.reset();
    // The chooser answers with no picture, so the style goes back to the path set at the start of
    // the test.
    swatch("Your image")->click();
    EXPECT_EQ(model->edit().style.background, "image");
    EXPECT_EQ(selectedSwatches(), std::vector<QString>{"Your image"});
    EXPECT_TRUE(shown(slider("Background blur")));
    EXPECT_FALSE(shown(slider("Drift")));
    swatch("Ocean")->click();
    EXPECT_EQ(model->edit().style.imagePath, e.style.imagePath) << "a preset keeps the picture";

    // A chosen picture is copied into Backgrounds; the style names the copy.
    nextPicture = writePicture(dir / "chosen.PNG", Qt::blue);
    swatch("Your image")->click();
    const std::filesystem::path copy = *model->edit().style.imagePath;
    EXPECT_EQ(copy.parent_path(), dir / "app" / "Backgrounds");
    // The suffix keeps its capitals in the copy.
    EXPECT_EQ(copy.extension(), ".PNG");
    EXPECT_TRUE(std::filesystem::exists(copy));

    // A picture that can't be kept leaves the background as it was, and a sheet says why.
    const auto kept = model->edit().style;
    const std::size_t h = steps();
    // No file is there, so the choice itself succeeds and the keeping of the picture fails.
    nextPicture = dir / "gone.png";
    swatch("Your image")->click();
    const QString said = closeSheet("inspector-image-not-kept");
    EXPECT_EQ(said, "Couldn't use “gone.png”. The picture can't be found.");
    EXPECT_EQ(model->edit().style.imagePath, kept.imagePath);
    EXPECT_EQ(model->edit().style.background, kept.background);
    EXPECT_EQ(steps(), h);

    swatch("Solid colour")->click();
    EXPECT_TRUE(shown(find<ui::ColourWell>("Colour")));
    EXPECT_FALSE(shown(slider("Background blur")));

    // A background from an older file selects nothing and shows none of the three controls.
    model->commit([](Edit& x) { x.style.background = "paper"; });
    // The model holds the name "paper" although no swatch stands for it.
    EXPECT_TRUE(selectedSwatches().empty());
    EXPECT_FALSE(shown(find<ui::ColourWell>("Colour")));
    EXPECT_FALSE(shown(slider("Background blur")));
    EXPECT_FALSE(shown(slider("Drift")));
}

// The desktop's wallpaper becomes the background; when it can't, a sheet says why.
TEST_F(InspectorLookTest, DesktopWallpaperIsCopiedOrASheetSaysWhy) {
    show();
    auto* button = find<QPushButton>("Use Desktop Wallpaper");
    const std::size_t h = steps();
    // Reading the sheet also closes it, so the next click starts with none open.
    auto sheetText = [&] { return closeSheet("inspector-wallpaper-refused").toStdString(); };
    const std::string notRead = "The picture is damaged or in a format that can't be read here "
                                "(it reads PNG, JPEG, WebP, GIF, BMP, TIFF).";
    std::ofstream(dir / "broken.jpg") << "not a picture";
    std::ofstream(dir / "notes.qqq") << "not a picture";
    // The cases are no picture named, a known suffix with wrong content, and an unknown suffix.
    // The two files get the same sentence apart from their names.
    const struct {
        std::optional<std::filesystem::path> wallpaper;
        std::string sentence;
    } refusals[] = {
        {std::nullopt, "The desktop doesn't name a wallpaper picture."},
        {dir / "broken.jpg", "Couldn't use the desktop's wallpaper “broken.jpg”. " + notRead},
        {dir / "notes.qqq", "Couldn't use the desktop's wallpaper “notes.qqq”. " + notRead},
    };
    for (const auto& r : refusals) {
        // The service reads this field at the click, so the panel need not be built again between
        // rounds.
        wallpaper = r.wallpaper;
        button->click();
        EXPECT_EQ(sheetText(), r.sentence);
    }
    // The refusals speak through the sheet, without a beep.
    EXPECT_EQ(panelBeeps, 0);
    EXPECT_EQ(steps(), h);

    // The PNG comes from Qt and the WebP picture from ffmpeg. When ffmpeg can't write it, the test
    // fails rather than skips.
    std::vector<std::filesystem::path> pictures{writePicture(dir / "desk.png")};
    // GNOME's stock wallpaper is a WebP picture.
    if (runProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v",
                    "1", (dir / "desk.webp").string()}) == 0)
        pictures.push_back(dir / "desk.webp");
    else
        ADD_FAILURE() << "ffmpeg couldn't write a WebP picture";
    for (const auto& picture : pictures) {
        wallpaper = picture;
        button->click();
        // An empty text means that no sheet is visible.
        EXPECT_EQ(sheetText(), "") << picture;
        EXPECT_EQ(model->edit().style.background, "image");
        const std::filesystem::path kept = *model->edit().style.imagePath;
        EXPECT_EQ(kept.parent_path(), dir / "app" / "Backgrounds");
        EXPECT_EQ(kept.extension(), picture.extension());
    }
}

// A file the renderer can't draw is refused as it is chosen, by every chooser of the tab, with a
// sheet naming it; nothing is kept and nothing changes.
TEST_F(InspectorLookTest, PicturesTheRendererCantDrawAreRefusedWhenChosen) {
    show();
    // The SVG is well formed, so it is the format and not damage that leads to the refusal.
    std::ofstream(dir / "logo.svg") << "<svg xmlns='http://www.w3.org/2000/svg'/>";
    nextPicture = dir / "logo.svg";
    const std::size_t h = steps();
    const QString refused = "Couldn't use “logo.svg”. The picture is damaged or in a format that "
                            "can't be read here (it reads PNG, JPEG, WebP, GIF, BMP, TIFF).";
    swatch("Your image")->click();
    EXPECT_EQ(closeSheet("inspector-background-refused"), refused);
    // The logo chooser is answered from the same nextPicture and must refuse with the same
    // sentence.
    find<QPushButton>("Add Logo…")->click();
    EXPECT_EQ(closeSheet("inspector-logo-refused"), refused);
    EXPECT_EQ(steps(), h);
    EXPECT_FALSE(model->edit().style.imagePath);
    EXPECT_FALSE(model->edit().style.logo);
    for (const char* folder : {"Backgrounds", "Logos"}) {
        // For a folder that was never made, is_empty returns false and sets the error code. Both
        // outcomes pass: no folder, or a folder with nothing in it.
        std::error_code none;
        EXPECT_TRUE(std::filesystem::is_empty(dir / "app" / folder, none) || none) << folder;
    }
}

TEST_F(InspectorLookTest, SwatchesStaySquareAtAnyWidth) {
    // The second width leaves the cells much less room, which puts the lower limit on their side
    // to the test.
    for (int width : {360, 150}) {
        window.reset();
        model.reset();
        std::filesystem::remove_all(dir / "take");
        show({}, recording(), width);
        for (ui::Swatch* s : grid()->swatches()) {
            EXPECT_EQ(s->width(), s->height()) << width;
            EXPECT_GE(s->width(), ui::SwatchGrid::kLeast) << width;
        }
    }
    EXPECT_EQ(ui::SwatchGrid::cellSide(40), ui::SwatchGrid::kLeast) << "never below 10 points";

    // The grid as drawn at a fixed size.
    ui::SwatchGrid* g = grid();
    QWidget frame;
    // The grid now belongs to `frame` and is deleted with it at the end of the test, so the panel
    // must not be asked for it afterwards.
    g->setParent(&frame);
    // The fixed width and the height that follows from it make the picture independent of the
    // window's size.
    g->setGeometry(0, 0, 232, g->heightForWidth(232));
    frame.resize(232, g->heightForWidth(232));
    matchesGoldenFile(g->grab().toImage(), std::filesystem::path(VELMO_SOURCE_DIR) /
                                               "tests/ui/golden/inspector_swatches.png");
}

TEST_F(InspectorLookTest, SliderReadOutsFollowTheirFormats) {
    Edit e;
    e.style.padding = 0.07;
    e.style.radius = 14;
    e.style.border = 2.6;
    e.style.rippleSize = 1;
    e.style.shadow = 0.6;
    e.style.tone.exposure = 0.5;
    e.style.tone.brightness = 0.12;
    e.style.tone.contrast = 1.1;
    e.style.tone.saturation = 0;
    e.style.tone.temperature = -0.4;
    e.style.tone.fade = 0.35;
    e.style.keys.linger = 1.4;
    e.style.keys.size = 1.2;
    e.style.cursor.size = 1.5;
    show(e);
    // The read-outs differ in scale and rounding. Border 2.6 shows as 3. Contrast 1.1 is shown as
    // its distance from 1, so +10, and saturation 0 as -100. Temperature -0.4 becomes -40, and a
    // tint of 0 still gets a plus sign.
    const std::pair<const char*, const char*> table[] = {
        {"Padding", "7%"},       {"Corners", "14"},    {"Border", "3"},
        {"Ripple size", "1.0×"}, {"Shadow", "60%"},    {"Exposure", "+0.5"},
        {"Brightness", "+12"},   {"Contrast", "+10"},  {"Saturation", "-100"},
        {"Temperature", "-40"},  {"Tint", "+0"},       {"Fade", "35%"},
        {"Stays up", "1.4 s"},   {"Key size", "1.2×"}, {"Size", "1.5×"},
        {"Strength", "100%"},    {"Top", "3%"},        {"Bottom", "5%"}};
    // A fresh take's crop is the recorded bars.
    model->commit([](Edit& x) { x.style.crop = Insets{0, 0, 0.03, 0.05}; });
    for (auto [label, text] : table) {
        // The whole name must match, so "Size" finds the cursor's slider and not "Key size".
        auto* s = slider(label);
        ASSERT_TRUE(s) << label;
        EXPECT_EQ(s->readout(), QString::fromUtf8(text)) << label;
    }
}

TEST_F(InspectorLookTest, FrameControlsShowForTheFrameKind) {
    show();
    struct Case {
        ScreenFrame frame;
        bool theme;
        QString title; // empty: no title field
    };
    const Case cases[] = {{ScreenFrame::none, false, ""},
                          {ScreenFrame::macbook, true, ""},
                          {ScreenFrame::browser, true, "Address"},
                          {ScreenFrame::macOS, true, "Window title"},
                          {ScreenFrame::windows, true, "Window title"}};
    // The title is set once, before the loop, so the later cases show that frames without a title
    // field did not clear it.
    model->commit([](Edit& x) { x.style.frameTitle = "kept"; });
    for (const Case& c : cases) {
        model->commit([&](Edit& x) { x.style.frame = c.frame; });
        // The theme picker is known by its first segment, "Auto". `theme` stays false when there
        // is no such picker or it is hidden.
        bool theme = false;
        for (auto* s : all<ui::SegmentedBase>(panel))
            if (s->segment(0)->text() == "Auto") theme = shown(s);
        EXPECT_EQ(theme, c.theme) << static_cast<int>(c.frame);
        QLineEdit* field = nullptr;
        for (auto* l : panel->findChildren<QLineEdit*>())
            if (shown(l)) field = l;
        EXPECT_EQ(field ? field->placeholderText() : QString(), c.title);
        if (field) {
            EXPECT_EQ(field->text(), "kept");
        }
    }
    // The border colour shows above 0 only and keeps the chosen opacity.
    EXPECT_FALSE(shown(find<ui::ColourWell>("Border colour")));
    model->commit([](Edit& x) { x.style.border = 0.1; });
    auto* well = find<ui::ColourWell>("Border colour");
    EXPECT_TRUE(shown(well));
    QColor half(255, 0, 0);
    half.setAlphaF(0.5f);
    well->choose(half);
    // QColor stores opacity in coarser steps than a double, so the number is compared with a
    // margin.
    EXPECT_NEAR(model->edit().style.borderOpacity, 0.5, 0.01);
    EXPECT_EQ(model->edit().style.borderColor, (RGB{1, 0, 0}));
    find<ui::ColourWell>("Ripple colour")->choose(half);
    EXPECT_EQ(model->edit().style.rippleColor, (RGB{1, 0, 0})) << "no opacity of its own";
    // The preview follows the dialog while a colour is picked; Cancel puts the first one back.
    QColorDialog* dialog = find<ui::ColourWell>("Ripple colour")->openDialog();
    // Each colour the dialog reports goes into the edit at once, before anything is accepted.
    dialog->setCurrentColor(QColor(0, 0, 255));
    EXPECT_EQ(model->edit().style.rippleColor, (RGB{0, 0, 1}));
    dialog->setCurrentColor(QColor(0, 255, 0));
    EXPECT_EQ(model->edit().style.rippleColor, (RGB{0, 1, 0}));
    dialog->reject();
    // Back to the red from before the dialog opened, not to the blue picked in between.
    EXPECT_EQ(model->edit().style.rippleColor, (RGB{1, 0, 0}));
    find<QCheckBox>("Click ripples")->click();
    EXPECT_FALSE(shown(slider("Ripple size")));
    EXPECT_EQ(model->edit().style.rippleColor, (RGB{1, 0, 0})) << "hidden keeps its value";
}

TEST_F(InspectorLookTest, CursorControlsOnlyForACursorTheEditorDraws) {
    Recording inVideo = recording();
    // Without this value the cursor counts as part of the video, not as drawn by the editor.
    inVideo.cursorRendered.reset();
    show({}, inVideo);
    // find() would return a hidden box as well, so null shows that the box isn't there at all.
    EXPECT_FALSE(find<QCheckBox>("Show cursor"));
    bool note = false;
    for (auto* l : panel->findChildren<QLabel*>())
        note |= l->text().startsWith("This take has the cursor built into the video.");
    EXPECT_TRUE(note);
    EXPECT_TRUE(shown(slider("Key size"))) << "keystrokes are offered for every take";
    find<QCheckBox>("Show keyboard shortcuts")->click();
    EXPECT_FALSE(shown(slider("Key size")));
    EXPECT_FALSE(shown(find<QComboBox>("Position")));

    window.reset();
    model.reset();
    std::filesystem::remove_all(dir / "take");
    show();
    // A lit preset is known by the accent colour in its button's style sheet, so this depends on
    // the theme in force.
    const auto lit = [&] {
        std::vector<QString> out;
        for (const char* n : {"Raw", "Fast", "Smooth", "Mellow"})
            if (find<QPushButton>(n)->styleSheet().contains(ui::Theme::accent().name()))
                out.push_back(n);
        return out;
    };
    EXPECT_EQ(lit(), std::vector<QString>{"Smooth"});
    // Presets are matched with a small margin: 0.505 still lights "Smooth", while 0.51 below
    // lights none.
    model->commit([](Edit& x) { x.style.cursor.smoothing = 0.505; });
    EXPECT_EQ(lit(), std::vector<QString>{"Smooth"});
    model->commit([](Edit& x) { x.style.cursor.smoothing = 0.51; });
    EXPECT_TRUE(lit().empty());
    const std::size_t h = steps();
    find<QPushButton>("Fast")->click();
    find<QPushButton>("Fast")->click();
    // The second click asks for the value already set, so two clicks make one step.
    EXPECT_EQ(steps(), h + 1);
    find<QCheckBox>("Show cursor")->click();
    EXPECT_FALSE(shown(slider("Smoothing")));
    EXPECT_FALSE(shown(find<QCheckBox>("Light cursor")));
    // 0.25 is the smoothing that "Fast" set above.
    EXPECT_EQ(model->edit().style.cursor.smoothing, 0.25) << "hidden keeps its value";
}

TEST_F(InspectorLookTest, LogoAddMoveRemoveAndUndo) {
    show();
    auto* add = find<QPushButton>("Add Logo…");
    ASSERT_TRUE(shown(add));
    EXPECT_FALSE(shown(slider("Opacity")));
    nextPicture = writePicture(dir / "brand.Png");
    add->click();
    ASSERT_TRUE(model->edit().style.logo);
    // A copy, because the edits below change the model's logo while the test still needs this
    // path.
    const LogoStyle logo = *model->edit().style.logo;
    EXPECT_EQ(std::filesystem::path(logo.path).parent_path(), dir / "app" / "Logos");
    EXPECT_EQ(std::filesystem::path(logo.path).extension(), ".Png");
    EXPECT_EQ(logo.corner, CamCorner::tr);
    // Lets the panel take up the new logo before its controls are looked at.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(add));
    EXPECT_EQ(slider("Opacity")->readout(), "90%");
    // The corner buttons carry the corner's name as their object name. Their parent holds all of
    // them and is compared as one picture.
    auto* cornerGrid = panel->findChild<QAbstractButton*>("tr")->parentWidget();
    matchesGoldenFile(cornerGrid->grab().toImage(),
                      std::filesystem::path(VELMO_SOURCE_DIR) / "tests/ui/golden/logo_corners.png");

    const std::size_t h = steps();
    panel->findChild<QAbstractButton*>("tr")->click();
    EXPECT_EQ(steps(), h) << "the corner it already sits in";
    panel->findChild<QAbstractButton*>("bl")->click();
    EXPECT_EQ(model->edit().style.logo->corner, CamCorner::bl);
    find<QPushButton>("Remove")->click();
    EXPECT_FALSE(model->edit().style.logo);
    // Undo brings back the style alone, so the file must still be there for the restored logo.
    EXPECT_TRUE(std::filesystem::exists(logo.path)) << "removing deletes no copy";
    model->undo();
    EXPECT_EQ(model->edit().style.logo->corner, CamCorner::bl);

    // A logo whose file is deleted is left out of the paused preview at once, not at the next
    // edit; it stays in the style and can still be moved.
    run();
    // Counted after run(), so that redraws caused by the edits above are not taken for the one
    // awaited below.
    const int redraws = player->log().redraws;
    std::filesystem::remove(logo.path);
    // The loss of the file need not be noticed in the first pass, so run() is repeated until a
    // redraw comes or the wait ends.
    EXPECT_TRUE(pumpUntil([&] {
        run();
        return player->log().redraws > redraws;
    }));
    // This edit reaches into the logo, so it relies on the lost file having left the logo in the
    // style.
    model->commit([](Edit& x) { x.style.logo->size = 0.1; });
    EXPECT_TRUE(model->edit().style.logo);
}

TEST_F(InspectorLookTest, GradeLooksHighlightAndReset) {
    show();
    const auto lit = [&] {
        std::vector<QString> out;
        for (const NamedTone& t : Tone::looks()) {
            // The name is passed with its length, so it need not end in a zero byte.
            const QString name = QString::fromUtf8(t.name.data(), static_cast<int>(t.name.size()));
            if (find<QPushButton>(name)->styleSheet().contains(ui::Theme::accent().name()))
                out.push_back(name);
        }
        return out;
    };
    EXPECT_EQ(lit(), std::vector<QString>{"Natural"});
    EXPECT_FALSE(shown(find<QPushButton>("Reset")));
    // Another strength makes the tone differ from each named grade, so no button is lit and Reset
    // appears.
    drag(slider("Strength")->slider(), {500});
    EXPECT_TRUE(lit().empty());
    EXPECT_TRUE(shown(find<QPushButton>("Reset")));
    const std::size_t h = steps();
    find<QPushButton>("Vivid")->click();
    find<QPushButton>("Vivid")->click();
    EXPECT_EQ(steps(), h + 1);
    EXPECT_EQ(lit(), std::vector<QString>{"Vivid"});
    // The drag had changed the strength; the look puts it back to 1.
    EXPECT_EQ(model->edit().style.tone.intensity, 1) << "a look sets all eleven numbers";
    find<QPushButton>("Reset")->click();
    EXPECT_EQ(model->edit().style.tone, Tone{});
    // One step for "Vivid" and one for "Reset"; the second click on "Vivid" adds none.
    EXPECT_EQ(steps(), h + 2);
}

TEST_F(InspectorLookTest, CropToTheRecordedBars) {
    Recording noBars = recording();
    // Without recorded bars there is nothing to crop to, so the button is not shown.
    noBars.osInsets.reset();
    show({}, noBars);
    EXPECT_FALSE(shown(find<QPushButton>("Hide top bar & panels")));

    window.reset();
    model.reset();
    std::filesystem::remove_all(dir / "take");
    Edit e;
    // These are the same numbers as the fixture's recorded bars.
    e.style.crop = Insets{0, 0, 0.03, 0.05};
    show(e);
    auto* hide = find<QPushButton>("Hide top bar & panels");
    EXPECT_FALSE(shown(hide)) << "the crop is the bars already";
    auto* left = slider("Left");
    // Moves the crop off the bars at the left edge, and the next line at the top, so one click has
    // to put back both.
    left->slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    drag(slider("Top")->slider(), {1000});
    // The slider's position 1000 stands for a crop of 0.4, not for the whole picture.
    EXPECT_EQ(model->edit().style.crop.t, 0.4) << "each edge stops at 0.4";
    EXPECT_TRUE(shown(hide));
    hide->click();
    EXPECT_EQ(model->edit().style.crop, (Insets{0, 0, 0.03, 0.05}));
    EXPECT_FALSE(shown(hide));
    // Read back from project.json, so the saved file is checked as well as the model.
    EXPECT_EQ(stored().edit.style.crop, (Insets{0, 0, 0.03, 0.05}));
}

TEST_F(InspectorLookTest, SectionEditorEditsOnlyItsSection) {
    Edit e;
    // Above the slider's limit of 40, to see how a value out of its range is shown.
    e.style.radius = 48;
    e.style.tone.grain = 0.2; // matches no named grade
    e.style.imagePath = "/kept.png";
    StyleSection s;
    s.start = 5;
    s.end = 11;
    // The section starts with the main style's look, the large radius and the hand-made grade
    // included.
    copyLookFields(e.style, s.look);
    e.sections.push_back(s);
    show(e);
    model->setSelection(EditorSelection{TimelineLane::section, s.id});
    QCoreApplication::processEvents();
    auto* colour = find<QComboBox>("Colour");
    ASSERT_TRUE(shown(colour));
    EXPECT_EQ(colour->currentIndex(), -1) << "a hand-made grade names no look";
    EXPECT_EQ(grid()->swatches().size(), 12u) << "presets only";
    auto* corners = slider("Corners");
    EXPECT_EQ(corners->slider()->value(), corners->slider()->maximum()) << "stops at 40";

    swatch("Mint")->click();
    EXPECT_EQ(model->edit().sections[0].look.background, "mint");
    // The picture's path survives the choice of a preset, as it does in the main style.
    EXPECT_EQ(model->edit().sections[0].look.imagePath, "/kept.png");

    QMenu* looks = find<QToolButton>("Looks")->menu();
    action(*looks, "Bold")->trigger();
    // Bold is checked field by field in the section, then against the main style's radius, which
    // has to stay 48.
    const SectionLook& look = model->edit().sections[0].look;
    EXPECT_EQ(look.background, "aurora");
    EXPECT_EQ(look.padding, 0.08);
    EXPECT_EQ(look.radius, 24);
    EXPECT_EQ(look.shadow, 0.8);
    EXPECT_EQ(look.frame, ScreenFrame::none);
    EXPECT_EQ(look.flow, 0.5);
    EXPECT_EQ(look.tone, Tone::looks()[1].tone);
    EXPECT_EQ(model->edit().style.radius, 48) << "the main look is unchanged";
    // The section's tone now equals the second named grade, so the pop-up has a name to show
    // again.
    EXPECT_EQ(colour->currentText(), "Vivid");

    // Another section added before it: the editor keeps editing the same one.
    model->commit([](Edit& x) {
        StyleSection early;
        early.start = 1;
        early.end = 2;
        x.sections.insert(x.sections.begin(), early);
    });
    drag(slider("Shadow")->slider(), {100});
    // The early section took place 0, so the edited one is now at 1. Position 100 gives 0.1,
    // compared with a margin for rounding.
    EXPECT_NEAR(model->edit().sections[1].look.shadow, 0.1, 1e-9);
    EXPECT_EQ(model->edit().sections[0].look.shadow, 0);
}

// Pictures of every tab in both appearances, for people to look at.
TEST_F(InspectorLookTest, Shots) {
    // The pictures are for people and are not compared with anything, so ordinary runs leave them
    // out.
    if (!shotsFolder()) GTEST_SKIP() << "VELMO_UI_SHOTS is not set";
    for (auto appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        // The appearance is set before the widgets of this round are made, so they are built in
        // its colours.
        ui::Theme::apply(uiApp(), appearance);
        const std::string suffix = appearance == ui::Appearance::light ? "-light" : "-dark";
        Edit e;
        e.style.frame = ScreenFrame::browser;
        e.style.frameTitle = "docs.example.org";
        e.style.border = 2;
        e.style.logo = LogoStyle{writePicture(dir / "logo.png").string(), CamCorner::tr, 0.08, 0.9};
        // The path leads nowhere on purpose, so the notice about the lost background is in the
        // picture.
        e.style.imagePath = (dir / "gone.png").string();
        e.style.background = "image";
        e.intro = Card{"Getting started", "A short tour", 3};
        StyleSection s;
        s.start = 5;
        s.end = 11;
        // The copy comes first and "plum" after it; the other way round the copy would overwrite
        // the section's own background.
        copyLookFields(e.style, s.look);
        s.look.background = "plum";
        e.sections.push_back(s);
        window.reset();
        model.reset();
        std::filesystem::remove_all(dir / "take");
        show(e, recording(), 340);
        // The great height lets the long tab be drawn in one picture instead of a scrolled part of
        // it.
        window->resize(340, 3200);
        settle();
        widgetShot(*window, "inspector-look" + suffix);
        // In the second round this replaces the look saved in the first, as the name is the same.
        EXPECT_FALSE(panel->context().looks.save("Product demo", model->edit().style));
        QMenu& looks = looksMenu();
        // The menu is not popped up, so it has to be given its size by hand.
        looks.resize(looks.sizeHint());
        widgetShot(looks, "inspector-looks-menu" + suffix);
        panel->setTab(ui::textTab);
        settle();
        widgetShot(*window, "inspector-text" + suffix);
        panel->setTab(ui::motionTab);
        QCoreApplication::processEvents();
        widgetShot(*window, "inspector-motion" + suffix);
        // Selecting the section also leaves the Motion tab, since sections belong to tab 0.
        model->setSelection(EditorSelection{TimelineLane::section, s.id});
        QCoreApplication::processEvents();
        window->resize(340, 900);
        settle();
        widgetShot(*window, "inspector-section" + suffix);

        window.reset();
        model.reset();
        std::filesystem::remove_all(dir / "take");
        Recording inVideo = recording();
        // With the cursor in the video, the cursor section shows its note in place of the
        // controls.
        inVideo.cursorRendered.reset();
        show({}, inVideo, 330, true);
        widgetShot(*window, "inspector-folded-narrow" + suffix);
    }
    // The application object outlives this test, so the dark appearance must not stay on for the
    // tests after it.
    ui::Theme::apply(uiApp(), ui::Appearance::light);
}

} // namespace
} // namespace velmo::test
