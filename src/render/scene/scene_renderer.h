#pragma once

// Draws one finished frame of a take from the captured screen frame, the captured camera frame,
// a source time and a RenderScene. Every preview frame that is not drawn by the GPU path, every
// exported frame and every sequence clip comes from draw().
//
// Pictures are QImages in premultiplied ARGB32 (sRGB), in output pixels with the origin at the
// top-left and y downwards; take positions (normalised, y from the top) meet them through
// Framing.
//
// Threads: one renderer per compositor, which calls draw(), blend() and the layer producers on
// its own queue. The caches are guarded by RenderCache's mutex, so several threads may share a
// renderer; static members keep no state.

#include "model/style.h"
#include "model/timeline_items.h"
#include "model/tone.h"
#include "render/kernels/planar_kernels.h"
#include "render/layers/camera_bubble.h"
#include "render/preview/live_frame.h"
#include "render/scene/framing.h"
#include "render/scene/render_cache.h"
#include "render/scene/render_context.h"
#include "render/scene/render_scene.h"
#include "render/scene/shared_image.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSize>
#include <QTransform>
#include <optional>
#include <variant>
#include <vector>

namespace velmo {

class SceneRenderer {
public:
    SceneRenderer() = default;
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // The one image-processing context and colour space of the process.
    static RenderContext& context() { return RenderContext::shared(); }
    static const QColorSpace& colorSpace() { return RenderContext::colorSpace(); }

    // The frame at source time t, exactly `out` in size. `camera` may be null. Never fails: a
    // layer with nothing to draw is left out. `recorded` is the size of the captured frame that
    // `screen` shows, when the picture was decoded smaller (see screenDetail()); empty: the
    // picture's own size.
    QImage draw(const QImage& screen, const QImage* camera, double t, const RenderScene& scene,
                QSize out, QSizeF recorded = {});
    // The smallest picture of a captured frame of `recorded` pixels from which draw() makes frame
    // t as it would from the whole frame: the size the screen is drawn at when it is drawn
    // smaller (at the nearest even width), else `recorded` itself, and always `recorded` when the
    // frame grades or masks the captured pixels themselves (film grain, timed masks).
    static QSizeF screenDetail(QSizeF recorded, double t, const RenderScene& scene, QSizeF out);

    // --- Transitions ---
    // Mixes the frames on both sides of a cut at progress p (0..1) in a blending cut style.
    static QImage blend(const QImage& outgoing, const QImage& incoming, double p, CutStyle style,
                        QSize out);
    // The image with every pixel's opacity multiplied by alpha.
    static QImage withAlpha(const QImage& image, double alpha);

    // --- Whole-output layers (cached) ---
    // The static background over (0, 0, out).
    Layer background(const Style& style, QSizeF out);
    // The soft drop shadow of the screen `rect` (before the zoom); empty when there is none.
    Layer shadowLayer(const Style& style, const QRectF& rect, QSizeF out);
    // Frame art whose screen opening lies on `rect`; none when there is nothing to draw.
    std::optional<Layer> chromeLayer(const Style& style, const QRectF& rect, QSizeF out);
    // The background with the shadow and frame art of `rect` laid on it, over (0, 0, out): what
    // lies beneath an unzoomed screen, as one picture.
    Layer backdrop(const Style& style, const QRectF& rect, QSizeF out);
    // The key backdrop() keeps its picture under.
    static std::string backdropKey(const Style& style, const QRectF& rect, QSizeF out);

    // --- Corners, masks and camera effects ---
    // A white rounded shape on transparency, 2048 pixels along its long side with the rect's
    // proportions, to be stretched over the rect. Null when it would be under 2 pixels.
    SharedImage maskShape(const QRectF& rect, double radius, bool squareTop, bool continuous);
    // The size of maskShape()'s picture for `rect`; empty when there would be none.
    static QSize maskSize(const QRectF& rect);
    // The timed masks active at t on the captured screen (image pixels).
    static QImage applyMasks(const std::vector<Mask>& masks, const QImage& screen, double t);
    // Darkens the edges of the placed screen `rect`, inside `shape`.
    static void vignetted(QPainter& painter, const QPainterPath& shape, const QRectF& rect,
                          double amount);
    // Dims everything around the zoom's focus point.
    static void spotlight(QPainter& painter, const Framing& f, QSizeF out);
    // The perspective that tilts the canvas by `amount`.
    static QTransform tilted(double amount, const QRectF& canvas, QSizeF out);

    // --- Grading ---
    // Grades the image in place with the tone's colour cube and film grain at time t. `origin`
    // is where the image's top-left pixel lies in the picture being graded (for a cut-out).
    void graded(QImage& image, const Tone& tone, double t, QPoint origin = {});
    // The part `region` of the image graded as graded() grades it, as a picture of its own:
    // copied and looked up in one pass.
    QImage gradedCopy(const QImage& image, QRect region, const Tone& tone, double t);

    // --- Straight into an encoder's pictures ---
    // Draws frame t into `canvas` (8-bit 4:2:0 of the output's size) from the captured frame as
    // planes at about the size it is drawn (`screen`, of a capture of `recorded` pixels), when the
    // frame holds only what this draws: the screen on its backdrop (cropped, graded, vignetted,
    // with its corners, shadow and frame art), click ripples and the cursor, unzoomed and still.
    // False, the canvas untouched, for any other frame: draw() makes those. No camera or card is
    // drawn here; the caller leaves frames that have one to draw().
    bool drawPlanes(const PlanesView& screen, QSizeF recorded, double t, const RenderScene& scene,
                    const Planes& canvas);
    // Whether drawPlanes() draws frame t from planes of `screen` pixels into an `out` canvas:
    // asked before the planes are made.
    static bool takesPlanes(QSize screen, QSizeF recorded, double t, const RenderScene& scene,
                            QSize out);

    // --- Cards ---
    // The frame with an intro or end card over it at reveal 0 (all card) to 1 (gone).
    QImage withCard(const Card& card, double reveal, const QImage& frame, const Style& style,
                    QSize out);

    // --- Fast path for plain playback frames ---
    // The frame at t described for the live preview, or nothing when only draw() can show it.
    // `screen` is the captured frame's size. Renders nothing itself: every picture placed comes
    // from the caches, so the same objects come back while nothing changes.
    std::optional<LiveFrame> live(QSize screen, const QImage* camera, double t,
                                  const RenderScene& scene, QSize out);
    // The same, with the reason when the frame is refused.
    std::variant<LiveFrame, LiveRefusal> describeLive(QSize screen, const QImage* camera, double t,
                                                      const RenderScene& scene, QSize out);
    // The refusals decided by the scene and time alone, before any framing.
    static std::optional<LiveRefusal> liveRefusal(const RenderScene& scene, double t, QSizeF out);

    // Fixes a freshly made picture before it goes into a cache (see shared_image.h).
    static SharedImage held(QImage image) { return velmo::held(std::move(image)); }

    RenderCache& cache() { return cache_; }

private:
    // What the layers of one frame share.
    struct Stage {
        const RenderScene& scene;
        double t;
        QSizeF out;
        double u; // output pixels per design unit
        double k; // output pixels per captured pixel, zoom included
        const Framing& f;
        QSizeF recorded; // the captured frame's size; the screen picture may be smaller
    };
    // The blur of the camera's move between the previous frame and this one.
    struct CameraBlur {
        bool radial = false; // towards `centre`, else along `angle`
        double amount = 0;
        QPointF centre;
        double angle = 0;
    };
    // None while the camera stands still (or the look has no motion blur).
    static std::optional<CameraBlur> cameraBlur(const RenderScene& scene, const Framing& f,
                                                double t, QSizeF screen, QSizeF out);
    // The whole pixels inside a rounded rectangle whose corners reach `corner` in from its edges.
    static QRegion inside(const QRectF& rect, double corner);
    // Output pixels per captured pixel, zoom included; 0 without a screen.
    static double screenScale(const Framing& f, const Style& style, QSizeF recorded, QSizeF out);

    // The screen ready to be drawn: `image` through `transform` lands in output pixels, cut to
    // `shape`.
    struct ScreenPiece {
        QImage image;
        QTransform transform;
        QPainterPath shape;
        double corner = 0; // how far the rounded corners reach in from the edges
    };

    // Lays a layer on through `transform` (after the painter's own).
    static void drawLayer(QPainter& painter, const Layer& layer, const QTransform& transform);
    std::optional<ScreenPiece> prepareScreen(const QImage& screen, const Stage& s,
                                             const QRectF& zoomed, const QRectF& canvas);
    // The backdrop's picture as planes (luma rows, then chroma rows with Cb left and Cr right),
    // kept beside it.
    SharedImage backdropPlanes(const Layer& backdrop, const std::string& key);
    // How much of each pixel of `edge` the shape covers (Alpha8 over the edge's bounding
    // rectangle), cached while the shape stays.
    SharedImage edgeCoverage(const QPainterPath& shape, const QRegion& edge);
    // The piece's pixels in `edge` (output pixels; the target's pixel (0, 0) is `origin`),
    // antialiased along its shape.
    void drawEdge(QImage& target, const ScreenPiece& piece, const QRegion& edge, QPoint origin);

    // Overlay layers, drawn in this order between the screen and the cut dip. Each draws
    // nothing until its layer is built.
    void drawCallouts(QPainter& stack, const Stage& s);
    void drawRipples(QPainter& stack, const Stage& s);
    void drawCursor(QPainter& stack, const Stage& s);
    void placeCamera(QImage& frame, const QImage& camera, const Stage& s);
    void drawLogo(QPainter& frame, const Stage& s);
    // True when a caption line was drawn (the keystroke overlay then keeps clear of it).
    bool drawCaption(QPainter& frame, const Stage& s);
    void drawKeystrokes(QPainter& frame, const Stage& s, bool clearOfCaption);
    void drawTextScreen(QImage& frame, const Stage& s);

    RenderCache cache_;
    PersonMasks personMasks_; // camera masks, guarded by their own mutex
};

} // namespace velmo
