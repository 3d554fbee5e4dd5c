#include "render/scene/squircle.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(Squircle, CornerSizes) {
    struct Case {
        QRectF rect;
        double radius;
        bool continuous;
        double expected;
    };
    const Case cases[] = {
        {{0, 0, 40, 10}, 10, false, 5}, // half the height
        {{0, 0, 40, 10}, 10, true, 5},  // min(13, 20, 5)
        {{0, 0, 100, 100}, 10, true, 13},
        {{0, 0, 100, 100}, 10, false, 10},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Squircle::cornerSize(c.rect, c.radius, c.continuous), c.expected);
}

TEST(Squircle, Outlines) {
    EXPECT_TRUE(Squircle::path(QRectF(0, 0, 0, 10), 4, false, false).isEmpty());
    // A tiny radius gives the plain rectangle.
    const QPainterPath plain = Squircle::path(QRectF(0, 0, 40, 10), 0.005, false, false);
    EXPECT_EQ(plain.boundingRect(), QRectF(0, 0, 40, 10));
    EXPECT_TRUE(plain.contains(QPointF(0.5, 0.5)));
    // Circular corners: 4 × 9 points; continuous: 4 × 17.
    EXPECT_EQ(Squircle::path(QRectF(0, 0, 100, 50), 10, false, false).elementCount(), 4 * 9 + 1);
    EXPECT_EQ(Squircle::path(QRectF(0, 0, 100, 50), 10, false, true).elementCount(), 4 * 17 + 1);
    // The continuous corner hugs its corner more tightly than the circle of the same size.
    const QPainterPath round = Squircle::path(QRectF(0, 0, 100, 100), 20, false, false);
    const QPainterPath smooth = Squircle::path(QRectF(0, 0, 100, 100), 20 / 1.3, false, true);
    EXPECT_FALSE(round.contains(QPointF(4, 4)));
    EXPECT_TRUE(smooth.contains(QPointF(6, 6)));
}

TEST(Squircle, SquareCornersGoWhereAsked) {
    const QRectF rect(0, 0, 100, 50);
    // y grows downwards: the top is y = 0.
    const QPainterPath top = Squircle::path(rect, 10, true, false);
    EXPECT_TRUE(top.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(top.contains(QPointF(99.5, 0.5)));
    EXPECT_FALSE(top.contains(QPointF(0.5, 49.5)));
    EXPECT_FALSE(top.contains(QPointF(99.5, 49.5)));
    const QPainterPath bottom = Squircle::path(rect, 10, Squircle::Square::bottom, false);
    EXPECT_FALSE(bottom.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(bottom.contains(QPointF(0.5, 49.5)));
}

} // namespace
} // namespace velmo
