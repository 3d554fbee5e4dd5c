#pragma once

// Background swatches: a square tile with rounded corners showing a preset, a colour or a
// picture, ringed in the accent colour when chosen; and the grid that holds them in five equal
// columns, every cell square at any width (never narrower than 10 points).
//
// Threads: main thread.

#include "render/scene/backgrounds.h"

#include <QAbstractButton>
#include <functional>
#include <vector>

namespace velmo::ui {

// Draws a preset over `area`: its base colour, then each blob as a radial gradient from its
// colour to transparent at r × the longer side.
void paintPreset(QPainter& painter, const QRectF& area, const Backgrounds::Preset& preset);

class Swatch final : public QAbstractButton {
public:
    using Content = std::function<void(QPainter&, const QRectF&)>;
    Swatch(const QString& help, Content content, std::function<bool()> selected,
           QWidget* parent = nullptr);

    bool selected() const { return selected_(); }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Content content_;
    std::function<bool()> selected_;
};

class SwatchGrid final : public QWidget {
public:
    static constexpr int kColumns = 5;
    static constexpr int kGap = 8;
    static constexpr int kLeast = 10;

    explicit SwatchGrid(QWidget* parent = nullptr);
    Swatch* add(Swatch* swatch);
    const std::vector<Swatch*>& swatches() const { return swatches_; }
    // Repaints the tiles (their selection and content follow the edit).
    void refresh();

    // The side of a cell for a grid this wide.
    static int cellSide(int width);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    std::vector<Swatch*> swatches_;
};

} // namespace velmo::ui
