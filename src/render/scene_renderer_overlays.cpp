// The overlay layers between the screen and the cut dip: callouts, click ripples, cursor,
// camera, logo, caption line, keystrokes and text screens. Each receives the frame's stage and
// draws onto the stack (tilted and blurred with the screen) or onto the finished frame. They are
// filled in layer by layer; until a layer exists it draws nothing.

#include "render/scene_renderer.h"

namespace velmo {

void SceneRenderer::drawCallouts(QPainter&, const Stage&) {}

void SceneRenderer::drawRipples(QPainter&, const Stage&) {}

void SceneRenderer::drawCursor(QPainter&, const Stage&) {}

void SceneRenderer::placeCamera(QImage&, const QImage&, const Stage&) {}

void SceneRenderer::drawLogo(QPainter&, const Stage&) {}

bool SceneRenderer::drawCaption(QPainter&, const Stage&) {
    return false;
}

void SceneRenderer::drawKeystrokes(QPainter&, const Stage&, bool) {}

void SceneRenderer::drawTextScreen(QImage&, const Stage&) {}

} // namespace velmo
