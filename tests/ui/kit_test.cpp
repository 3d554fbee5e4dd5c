#include "model/json.h"
#include "platform/files/settings.h"
#include "support/golden.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "test_paths.h"
#include "ui/kit/app_mark.h"
#include "ui/kit/controls.h"
#include "ui/kit/file_manager_opener.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/sheet.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"
#include "ui/kit/window_place.h"
#include "ui_test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStyleOption>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace velmo::test {
namespace {

std::filesystem::path golden(const std::string& name) {
    return std::filesystem::path(VELMO_SOURCE_DIR) / "tests/ui/golden" / (name + ".png");
}

TEST(WindowPlace, FramesFitTheAvailableArea) {
    const QRect available(0, 30, 1920, 1050);
    struct Case {
        QRect frame, fitted;
    } cases[] = {
        {{100, 100, 800, 600}, {100, 100, 800, 600}},   // inside: untouched
        {{0, 0, 2200, 1520}, {0, 30, 1920, 1050}},      // too large: cut, then moved in
        {{1800, 900, 800, 600}, {1120, 480, 800, 600}}, // off the bottom right
        {{-500, -40, 800, 600}, {0, 30, 800, 600}},     // off the top left
        {{4000, 200, 300, 200}, {1620, 200, 300, 200}}, // on a screen that went away
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::fitInside(c.frame, available), c.fitted) << c.frame.x();
}

TEST(WindowPlace, KeptAcrossWindowsAndNeverLargerThanTheScreen) {
    uiApp();
    TempDir dir;
    Settings settings{dir / "settings.json"};
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QPoint frame;
    {
        // First time: centred, cut to the screen, minimum included.
        QWidget window;
        window.setMinimumSize(screen.width() + 100, 300);
        window.resize(screen.width() + 400, screen.height() + 400);
        ui::keepWindowPlace(window, settings, "main");
        EXPECT_LE(window.width(), screen.width());
        EXPECT_LE(window.height(), screen.height());
        EXPECT_LE(window.minimumWidth(), screen.width());
        window.show();
        window.setMinimumSize(0, 0);
        window.setGeometry(40, 50, 500, 300);
        frame = window.frameGeometry().topLeft();
        window.hide();
    }
    // The place is the frame's (title bar included), the size the content's.
    EXPECT_EQ(settings.get("velmo.windowFrame.main"),
              Json::array({frame.x(), frame.y(), 500, 300, false}));
    QWidget again;
    ui::keepWindowPlace(again, settings, "main");
    again.show();
    EXPECT_EQ(again.geometry(), QRect(40, 50, 500, 300));
    // Another window keeps its own; without one it is centred on its parent.
    QWidget child;
    child.resize(200, 100);
    ui::keepWindowPlace(child, settings, "settings", &again);
    EXPECT_EQ(child.geometry().center(), again.geometry().center());
    EXPECT_EQ(settings.get("velmo.windowFrame.settings"), std::nullopt);
}

TEST(WindowPlace, AFrameInsideTheScreenComesBackExactly) {
    uiApp();
    TempDir dir;
    Settings settings{dir / "settings.json"};
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // No room left below it for a title bar: still where the user left it.
    const QRect kept = screen.adjusted(40, 30, 0, 0);
    settings.set("velmo.windowFrame.main",
                 Json::array({kept.x(), kept.y(), kept.width(), kept.height(), false}));
    QWidget window;
    ui::keepWindowPlace(window, settings, "main");
    window.show();
    EXPECT_EQ(window.frameGeometry().topLeft(), kept.topLeft());
    EXPECT_EQ(window.size(), kept.size());
}

TEST(WindowPlace, ASizeCutToFitTheScreenDoesNotReplaceTheOneChosen) {
    uiApp();
    TempDir dir;
    Settings settings{dir / "settings.json"};
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Chosen on a larger screen (or at a smaller scale factor).
    const Json chosen = Json::array({0, 0, screen.width() + 600, screen.height() + 400, false});
    settings.set("velmo.windowFrame.main", chosen);
    auto stored = [&] { return settings.get("velmo.windowFrame.main").value_or(Json()); };
    {
        // Neither moved nor resized: the place the user chose stays too, though the window was
        // moved to fit.
        const Json placed =
            Json::array({200, 100, screen.width() + 600, screen.height() + 400, false});
        settings.set("velmo.windowFrame.main", placed);
        QWidget window;
        ui::keepWindowPlace(window, settings, "main");
        window.show();
        EXPECT_EQ(window.pos(), screen.topLeft());
        window.hide();
        EXPECT_EQ(stored(), placed);
        settings.set("velmo.windowFrame.main", chosen);
    }
    {
        QWidget window;
        ui::keepWindowPlace(window, settings, "main");
        EXPECT_LE(window.width(), screen.width());
        window.show();
        window.move(30, 40); // moved, not resized
        window.hide();
        EXPECT_EQ(stored(),
                  Json::array({30, 40, screen.width() + 600, screen.height() + 400, false}));
    }
    {
        // Resized by the user: that size is theirs now.
        QWidget window;
        ui::keepWindowPlace(window, settings, "main");
        window.show();
        window.resize(320, 240);
        window.hide();
        EXPECT_EQ(stored()[2], 320);
        EXPECT_EQ(stored()[3], 240);
    }
}

// A window with no kept place whose own size doesn't fit (a minimum taller than the screen at a
// large scale factor) keeps the size and place it really had, not the one it asked for.
TEST(WindowPlace, AWindowsOwnFirstSizeCutToFitIsKeptAsGiven) {
    uiApp();
    TempDir dir;
    Settings settings{dir / "settings.json"};
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setMinimumSize(300, screen.height() + 80);
    ui::keepWindowPlace(window, settings, "main");
    window.show();
    const QRect real(window.frameGeometry().topLeft(), window.size());
    window.hide();
    EXPECT_LE(real.height(), screen.height());
    EXPECT_GE(real.top(), screen.top());
    EXPECT_EQ(settings.get("velmo.windowFrame.main"),
              Json::array({real.x(), real.y(), real.width(), real.height(), false}));
}

struct SliderFixture {
    double value = 0.5;
    int commits = 0;
    ui::ValueSlider slider{
        "Amount", {[this] { return value; }, [this](const double& v) { value = v; }}, 0, 2, [this] {
            ++commits;
        }};
};

TEST(Sheet, WrappedTextGetsTheHeightItNeedsAtTheSheetsWidth) {
    uiApp();
    QDialog sheet;
    auto* column = ui::sheetColumn(&sheet, "Sheet", 240, 8);
    // Taller than two thirds of the test screen, which adjustSize() would not go beyond.
    const int screenHeight = QGuiApplication::primaryScreen()->availableGeometry().height();
    for (int i = 0; sheet.layout()->totalHeightForWidth(240) < screenHeight * 5 / 6; ++i) {
        auto* label = new QLabel(QString("A description long enough to wrap onto several lines "
                                         "in a narrow sheet, number %1.")
                                     .arg(i),
                                 &sheet);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    ui::fitSheetHeight(&sheet);
    sheet.show();
    pumpUntil([&] { return sheet.isVisible(); });
    EXPECT_EQ(sheet.width(), 240);
    EXPECT_EQ(squeezedLabels(sheet), std::vector<std::string>{});
}

// Keys pressed as soon as a sheet is active act on it at once: no control has the focus at
// first, the first Tab reaches the first control, and Return still presses the default button.
TEST(Sheet, OpensWithNoFocusedControlAndTheFirstTabReachesTheFirstControl) {
    uiApp();
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* sheet = new QDialog;
    auto* column = ui::sheetColumn(sheet, "Sheet", 240, 8);
    auto* first = new QCheckBox("First");
    auto* second = new QCheckBox("Second");
    auto* done = new QPushButton("Done");
    done->setDefault(true);
    QObject::connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    for (QWidget* w :
         {static_cast<QWidget*>(first), static_cast<QWidget*>(second), static_cast<QWidget*>(done)})
        column->addWidget(w);
    bool closed = false;
    ui::openSheet(&window, sheet, [&] { closed = true; });
    QApplication::setActiveWindow(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    EXPECT_EQ(QApplication::focusWidget(), sheet);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(first->isChecked());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(pumpUntil([&] { return closed; }));
}

TEST(ValueSlider, DragCommitsOnceAtTheEnd) {
    uiApp();
    SliderFixture f;
    auto* s = f.slider.slider();
    s->setSliderDown(true);
    for (int p : {300, 400, 700})
        s->setSliderPosition(p);
    EXPECT_EQ(f.commits, 0);
    EXPECT_DOUBLE_EQ(f.value, 1.4) << "a drag writes the value as it goes";
    EXPECT_EQ(f.slider.readout(), "140%");
    s->setSliderDown(false);
    EXPECT_EQ(f.commits, 1);
}

TEST(ValueSlider, EachKeyboardStepCommits) {
    uiApp();
    SliderFixture f;
    f.slider.show();
    QTest::keyClick(f.slider.slider(), Qt::Key_Right);
    QTest::keyClick(f.slider.slider(), Qt::Key_Right);
    EXPECT_EQ(f.commits, 2);
    EXPECT_NEAR(f.value, 0.54, 1e-9);
}

TEST(ValueSlider, ReadoutFollowsFormatAndRefresh) {
    uiApp();
    SliderFixture f;
    f.value = 1.5;
    f.slider.refresh();
    EXPECT_EQ(f.slider.readout(), "150%") << "the default format is a whole percentage";
    EXPECT_EQ(f.commits, 0) << "a refresh is no user change";
    EXPECT_EQ(ui::ValueSlider::percent(0.456), "46%");
}

TEST(Segmented, PickingTheCurrentValueWritesNothing) {
    uiApp();
    int value = 1, writes = 0;
    ui::Segmented<int> picker({{0, "Left"}, {1, "Middle"}, {2, "Right"}}, {[&] { return value; },
                                                                           [&](const int& v) {
                                                                               value = v;
                                                                               ++writes;
                                                                           }});
    EXPECT_EQ(picker.current(), 1);
    picker.segment(1)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(writes, 0);

    picker.segment(2)->click();
    EXPECT_EQ(writes, 0) << "the write waits for the next turn of the loop";
    ASSERT_TRUE(pumpUntil([&] { return writes == 1; }));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(picker.current(), 2);
}

// Assistive technology sees one choice of several, and a segment's one action picks it as a
// click does; a segment checked without a click (a toggle) is picked as well.
TEST(Segmented, ItsSegmentsAreRadioButtonsWhoseActionPicks) {
    uiApp();
    int value = 1;
    ui::Segmented<int> picker({{0, "Left"}, {1, "Middle"}, {2, "Right"}},
                              {[&] { return value; }, [&](const int& v) { value = v; }});
    for (int i : {0, 2}) {
        SCOPED_TRACE(i);
        QAccessibleInterface* segment = QAccessible::queryAccessibleInterface(picker.segment(i));
        ASSERT_TRUE(segment && segment->actionInterface());
        EXPECT_EQ(segment->role(), QAccessible::RadioButton);
        EXPECT_EQ(segment->text(QAccessible::Name).toStdString(), i == 0 ? "Left" : "Right");
        const QString press = QAccessibleActionInterface::pressAction();
        EXPECT_EQ(segment->actionInterface()->actionNames(), QStringList{press});
        segment->actionInterface()->doAction(press);
        EXPECT_TRUE(pumpUntil([&] { return value == i; }));
        EXPECT_TRUE(segment->state().checked);
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(picker.segment(1))->state().checked);
    }
    picker.segment(1)->toggle();
    EXPECT_TRUE(pumpUntil([&] { return value == 1; }));
}

// Colours taken from the theme follow a change between light and dark; a fixed one stays.
TEST(Theme, TintedWidgetsFollowTheAppearance) {
    auto& app = uiApp();
    QWidget window;
    auto* muted = ui::textLabel("Muted", 12, QFont::Normal, ui::Theme::muted, &window);
    auto* fixed = ui::textLabel("Red", 12, QFont::Normal, ui::Theme::rec(), &window);
    auto* line = ui::hairline(&window, ui::Theme::line2);
    for (auto appearance : {ui::Appearance::dark, ui::Appearance::light}) {
        ui::Theme::apply(app, appearance);
        QCoreApplication::processEvents();
        EXPECT_EQ(muted->palette().color(QPalette::WindowText), ui::Theme::muted());
        EXPECT_EQ(line->palette().color(QPalette::Window), ui::Theme::line2());
        EXPECT_EQ(fixed->palette().color(QPalette::WindowText), ui::Theme::rec());
    }
}

TEST(AppMark, MatchesGoldenAtTwoSizes) {
    uiApp();
    for (int size : {22, 100})
        matchesGoldenFile(ui::appMarkImage(size), golden("app-mark-" + std::to_string(size)));
}

TEST(AppMark, ScalesWithoutChangingProportions) {
    uiApp();
    // At 100 the ring has radius 13 and the dot radius 4: sample across the centre row.
    auto image = ui::appMarkImage(100);
    auto white = [&](int x, int y) { return QColor(image.pixel(x, y)).lightness() > 230; };
    EXPECT_TRUE(white(50, 50)) << "dot";
    EXPECT_FALSE(white(57, 50)) << "between dot and ring";
    EXPECT_TRUE(white(63, 50)) << "ring";
    EXPECT_FALSE(white(68, 50)) << "inside the brackets";
    EXPECT_TRUE(white(23, 28)) << "bracket";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner is rounded";
    EXPECT_EQ(QColor(image.pixel(50, 10)), QColor(8, 123, 230));
}

TEST(AppMark, IconIsTheMarkAtEachSize) {
    uiApp();
    // Painted on a thread of its own and kept unpremultiplied for X: the same pixels either way.
    ui::paintAppMarkAhead();
    const QIcon icon = ui::appMarkIcon();
    for (int size : {16, 48, 128}) {
        const QImage shown = icon.pixmap(QSize(size, size), 1.0).toImage();
        const QImage mark = ui::appMarkImage(size);
        ASSERT_EQ(shown.size(), mark.size());
        int worst = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QColor a = shown.pixelColor(x, y), b = mark.pixelColor(x, y);
                worst =
                    std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
            }
        EXPECT_LE(worst, 1) << size;
    }
}

TEST(Theme, TextStaysLegibleInLightAndDark) {
    auto& app = uiApp();
    for (auto appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        ui::Theme::apply(app, appearance);
        SCOPED_TRACE(appearance == ui::Appearance::light ? "light" : "dark");
        EXPECT_EQ(ui::Theme::current(), appearance);
        for (const QColor& ground : {ui::Theme::ink(), ui::Theme::panel()}) {
            EXPECT_GE(contrast(ui::Theme::text(), ground), 7.0);
            EXPECT_GE(contrast(ui::Theme::muted(), ground), 4.5);
            EXPECT_GE(contrast(ui::Theme::warningText(), ground), 4.5);
        }
        const QPalette p = QApplication::palette();
        EXPECT_GE(contrast(p.color(QPalette::ButtonText), p.color(QPalette::Button)), 7.0);
        EXPECT_GE(contrast(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)), 3.0);
    }
    ui::Theme::apply(app, ui::Appearance::light);
}

// The strongest contrast any pixel of `area` has against the window colour.
double edgeContrast(QWidget& w, QRect area) {
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(ui::Theme::ink());
    w.render(&image);
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), ui::Theme::ink()));
    return best;
}

// A button's icon and text, drawn once in the colours of the moment, follow a later change between
// light and dark: a symbol icon, and the text of a button that carries a style sheet.
TEST(Theme, IconsAndButtonTextsFollowTheAppearance) {
    auto& app = uiApp();
    ui::Theme::apply(app, ui::Appearance::light);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new QToolButton(&window);
    plain->setIcon(ui::symbolIcon(ui::Symbol::plus, 16, ui::Theme::text));
    plain->setIconSize(QSize(16, 16));
    plain->setAutoRaise(true);
    auto* styled = new QToolButton(&window);
    styled->setText(QStringLiteral("Edit"));
    styled->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    styled->setAutoRaise(true);
    layout->addWidget(plain);
    layout->addWidget(styled);
    window.show();
    // The contrast against the window of the button's strongest stroke on the text's side of it
    // (light on dark, dark on light).
    auto ink = [](QWidget* button) {
        const QImage shot = button->grab().toImage();
        const QColor ground = ui::Theme::ink();
        const bool lighter = ui::Theme::text().lightness() > ground.lightness();
        double strongest = 1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if ((c.lightness() > ground.lightness()) == lighter)
                    strongest = std::max(strongest, contrast(c, ground));
            }
        return strongest;
    };
    for (auto appearance : {ui::Appearance::dark, ui::Appearance::light}) {
        SCOPED_TRACE(appearance == ui::Appearance::dark ? "dark" : "light");
        ui::Theme::apply(app, appearance);
        QCoreApplication::processEvents();
        EXPECT_GE(ink(plain), 3);
        EXPECT_EQ(styled->palette().color(QPalette::ButtonText), ui::Theme::text());
    }
}

TEST(ControlStyle, ControlsThatAreOffStandOutInLightAndDark) {
    uiApp();
    for (auto appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        ui::Theme::apply(uiApp(), appearance);
        QCheckBox box(QStringLiteral("Show clicks"));
        QRadioButton radio(QStringLiteral("Fade"));
        QLineEdit field;
        for (QWidget* w : std::initializer_list<QWidget*>{&box, &radio, &field}) {
            w->resize(w->sizeHint());
            QStyleOptionButton option;
            option.initFrom(w);
            QRect area =
                w == &field ? w->rect()
                : w == &box
                    ? w->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, w)
                    : w->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, w);
            // Non-text parts need 3:1 against what surrounds them.
            EXPECT_GE(edgeContrast(*w, area), 3.0)
                << w->metaObject()->className() << (appearance == ui::Appearance::dark);
        }
    }
    ui::Theme::apply(uiApp(), ui::Appearance::light);
}

// A tool button that opens its menu at once shows the menu arrow clear of its label, with or
// without a symbol beside the text.
TEST(ControlStyle, AMenuArrowKeepsClearOfTheLabel) {
    uiApp();
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    // Columns holding any pixel that differs between two renderings of the same size.
    auto inkColumns = [](QToolButton& a, QToolButton& b) {
        QImage one(a.size(), QImage::Format_ARGB32), two(a.size(), QImage::Format_ARGB32);
        a.render(&one);
        b.render(&two);
        std::vector<int> columns;
        for (int x = 0; x < one.width(); ++x)
            for (int y = 0; y < one.height(); ++y)
                if (one.pixel(x, y) != two.pixel(x, y)) {
                    columns.push_back(x);
                    break;
                }
        return columns;
    };
    for (auto style : {Qt::ToolButtonTextOnly, Qt::ToolButtonTextBesideIcon})
        for (const char* text : {"Import", "Save Subtitles", "Looks"}) {
            SCOPED_TRACE(text);
            QToolButton withMenu, plain, bare;
            for (QToolButton* b : {&withMenu, &plain, &bare}) {
                b->setToolButtonStyle(style);
                b->setIcon(QIcon(symbolPixmap(ui::Symbol::folder, 14, Qt::black)));
                b->setPopupMode(QToolButton::InstantPopup);
            }
            withMenu.setText(QString::fromUtf8(text));
            plain.setText(QString::fromUtf8(text));
            withMenu.setMenu(&menu);
            withMenu.resize(withMenu.sizeHint());
            plain.resize(withMenu.size());
            bare.resize(withMenu.size());
            const auto arrow = inkColumns(withMenu, plain);
            const auto label = inkColumns(plain, bare);
            ASSERT_FALSE(arrow.empty());
            ASSERT_FALSE(label.empty());
            EXPECT_LT(label.back() + 1, arrow.front())
                << "label to " << label.back() << ", arrow from " << arrow.front();
        }
}

// With no file manager to start, the user is told and learns where the item is; a file manager
// that starts raises nothing.
TEST(FileManagerOpener, AFileManagerThatFailsToStartIsReported) {
    uiApp();
    TempDir bin;
    // Stands in for xdg-open: fails for folders named "broken", opens the others.
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\ncase \"$1\" in *broken*) exit 4;; esac\nexit 0\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    TempDir empty;
    TempDir items;
    std::filesystem::create_directories(items / "fine");
    std::filesystem::create_directories(items / "broken");
    struct Case {
        const char* name;
        std::filesystem::path path, item;
    } cases[] = {
        {"xdg-open ends with an error", bin.path(), items / "broken"},
        {"no xdg-open at all", empty.path(), items / "fine"},
    };
    // Alerts that name `item`, over whichever window was active.
    auto alertsFor = [](const std::filesystem::path& item) {
        std::vector<QMessageBox*> found;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->isVisible() &&
                box->informativeText().contains(QString::fromStdString(item.string()) + "”"))
                found.push_back(box);
        return found;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.show();
        ScopedEnv env({"PATH=" + c.path.string()});
        // A folder that opens first: only the failing one may be reported.
        const auto open = ui::folderOpener(&window);
        if (c.path == bin.path()) open(items / "fine");
        open(c.item);
        ASSERT_TRUE(pumpUntil([&] { return !alertsFor(c.item).empty(); }));
        if (c.path == bin.path()) {
            EXPECT_TRUE(alertsFor(items / "fine").empty());
        }
        for (auto* box : alertsFor(c.item))
            box->done(0);
    }
}

TEST(PanelLook, OpaqueLookInLightAndDark) {
    auto& app = uiApp();
    for (auto appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        ui::Theme::apply(app, appearance);
        QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            ui::paintPanel(p, QRectF(0, 0, 120, 60), 16, true);
        }
        const char* name = appearance == ui::Appearance::light ? "panel-light" : "panel-dark";
        matchesGoldenFile(image, golden(name));
        EXPECT_EQ(QColor(image.pixel(60, 30)), ui::Theme::panel()) << "opaque fill";
    }
    ui::Theme::apply(app, ui::Appearance::light);
}

} // namespace
} // namespace velmo::test
