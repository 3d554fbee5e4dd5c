#pragma once

// The pictures of timeline blocks and freeze markers, drawn once per kind, state, appearance and
// pixel ratio and then stretched (three slices: two rounded caps with the trim handles and a
// middle column), and their labels elided once per label and width.
//
// Threads: main thread (pictures and fonts).

#include "ui/timeline/segment_lane.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <cstdint>
#include <string>
#include <unordered_map>

class QPainter;

namespace velmo::ui::timeline {

inline constexpr double kBlockTop = 5;
inline constexpr double kBlockHeight = 26;
inline constexpr double kBlockMinWidth = 8;
inline constexpr double kHandleWidth = 9;
inline constexpr double kMarkerTop = 7;
inline constexpr double kMarkerHeight = 22;
inline constexpr double kMarkerLead = 6; // the marker starts 6 points before its time

class BlockArt {
public:
    static QColor fill(SegmentLane::Kind kind);
    static QColor labelColour(SegmentLane::Kind kind, bool dark);

    // The block over `rect` (points, 26 high).
    void paintBlock(QPainter& p, const QRectF& rect, SegmentLane::Kind kind, bool selected,
                    bool dark, double dpr);
    void paintLabel(QPainter& p, const QRectF& rect, const std::string& label,
                    SegmentLane::Kind kind, bool dark);

    // A freeze marker's text ("2s") and width in points.
    static QString freezeText(double duration);
    double freezeWidth(double duration) const;
    // The marker with its top-left corner at `at`.
    void paintFreeze(QPainter& p, QPointF at, double duration, bool selected, bool dark,
                     double dpr);

    // Drops every picture (after a change of appearance).
    void clear();

private:
    const QPixmap& blockSlices(SegmentLane::Kind kind, bool selected, bool dark, double dpr);
    const QPixmap& marker(const QString& text, bool selected, bool dark, double dpr);

    QFont labelFont_ = labelFont();
    QFont markerFont_ = markerFont();
    static QFont labelFont();
    static QFont markerFont();
    std::unordered_map<std::uint64_t, QPixmap> slices_;
    std::unordered_map<std::uint64_t, QPixmap> narrow_; // blocks too narrow to slice, by width
    std::unordered_map<std::string, QPixmap> markers_;
    std::unordered_map<std::string, QStaticText> labels_; // by label and width
};

} // namespace velmo::ui::timeline
