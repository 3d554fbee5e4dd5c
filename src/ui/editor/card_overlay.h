#pragma once

// The title or end card playing over the preview's picture while the model shows one: the card's
// picture, faded, lifted or scaled away by the take's card transition, redrawn every display frame
// (a still frame while the show is paused). Lets every click through.
//
// Threads: main thread.

#include "editor/editor_model.h"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace velmo::ui {

class CardOverlay : public QWidget {
public:
    CardOverlay(std::shared_ptr<EditorModel> model, Clock& clock, QWidget* parent);

    // Covers the picture and follows the model's card show.
    void place(const QRect& picture);
    // Draws the picture's edge over the card, in this widget's points.
    std::function<void(QPainter&)> edge;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<EditorModel> model_;
    Clock& clock_;
    QImage image_;
    QTimer frames_;
};

} // namespace velmo::ui
