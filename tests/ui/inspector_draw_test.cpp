// The Draw tab's callouts and masks, and the Text tab's text screens.

#include "inspector_fixture.h"
#include "ui/inspector/choice_tile.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <fstream>

namespace velmo::test {
namespace {

// Drives the inspector's Draw and Text tabs through their visible widgets, then checks the edit
// held by the model, the texts and read-outs on the panel, and the number of undo steps. An add
// starts at the model's current time, so the time is set before the button is pressed. The
// selection decides which item editor the panel shows. Tests that add, select or delete therefore
// let Qt process pending events before they look for the widgets of the next state.
class InspectorDrawTest : public InspectorTest {
protected:
    // Presses an add button of the Draw tab (the tab picker has a "Text" too).
    void addAt(const QString& button, double at) {
        model->setTime(at);
        QToolButton* pressed = nullptr;
        // Only the Draw page is searched, and isVisibleTo counts a button as visible even if the
        // window itself isn't on screen. Should several match, the last one is pressed.
        for (auto* b : panel->page(ui::drawTab)->findChildren<QToolButton*>())
            if (b->accessibleName() == button && b->isVisibleTo(panel)) pressed = b;
        // A fatal assertion returns from this helper alone, so the calling test runs on after a
        // missing button.
        ASSERT_TRUE(pressed) << button.toStdString();
        pressed->click();
        QCoreApplication::processEvents();
    }
    void typeReturn(const QString& placeholder, const QString& text) {
        QPlainTextEdit* box = nullptr;
        for (auto* b : panel->findChildren<QPlainTextEdit*>())
            if (b->isVisibleTo(panel) && b->placeholderText() == placeholder) box = b;
        ASSERT_TRUE(box) << placeholder.toStdString();
        // Selecting everything first makes the typed text replace the old one: "Your headline"
        // becomes "Chapter two" and not a mix of both.
        box->selectAll();
        QTest::keyClicks(box, text);
        const std::size_t h = steps();
        EXPECT_EQ(steps(), h);
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(steps(), h + 1) << "Return records the typing";
    }
    // Sets a 0…1 slider by dragging its knob.
    void set(const QString& label, double value) {
        // The value is a share of the slider's maximum, rounded to a whole position: with a
        // maximum of 100, 0.8 drags to 80. It isn't the number the read-out shows, as 0 on "Text
        // size" reads 0.5×.
        auto* s = slider(label)->slider();
        drag(s, {static_cast<int>(std::lround(value * s->maximum()))});
    }
};

TEST_F(InspectorDrawTest, AddingCalloutsAndTheirEditor) {
    show({}, testRecording(30));
    panel->setTab(ui::drawTab);
    // With neither callouts nor masks in the edit there is nothing to select, so the hint must be
    // absent. The same text is expected further down, once an item exists and none is selected.
    EXPECT_FALSE(showsText("Select one on the Draw or Mask lane to edit it."));

    // A text callout: the editor shows its kind, times and Fade while no motion is stored.
    addAt("Text", 10);
    ASSERT_EQ(model->edit().annotations.size(), 1u);
    // A copy, so it keeps the callout as it was created. Checks after a later change read the
    // model again.
    const Annotation text = model->edit().annotations[0];
    EXPECT_EQ(text.kind, AnnotationKind::text);
    EXPECT_EQ(text.tint, AnnotationTint::red);
    EXPECT_EQ(panel->tab(), ui::drawTab);
    // Added at 10 s with free room after it, the callout gets 3 s and ends at 13.
    EXPECT_TRUE(showsText("0:10.0 – 0:13.0 · drag it on the preview to place it"));
    EXPECT_EQ(picker("Entrance")->current(), 0);
    EXPECT_FALSE(model->edit().annotations[0].motion);
    EXPECT_EQ(slider("Text size")->readout(), "1.0×");
    typeReturn("Text", "Look here");
    EXPECT_EQ(model->edit().annotations[0].text, "Look here");
    pick("Entrance", 2);
    EXPECT_EQ(model->edit().annotations[0].motion, TextMotion::pop);
    const std::size_t h = steps();
    find<ui::ChoiceTile>("Blue")->click();
    EXPECT_EQ(model->edit().annotations[0].tint, AnnotationTint::blue);
    EXPECT_EQ(steps(), h + 1);
    EXPECT_TRUE(find<ui::ChoiceTile>("Blue")->chosen());
    EXPECT_FALSE(find<ui::ChoiceTile>("Red")->chosen());
    set("Text size", 0);
    EXPECT_EQ(slider("Text size")->readout(), "0.5×");

    // Delete: the add panel again, now with the hint that items exist elsewhere.
    find<QPushButton>("Delete")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->edit().annotations.empty());
    addAt("Highlight", 20);
    EXPECT_EQ(model->edit().annotations[0].tint, AnnotationTint::yellow);
    EXPECT_TRUE(shown(slider("Corner softness")));
    // addAt finds visible buttons only, so the item's editor has to give way to the add panel
    // before the next add.
    model->setSelection(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsText("Select one on the Draw or Mask lane to edit it."));

    // Room: 2 s before the next callout gives 2 s; 0.4 s is refused with a beep.
    addAt("Arrow", 18);
    ASSERT_EQ(model->edit().annotations.size(), 2u);
    // Index 0 is the arrow, though it was added after the highlight: the callout starting at 18
    // comes before the one starting at 20. Its end is cut to the highlight's start.
    EXPECT_DOUBLE_EQ(model->edit().annotations[0].end, 20);
    EXPECT_TRUE(shown(slider("Weight")));
    EXPECT_TRUE(showsText("Label (optional)"));
    model->setSelection(std::nullopt);
    QCoreApplication::processEvents();
    const int beeps = host.beeps;
    // The arrow starts at 18, which leaves 18 − 17.6 = 0.4 s. The button is still found and
    // pressed; the refusal shows in the beep and in the unchanged count of callouts.
    addAt("Box", 17.6);
    EXPECT_EQ(host.beeps, beeps + 1);
    EXPECT_EQ(model->edit().annotations.size(), 2u);
}

// The kind's symbol beside the item's title follows a change between light and dark, as the
// title's text does.
TEST_F(InspectorDrawTest, TheHeadersKindSymbolFollowsTheAppearance) {
    ui::Theme::apply(uiApp(), ui::Appearance::light);
    show({}, testRecording(30));
    panel->setTab(ui::drawTab);
    addAt("Text", 10);
    QLabel* mark = nullptr;
    for (auto* label : panel->findChildren<QLabel*>(QStringLiteral("kindMark")))
        if (label->isVisibleTo(panel)) mark = label;
    ASSERT_TRUE(mark);
    // The colour of the symbol's most opaque pixel.
    auto ink = [&] {
        // The pixmap is fetched anew on each call, because a change of appearance may give the
        // label another one.
        const QImage picture = mark->pixmap().toImage();
        // Starts at alpha 0, so the first pixel with any ink replaces it. Smoothed edges are
        // partly transparent and lose to the solid inside of a stroke.
        QColor strongest(Qt::transparent);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.alpha() > strongest.alpha()) strongest = c;
            }
        return strongest;
    };
    // The panel was built in light, so dark comes first to make each pass a real change: light to
    // dark, then dark to light.
    for (auto appearance : {ui::Appearance::dark, ui::Appearance::light}) {
        SCOPED_TRACE(appearance == ui::Appearance::dark ? "dark" : "light");
        ui::Theme::apply(uiApp(), appearance);
        QCoreApplication::processEvents();
        const QColor seen = ink();
        // Without nearly solid ink the lightness compared next would say nothing about the
        // symbol's colour.
        ASSERT_GT(seen.alpha(), 200);
        EXPECT_LT(std::abs(seen.lightness() - ui::Theme::text().lightness()), 40)
            << seen.name().toStdString() << " for " << ui::Theme::text().name().toStdString();
    }
    // "Aa" is whole: neither letter runs into the picture's left or right edge.
    const QImage picture = mark->pixmap().toImage();
    // Checks the first and the last pixel column over the full height. An alpha below 60 allows
    // for the faint fringe of a smoothed edge.
    for (int x : {0, picture.width() - 1})
        for (int y = 0; y < picture.height(); ++y)
            EXPECT_LT(picture.pixelColor(x, y).alpha(), 60) << "ink at " << x << "," << y;
}
TEST_F(InspectorDrawTest, AnImageCalloutIsTwoStepsAndItsPictureStays) {
    show({}, testRecording(30));
    panel->setTab(ui::drawTab);
    // The answer the next file pick will give; an empty one counts as a cancelled pick.
    nextPicture = writePicture(dir / "chosen" / "shot.png");
    const std::size_t h = steps();
    addAt("Image", 5);
    ASSERT_EQ(model->edit().annotations.size(), 1u);
    const auto path = model->edit().annotations[0].path;
    ASSERT_TRUE(path);
    // The chosen file lies in "chosen", so a path under "app/Images" shows that the callout refers
    // to the app's own copy.
    EXPECT_EQ(std::filesystem::path(*path).parent_path(), dir / "app" / "Images");
    EXPECT_EQ(std::filesystem::path(*path).extension(), ".png");
    // One step adds the callout and one gives it its picture. The undos below take them back in
    // reverse: first the path goes, then the callout.
    EXPECT_EQ(steps(), h + 2);
    model->undo();
    EXPECT_FALSE(model->edit().annotations.at(0).path);
    model->undo();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->edit().annotations.empty());
    // Undo changes the edit and leaves the copied file on disk. The path was copied out before the
    // undos, so it can still be checked here.
    EXPECT_TRUE(std::filesystem::exists(*path));

    // A cancelled pick changes nothing; nor does a file the renderer can't draw, which a sheet
    // refuses.
    nextPicture.reset();
    addAt("Image", 5);
    EXPECT_TRUE(model->edit().annotations.empty());
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is picked.
    std::ofstream(dir / "shot.svg") << "<svg xmlns='http://www.w3.org/2000/svg'/>";
    nextPicture = dir / "shot.svg";
    addAt("Image", 5);
    EXPECT_TRUE(model->edit().annotations.empty());
    QString said;
    for (auto* box : window->findChildren<QMessageBox*>())
        if (box->isVisible()) {
            said = box->informativeText();
            box->accept();
        }
    // Only the start is compared, so the reason given after the file name can change freely.
    EXPECT_TRUE(said.startsWith("Couldn't use “shot.svg”. ")) << said.toStdString();
}

TEST_F(InspectorDrawTest, MaskEditor) {
    show({}, testRecording(30));
    panel->setTab(ui::drawTab);
    addAt("Mask", 27);
    ASSERT_EQ(model->edit().masks.size(), 1u);
    EXPECT_TRUE(showsText("0:27.0 – 0:30.0"));
    EXPECT_EQ(slider("Strength")->readout(), "50%");
    // Nothing is stored yet, so the 50% read above is a fallback. Dragging the slider is what puts
    // a value into the edit.
    EXPECT_FALSE(model->edit().masks[0].strength);
    set("Strength", 0.8);
    EXPECT_DOUBLE_EQ(*model->edit().masks[0].strength, 0.8);

    // Highlight keeps the strength under its own label; solid has no amount.
    pick("Style", 3);
    EXPECT_FALSE(shown(slider("Strength")));
    EXPECT_EQ(slider("Darken the rest")->readout(), "80%");
    pick("Style", 2);
    EXPECT_FALSE(shown(slider("Strength")));
    EXPECT_FALSE(shown(slider("Darken the rest")));
    EXPECT_TRUE(shown(slider("Left")));

    // The box never leaves the frame.
    set("Left", 0.9);
    // Asking for 0.9 gives 0.7 because the mask is 0.3 wide: 0.7 + 0.3 = 1 just touches the right
    // edge.
    EXPECT_NEAR(model->edit().masks[0].rect.origin.x, 0.7, 1e-9);
    EXPECT_EQ(slider("Left")->readout(), "70%");
    set("Width", 1);
    // Here the width wins and the position gives way, since a mask of full width fits only at 0.
    EXPECT_NEAR(model->edit().masks[0].rect.origin.x, 0, 1e-9);

    // A callout selected wins over the mask.
    Annotation a;
    a.start = 1;
    a.end = 2;
    // The committed copy carries the same id, so a.id can select it below.
    model->commit([&](Edit& e) { e.annotations.push_back(a); });
    model->setSelection(EditorSelection{TimelineLane::annotation, a.id});
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(slider("Left")));
    model->setSelection(EditorSelection{TimelineLane::mask, model->edit().masks[0].id});
    QCoreApplication::processEvents();
    find<QPushButton>("Delete")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->edit().masks.empty());
    EXPECT_TRUE(showsText("Add at the playhead"));
}

TEST_F(InspectorDrawTest, TextScreens) {
    show({}, testRecording(30));
    panel->setTab(ui::textTab);
    model->setTime(12);
    find<QPushButton>("Add Text Screen")->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(model->edit().screens.size(), 1u);
    const TextScreen s = model->edit().screens[0];
    EXPECT_EQ(s.title, "Your headline");
    EXPECT_EQ(s.subtitle, "");
    // A text screen gets 4 s where there is room: 12 to 16.
    EXPECT_TRUE(showsText("0:12.0 – 0:16.0"));
    EXPECT_EQ(picker("Layout")->current(), 0);
    typeReturn("Headline", "Chapter two");
    EXPECT_EQ(model->edit().screens[0].title, "Chapter two");
    pick("Layout", 2);
    EXPECT_EQ(model->edit().screens[0].layout, TextScreenLayout::quote);
    find<QPushButton>("Delete")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->edit().screens.empty());
    EXPECT_TRUE(shown(find<QPushButton>("Add Text Screen")));

    // Less than half a second before the end: refused with a beep.
    model->setTime(29.7);
    const int beeps = host.beeps;
    find<QPushButton>("Add Text Screen")->click();
    EXPECT_EQ(host.beeps, beeps + 1);
    EXPECT_TRUE(model->edit().screens.empty());
}

TEST_F(InspectorDrawTest, EveryDrawAndTextScreenControlIsOneUndoStepPerGesture) {
    Edit e;
    Annotation a;
    a.start = 1;
    a.end = 3;
    e.annotations.push_back(a);
    Mask m;
    m.start = 5;
    m.end = 8;
    // The mask spans 0.2 to 0.5 across and 0.2 to 0.4 down, so it has room to move and grow in
    // every direction.
    m.rect = {{0.2, 0.2}, {0.3, 0.2}};
    e.masks.push_back(m);
    TextScreen t;
    t.start = 10;
    t.end = 14;
    e.screens.push_back(t);
    show(e);
    // No tab is set by hand in this test; selecting an item is what brings up its editor.
    model->setSelection(EditorSelection{TimelineLane::annotation, a.id});
    QCoreApplication::processEvents();
    checkEveryControl("Callout");
    model->setSelection(EditorSelection{TimelineLane::mask, m.id});
    QCoreApplication::processEvents();
    checkEveryControl("Mask");
    model->setSelection(EditorSelection{TimelineLane::screen, t.id});
    QCoreApplication::processEvents();
    // Stops here if the selection didn't switch to the Text tab, as the check below would then
    // exercise the controls of another page.
    ASSERT_EQ(panel->tab(), ui::textTab);
    checkEveryControl("Text screen");
}

} // namespace
} // namespace velmo::test
