#pragma once

// A button drawn in code that shows whether its option is the chosen one (corner grids, colour
// swatches). It asks `chosen` each time it paints.
//
// Threads: main thread.

#include <QAbstractButton>
#include <functional>

class QPainter;

namespace velmo::ui {

class ChoiceTile final : public QAbstractButton {
public:
    using Paint = std::function<void(QPainter&, const QRectF& bounds, bool chosen)>;
    ChoiceTile(const QString& name, std::function<bool()> chosen, Paint paint,
               QWidget* parent = nullptr);
    bool chosen() const { return chosen_(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::function<bool()> chosen_;
    Paint paint_;
};

} // namespace velmo::ui
