// The area picker's own texts over the frozen picture of the screen.

#include "ui/recording/area_picker.h"
#include "ui_test_support.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace velmo::test {
namespace {

// Over a light picture (a page of text, a light desktop) the hint stays readable: it sits on a
// dark backing, as the picker's other texts do.
TEST(AreaPicker, TheHintHasABackingOverALightPicture) {
    uiApp();
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage light(screen->size(), QImage::Format_RGB32);
    light.fill(Qt::white);
    auto* picker = ui::AreaPicker::pick(
        screen, std::nullopt, [](std::optional<Rect>) {}, light);
    const QImage shown = picker->grab().toImage();
    widgetShot(*picker, "area-picker-hint");
    // Just above the hint's line of text, across the middle: the backing, not the dimmed page.
    const QPoint centre = shown.rect().center();
    int darkest = 255;
    for (int x = centre.x() - 60; x <= centre.x() + 60; ++x)
        darkest = std::min(darkest, qGray(shown.pixel(x, centre.y() - 11)));
    EXPECT_LT(darkest, 90) << "the hint is drawn straight on the page";
    picker->releaseKeyboard();
    picker->releaseMouse();
    delete picker;
}

} // namespace
} // namespace velmo::test
