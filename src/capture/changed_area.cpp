/*
 * Computes the area of a union of rectangles by sweeping over x. Each rectangle is clipped to the
 * unit square, and the x edges that remain cut the square into columns. In each column the y
 * intervals are sorted and merged, so overlaps add their height once.
 */
#include "capture/changed_area.h"

#include <algorithm>
#include <utility>

namespace velmo {

double coveredShare(const std::vector<Rect>& rects) {
    struct Span {
        double x0, x1, y0, y1;
    };
    std::vector<Span> spans;
    std::vector<double> edges;
    for (const auto& r : rects) {
        Span s{std::max(r.origin.x, 0.0), std::min(r.origin.x + r.size.width, 1.0),
               std::max(r.origin.y, 0.0), std::min(r.origin.y + r.size.height, 1.0)};
        // Also leaves out NaN: no comparison with it holds.
        if (!(s.x0 < s.x1 && s.y0 < s.y1)) continue;
        spans.push_back(s);
        edges.push_back(s.x0);
        edges.push_back(s.x1);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Column by column between neighbouring x edges: the covered height of each, once.
    double share = 0;
    std::vector<std::pair<double, double>> column;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        column.clear();
        // Every span's own edges are among the cuts, so a span covers a column fully or not at
        // all.
        for (const auto& s : spans)
            if (s.x0 <= edges[i] && s.x1 >= edges[i + 1]) column.emplace_back(s.y0, s.y1);
        std::sort(column.begin(), column.end());
        double height = 0, top = 0, bottom = 0;
        bool open = false;
        for (const auto& [y0, y1] : column) {
            // Sorted by top, an interval starting within the open one extends it: 0–0.5 and
            // 0.3–0.8 become 0–0.8.
            if (open && y0 <= bottom) {
                bottom = std::max(bottom, y1);
                continue;
            }
            if (open) height += bottom - top;
            top = y0;
            bottom = y1;
            open = true;
        }
        if (open) height += bottom - top;
        share += (edges[i + 1] - edges[i]) * height;
    }
    // Rounding in the sum could push full coverage slightly above 1.
    return std::min(share, 1.0);
}

} // namespace velmo
