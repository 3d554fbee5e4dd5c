#pragma once

// The upper half of the editor: the finished video as the preview player presents it, fitted at
// the output's aspect with rounded corners, a soft shadow and a hairline border, and the editors
// over it (callout and mask editor, camera handle, title and end cards). A click on the picture
// moves the selected zoom's pinned focus when it has one, else plays or pauses.
//
// The player hands over each presented frame (an implicitly shared image, on the main thread);
// only the newest is kept and painted. Until the first one, the take's poster (a still of its
// screen) is drawn, fitted, where there is one. The shadow and the corner cover are cached per
// size.
//
// Threads: main thread.

#include "editor/editor_model.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <memory>

namespace velmo::ui {

class CameraHandle;
class CardOverlay;
class OverlayEditor;
class PreviewPoster;

class PreviewView : public QWidget {
public:
    // `clock` is the one the model times its card shows with; `poster` (may be none) is shown
    // until the first frame.
    PreviewView(std::shared_ptr<EditorModel> model, Clock& clock,
                std::shared_ptr<PreviewPoster> poster = {}, QWidget* parent = nullptr);
    ~PreviewView() override;

    // Where the picture is drawn, in this view's points.
    QRect pictureRect() const;
    const QImage& frame() const { return frame_; }
    OverlayEditor* overlayEditor() const { return overlay_; }
    CameraHandle* cameraHandle() const { return camera_; }
    CardOverlay* cardOverlay() const { return card_; }

    // The click rule for a point in unit coordinates of the picture.
    void click(Point unit);
    // Draws `frame` as the newest picture.
    void present(const QImage& frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void placeOverlays();
    void dropPoster();
    void cacheFrameArt(const QRect& picture);
    // The rounded corners and the border over the picture at `picture`.
    void paintEdge(QPainter& p, const QRect& picture) const;

    std::shared_ptr<EditorModel> model_;
    QImage frame_;
    std::shared_ptr<PreviewPoster> poster_; // until the first frame
    OverlayEditor* overlay_;
    CameraHandle* camera_;
    CardOverlay* card_;
    Subscription changes_;
    Subscription ticks_;
    // Cached per picture rectangle and appearance.
    QRect artFor_;
    QColor artInk_;
    QPixmap shadow_;
    QPoint shadowAt_;
    std::array<QPixmap, 4> corners_; // what lies outside the rounded corner, and its border arc
    std::array<QPoint, 4> cornerAt_;
    int cornerSize_ = 0;
};

} // namespace velmo::ui
