#pragma once

// Reading a pattern movie (tests/support/media_fixture.h) off the screen in the end-to-end runs:
// where its picture is, and which frame it shows.

#include <QImage>
#include <QRect>
#include <algorithm>

namespace velmo::test {

constexpr int kPatternBits = 12; // as the pattern movie writes them

// Where a pattern movie's picture is on screen, found by its red lower-left quarter in the left
// half of the window (the camera bubble, the same pattern, sits further right); empty when no
// pattern is visible.
inline QRect patternRect(const QImage& shot) {
    int left = shot.width(), right = -1, top = shot.height(), bottom = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width() / 2; ++x) {
            const QRgb p = shot.pixel(x, y);
            if (qRed(p) > 170 && qGreen(p) < 70 && qBlue(p) < 70) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    if (right < left + 8 || bottom < top + 8) return {};
    const int width = 2 * (right - left + 1), height = 2 * (bottom - top + 1);
    return {left, top - height / 2, width, height};
}

// The frame number a pattern movie shows on screen; -1 when none is readable.
inline int shownFrame(const QImage& shot) {
    const QRect r = patternRect(shot);
    if (r.isEmpty()) return -1;
    const int y = r.y() + r.height() / 4;
    int number = 0;
    for (int bit = 0; bit < kPatternBits; ++bit) {
        const int x = r.x() + (2 * bit + 1) * r.width() / (2 * kPatternBits);
        const QRgb p = shot.pixel(x, y);
        const int level = (qRed(p) + qGreen(p) + qBlue(p)) / 3;
        if (level > 160)
            number |= 1 << bit;
        else if (level > 90)
            return -1;
    }
    return number;
}

} // namespace velmo::test
