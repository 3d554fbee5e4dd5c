#pragma once

// The live preview on the graphics processor: OpenGL 3.3 core or OpenGL ES 3 through Qt, with
// the shader source carried in the program and compiled when the instance is made. Layer
// pictures are uploaded once into mipmapped textures kept by picture identity; video planes are
// uploaded each frame and converted in the shader.
//
// Threads: all GL work runs on the instance's own thread, where its context lives; draw() may be
// called from any thread and is serialised by a lock. The instance must be made on the GUI
// thread (its offscreen surface belongs there), after the QGuiApplication exists.

#include "render/preview/live_preview.h"

#include <QString>
#include <memory>

namespace velmo {

class GlPreview final : public LivePreview {
public:
    GlPreview();
    ~GlPreview() override;
    GlPreview(const GlPreview&) = delete;
    GlPreview& operator=(const GlPreview&) = delete;

    // The one instance of the process, made on first use; it lives until the process ends.
    static GlPreview& shared();

    // The shared instance when a graphics processor draws it; none without a context or on a
    // software renderer, where drawing playback frames on the CPU's full path is faster. Call on
    // the GUI thread.
    static LivePreview* forPlayback();

    // True when a context and both shader programs were made; else every draw answers false.
    bool available() const;
    // The GL renderer's name, for logs and benchmarks ("" without a context).
    QString renderer() const;
    // Layer pictures uploaded and kept (at most 25).
    int bakedCount() const;

    // Answers false, drawing nothing, for every GL error met on the way: the frame then goes to
    // the full renderer.
    bool draw(const LiveFrame& frame, const VideoPlanes& screen, const VideoPlanes* camera,
              QImage& out, const std::function<void()>& finish = {}) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmo
