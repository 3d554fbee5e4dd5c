/*
 * Draws a playback frame by running the GL calls as jobs on one thread and reading the pixels back
 * into a QImage. The constructor starts the thread and runs setUp(), which compiles two programs
 * and makes the GL objects; draw() then passes render() to run() and blocks until it answers.
 * render() first uploads pictures and gathers vertices and quads in step, then draws the quads in
 * order into an offscreen texture. The destructor runs tearDown() on the same thread before
 * stopping it.
 */
#include "render/preview/gl_preview.h"

#include "model/string_table.h"
#include "render/scene/render_context.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace velmo {

namespace {

// Shared by both programs: one vertex is a clip-space position, the picture's and the mask's
// texture coordinates.
constexpr const char* kVertex = R"(
in vec2 position;
in vec2 uv;
in vec2 maskUV;
out vec2 vUV;
out vec2 vMaskUV;
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
    vUV = uv;
    vMaskUV = maskUV;
}
)";

// A premultiplied picture through the green channel of a mask.
constexpr const char* kFlat = R"(
in vec2 vUV;
in vec2 vMaskUV;
uniform sampler2D art;
uniform sampler2D mask;
uniform float alpha;
out vec4 color;
void main() {
    color = texture(art, vUV) * texture(mask, vMaskUV).g * alpha;
}
)";

// Rec. 709 luma and chroma planes to RGB with the frame's matrix and range.
constexpr const char* kVideo = R"(
in vec2 vUV;
in vec2 vMaskUV;
uniform sampler2D lumaPlane;
uniform sampler2D chromaPlane;
uniform sampler2D mask;
uniform sampler2D person;
uniform mat3 fromYCC;
uniform vec3 offset;
uniform float alpha;
out vec4 color;
void main() {
    vec3 ycc = vec3(texture(lumaPlane, vUV).r, texture(chromaPlane, vUV).rg) - offset;
    vec3 rgb = clamp(fromYCC * ycc, 0.0, 1.0);
    color = vec4(rgb, 1.0) * texture(mask, vMaskUV).g * texture(person, vUV).r * alpha;
}
)";

// Compared with > before a new entry goes in, so up to 25 textures are kept; adding one more
// empties the cache first.
constexpr int kBakedLimit = 24;

// Six packed floats, 24 bytes. The attribute pointers in setUp() rely on this order and on there
// being no other fields: the offsets are 0, 8 and 16.
struct Vertex {
    float position[2];
    float uv[2];
    float maskUV[2];
};

} // namespace

struct GlPreview::Impl {
    // The GL thread: runs one job at a time, handed over by run().
    std::thread thread;
    // Held just long enough to hand a job over or pick one up, while `lock` spans a whole draw.
    // Where both are needed, `lock` is taken first.
    std::mutex jobLock;
    std::condition_variable wake;
    std::function<void()> job; // guarded by jobLock
    bool stop = false;         // guarded by jobLock

    std::mutex lock; // held for the whole of draw()
    std::unique_ptr<QOffscreenSurface> surface;

    // GL thread only.
    std::unique_ptr<QOpenGLContext> context;
    QOpenGLExtraFunctions* gl = nullptr;
    std::unique_ptr<QOpenGLShaderProgram> flat, video;
    GLuint vao = 0, vbo = 0, white = 0, fbo = 0, target = 0;
    QSize targetSize;
    GLuint planeTextures[5] = {}; // screen luma, chroma; camera luma, chroma; person
    struct Baked {
        SharedImage image; // kept so its identity is not reused while the entry lives
        GLuint texture = 0;
    };
    // Keyed by the picture's address, not its pixels, so the same picture object is found again in
    // the next frame without comparing contents.
    std::unordered_map<const QImage*, Baked> baked;

    bool ready = false; // set once on the GL thread, read after run() returns
    QString rendererName;

    void loop() {
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock guard(jobLock);
                wake.wait(guard, [&] { return stop || job; });
                // Reached without a job only when stop is set, so a job still waiting at that
                // moment runs before the thread ends.
                if (!job) return;
                next = std::move(job);
                // A moved-from std::function is left in an unspecified state, so it is cleared
                // explicitly; otherwise the next wait could take it for a new job.
                job = nullptr;
            }
            // Runs with jobLock released, so a long job does not hold the mutex that guards the
            // hand-over.
            next();
        }
    }

    // Runs f on the GL thread and returns its result, or rethrows its exception, in the caller.
    // Blocking in get() is what lets jobs capture the caller's locals by reference. There is one
    // job slot, so calls must not overlap: draw() and bakedCount() hold `lock`, and the
    // constructor and destructor call it with no other user around. It must not be called from the
    // GL thread, which would wait for itself, nor before the thread starts.
    template <typename F> auto run(F f) -> decltype(f()) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        {
            std::lock_guard guard(jobLock);
            job = [&task] { task(); };
        }
        wake.notify_one();
        return result.get();
    }

    // Each early return leaves ready false, which makes draw() refuse every frame. The context may
    // exist by then, and tearDown() copes with any stage reached here.
    void setUp() {
        context = std::make_unique<QOpenGLContext>();
        QSurfaceFormat format = surface->format();
        if (QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGL) {
            format.setVersion(3, 3);
            format.setProfile(QSurfaceFormat::CoreProfile);
        } else {
            format.setVersion(3, 0);
        }
        context->setFormat(format);
        if (!context->create() || !context->makeCurrent(surface.get())) return;
        const auto version = context->format().version();
        // Pairs compare major version first, then minor: desktop GL needs 3.3 and ES needs 3.0,
        // the lowest versions that accept the shader headers below.
        if (version < qMakePair(3, context->isOpenGLES() ? 0 : 3)) return;
        gl = context->extraFunctions();
        rendererName =
            QString::fromLatin1(reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER)));
        // The version directive has to come before any other shader code, so it is put in front of
        // the shared sources. ES has no default float precision in fragment shaders, hence the
        // extra line there.
        const QByteArray header = context->isOpenGLES()
                                      ? untranslated("#version 300 es\nprecision highp float;\n")
                                      : "#version 330 core\n";
        flat = program(header, kFlat);
        video = program(header, kVideo);
        if (!flat || !video) return;

        gl->glGenVertexArrays(1, &vao);
        gl->glGenBuffers(1, &vbo);
        // The vertex array records the attribute pointers together with the buffer bound when they
        // are set, so render() can refill the same buffer and bind the array without describing
        // the layout again.
        gl->glBindVertexArray(vao);
        gl->glBindBuffer(GL_ARRAY_BUFFER, vbo);
        for (GLuint i = 0; i < 3; ++i) {
            gl->glEnableVertexAttribArray(i);
            gl->glVertexAttribPointer(i, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                      reinterpret_cast<const void*>(i * 2 * sizeof(float)));
        }
        gl->glGenTextures(5, planeTextures);
        for (GLuint t : planeTextures)
            parameters(t, false);
        // One white texel stands in wherever a quad has no mask or person texture. Multiplying by
        // 1 changes nothing, so the shaders need no separate variants.
        const unsigned char opaqueWhite[4] = {255, 255, 255, 255};
        gl->glGenTextures(1, &white);
        parameters(white, false);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         opaqueWhite);
        gl->glGenFramebuffers(1, &fbo);
        gl->glGenTextures(1, &target);
        // Covers the object creation above as a whole, since GL keeps an error until it is read.
        ready = gl->glGetError() == GL_NO_ERROR;
    }

    void tearDown() {
        // gl is still null if setUp() stopped before fetching the functions, and then no GL
        // objects were made. Names that stayed 0 after a later stop are ignored by the delete
        // calls.
        if (context && surface && context->makeCurrent(surface.get()) && gl) {
            for (auto& [key, entry] : baked)
                gl->glDeleteTextures(1, &entry.texture);
            gl->glDeleteTextures(5, planeTextures);
            gl->glDeleteTextures(1, &white);
            gl->glDeleteTextures(1, &target);
            gl->glDeleteFramebuffers(1, &fbo);
            gl->glDeleteBuffers(1, &vbo);
            gl->glDeleteVertexArrays(1, &vao);
            // The programs own GL objects, so they go while the context is still current, and the
            // context itself is destroyed on this thread after them.
            flat.reset();
            video.reset();
            context->doneCurrent();
        }
        baked.clear();
        context.reset();
    }

    std::unique_ptr<QOpenGLShaderProgram> program(const QByteArray& header, const char* fragment) {
        auto p = std::make_unique<QOpenGLShaderProgram>();
        if (!p->addShaderFromSourceCode(QOpenGLShader::Vertex, header + kVertex) ||
            !p->addShaderFromSourceCode(QOpenGLShader::Fragment, header + fragment))
            return nullptr;
        // Locations take effect at link time, so they are bound before link(). They must match the
        // indices 0 to 2 used for the attribute pointers in setUp().
        p->bindAttributeLocation("position", 0);
        p->bindAttributeLocation("uv", 1);
        p->bindAttributeLocation("maskUV", 2);
        if (!p->link()) return nullptr;
        return p;
    }

    // Leaves the texture bound, which the uploads that follow in setUp() and bake() depend on. The
    // minifying filter is set even without mipmaps because GL's default expects them, and a
    // texture lacking them would then count as incomplete.
    void parameters(GLuint texture, bool mipmapped) {
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                            mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    // The texture of a layer picture, uploaded on first sight; 0 when it cannot be made.
    GLuint bake(const SharedImage& image) {
        if (!image || image->isNull()) return 0;
        if (auto found = baked.find(image.get()); found != baked.end())
            return found->second.texture;
        // This format stores bytes in the order R, G, B, A on any machine, as the upload expects,
        // and premultiplied colour suits the blending in render(). Rows are 4 bytes per pixel, so
        // an unpack alignment of 4 adds no padding.
        const QImage pixels = image->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        GLuint texture = 0;
        gl->glGenTextures(1, &texture);
        parameters(texture, true);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixels.width(), pixels.height(), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, pixels.constBits());
        gl->glGenerateMipmap(GL_TEXTURE_2D);
        if (gl->glGetError() != GL_NO_ERROR) {
            gl->glDeleteTextures(1, &texture);
            return 0;
        }
        if (static_cast<int>(baked.size()) > kBakedLimit) {
            for (auto& [key, entry] : baked)
                gl->glDeleteTextures(1, &entry.texture);
            baked.clear();
        }
        baked.emplace(image.get(), Baked{image, texture});
        return texture;
    }

    void uploadPlane(GLuint texture, GLenum internal, GLenum format, int w, int h,
                     const std::uint8_t* bytes) {
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        // Plane rows are packed and can have any width. With an alignment of 4, a 3-byte row would
        // be read as 4 bytes and the picture would slant.
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, GL_UNSIGNED_BYTE, bytes);
    }

    bool bindTarget(QSize size) {
        if (size != targetSize) {
            // Forgotten before the new storage is requested, so that a failed allocation is tried
            // again on the next frame instead of passing for a match.
            targetSize = QSize();
            gl->glBindTexture(GL_TEXTURE_2D, target);
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, nullptr);
            if (gl->glGetError() != GL_NO_ERROR) return false;
            gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target,
                                       0);
            targetSize = size;
        }
        gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        return gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    struct Quad {
        QOpenGLShaderProgram* program;
        GLuint textures[4]; // picture or luma, chroma, mask, person
        YccPaint paint;
        float alpha;
    };

    bool render(const LiveFrame& frame, const VideoPlanes& screen, const VideoPlanes* camera,
                QImage& out);
};

bool GlPreview::Impl::render(const LiveFrame& frame, const VideoPlanes& screen,
                             const VideoPlanes* camera, QImage& out) {
    if (!context->makeCurrent(surface.get())) return false;
    // Drops errors left from earlier work, so that the checks below speak for this frame.
    while (gl->glGetError() != GL_NO_ERROR) {
    }
    const QSize size = out.size();
    if (!bindTarget(size)) return false;

    const float W = static_cast<float>(size.width()), H = static_cast<float>(size.height());
    // Output pixels (origin top-left) to clip space, upside down so that rows read back top
    // first.
    const auto clip = [&](QPointF p) {
        // GL's lowest row is y = -1 and glReadPixels starts there, so output row 0 maps to -1 and
        // comes back first. In a 1920 by 1080 output, (960, 0) becomes (0, -1).
        return std::array<float, 2>{static_cast<float>(p.x()) / W * 2 - 1,
                                    static_cast<float>(p.y()) / H * 2 - 1};
    };
    std::vector<Vertex> vertices;
    std::vector<Quad> quads;
    // Adds exactly four vertices. Each caller adds one quad with them, because the draw loop finds
    // the vertices of quad i at 4 * i; a skipped layer adds neither.
    const auto corners = [&](const std::array<QPointF, 4>& at, const std::array<QPointF, 4>& uv,
                             const std::array<QPointF, 4>& maskUV) {
        for (int i = 0; i < 4; ++i) {
            const auto c = clip(at[i]);
            vertices.push_back(
                {{c[0], c[1]},
                 {static_cast<float>(uv[i].x()), static_cast<float>(uv[i].y())},
                 {static_cast<float>(maskUV[i].x()), static_cast<float>(maskUV[i].y())}});
        }
    };
    // Strips run top-left, top-right, bottom-left, bottom-right.
    const std::array<QPointF, 4> unit{QPointF(0, 0), QPointF(1, 0), QPointF(0, 1), QPointF(1, 1)};
    const std::array<QPointF, 4> none{};
    const auto layer = [&](const LiveFrame::Layer& l) {
        const GLuint texture = bake(l.image);
        if (!texture) return; // a picture that cannot be uploaded is left out
        const QRectF box(0, 0, l.image->width(), l.image->height());
        // All four corners go through the transform, so rotation and shear work as well as
        // scaling. The mask coordinates can all be zero, since the mask here is the single white
        // texel.
        corners({l.transform.map(box.topLeft()), l.transform.map(box.topRight()),
                 l.transform.map(box.bottomLeft()), l.transform.map(box.bottomRight())},
                unit, none);
        quads.push_back({flat.get(), {texture, 0, white, 0}, {}, l.alpha});
    };
    const auto videoQuad = [&](const VideoPlanes& p, GLuint luma, GLuint chroma, const QRectF& s,
                               const QRectF& d, const SharedImage& mask, GLuint personTexture,
                               float alpha, bool mirror) {
        uploadPlane(luma, GL_R8, GL_RED, p.width, p.height, p.y.data());
        uploadPlane(chroma, GL_RG8, GL_RG, p.chromaWidth(), p.chromaHeight(), p.cbcr.data());
        // Coordinates are fractions of the frame, so one set serves the luma plane and the chroma
        // plane whatever its size. A crop from 420 to 1500 in a 1920 pixel wide camera frame gives
        // 0.21875 to 0.78125.
        double uL = s.left() / p.width, uR = s.right() / p.width;
        const double vT = s.top() / p.height, vB = s.bottom() / p.height;
        // Swapping the two sides flips the picture within its box. The person mask is sampled with
        // the same coordinates and flips along, while the shape mask has its own and stays put.
        if (mirror) std::swap(uL, uR);
        const GLuint maskTexture = mask ? bake(mask) : 0;
        corners({d.topLeft(), d.topRight(), d.bottomLeft(), d.bottomRight()},
                {QPointF(uL, vT), QPointF(uR, vT), QPointF(uL, vB), QPointF(uR, vB)}, unit);
        quads.push_back({video.get(),
                         {luma, chroma, maskTexture ? maskTexture : white,
                          personTexture ? personTexture : white},
                         YccPaint::of(p.format),
                         alpha});
    };

    // Quads are painted in the order gathered here, later ones on top: the layers under the
    // screen, the screen, the cursor, then the bubble's shadow, camera picture and ring.
    for (const auto& l : frame.under)
        layer(l);
    videoQuad(screen, planeTextures[0], planeTextures[1], frame.src, frame.to, frame.mask, 0, 1,
              false);
    if (frame.cursor) layer(*frame.cursor);
    if (const auto& b = frame.bubble) {
        layer(b->shadow);
        GLuint personTexture = 0;
        if (b->person && !b->person->isNull()) {
            const QImage mask = b->person->convertToFormat(QImage::Format_Grayscale8);
            personTexture = planeTextures[4];
            gl->glBindTexture(GL_TEXTURE_2D, personTexture);
            // QImage pads its rows to 4 bytes. At one byte per pixel, the row length in pixels
            // equals bytesPerLine(): a mask 5 wide has rows of 8.
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(mask.bytesPerLine()));
            uploadPlane(personTexture, GL_R8, GL_RED, mask.width(), mask.height(),
                        mask.constBits());
            // The row length is context state and would skew every later upload, so it goes back
            // to 0, meaning the width of the picture being uploaded.
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        // The camera pointer is set whenever there is a bubble, because draw() calls drawable()
        // first.
        videoQuad(*camera, planeTextures[2], planeTextures[3], b->crop, b->to, b->mask,
                  personTexture, b->alpha, b->mirror);
        layer(b->ring);
    }

    gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl->glViewport(0, 0, size.width(), size.height());
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_SCISSOR_TEST);
    // Opaque black, so the result stays opaque: blending gives an alpha of a + 1 * (1 - a) = 1 for
    // every quad.
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glEnable(GL_BLEND);
    gl->glBlendEquation(GL_FUNC_ADD);
    // Both shaders put out premultiplied colour, so the source factor is 1. Half-opaque white
    // arrives as 0.5 and over black gives 0.5; a factor of source alpha would darken it to 0.25.
    gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl->glBindVertexArray(vao);
    gl->glBindBuffer(GL_ARRAY_BUFFER, vbo);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                     vertices.data(), GL_STREAM_DRAW);
    for (std::size_t i = 0; i < quads.size(); ++i) {
        const Quad& q = quads[i];
        q.program->bind();
        const bool isVideo = q.program == video.get();
        // The flat program uses units 0 and 2 only; a null name marks a slot it has no sampler
        // for.
        const char* names[4] = {isVideo ? "lumaPlane" : "art", isVideo ? "chromaPlane" : nullptr,
                                "mask", isVideo ? "person" : nullptr};
        for (int unitIndex = 0; unitIndex < 4; ++unitIndex) {
            if (!names[unitIndex]) continue;
            gl->glActiveTexture(GL_TEXTURE0 + unitIndex);
            gl->glBindTexture(GL_TEXTURE_2D, q.textures[unitIndex]);
            q.program->setUniformValue(names[unitIndex], unitIndex);
        }
        q.program->setUniformValue("alpha", q.alpha);
        if (isVideo) {
            // QMatrix3x3 reads its array row by row, so the transpose makes fromYCC count as
            // stored column by column.
            q.program->setUniformValue("fromYCC", QMatrix3x3(q.paint.fromYCC.data()).transposed());
            q.program->setUniformValue(
                "offset", QVector3D(q.paint.offset[0], q.paint.offset[1], q.paint.offset[2]));
        }
        // Every quad is a strip of its own in the shared buffer: quad 2 uses vertices 8 to 11.
        gl->glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(4 * i), 4);
    }
    gl->glActiveTexture(GL_TEXTURE0);

    QImage pixels(size, QImage::Format_RGBA8888_Premultiplied);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.bits());
    // Any error on the way means the pixels cannot be trusted.
    if (gl->glGetError() != GL_NO_ERROR) return false;
    // The caller passed in ARGB32 premultiplied and gets the same format back. Setting the colour
    // space only labels the pixels and converts nothing.
    pixels.convertTo(QImage::Format_ARGB32_Premultiplied);
    pixels.setColorSpace(RenderContext::colorSpace());
    // `out` is replaced only here, so a false answer leaves the caller's image as it was.
    out = std::move(pixels);
    return true;
}

GlPreview::GlPreview() : impl_(std::make_unique<Impl>()) {
    // Leaving here or at the surface check means the thread never starts: ready stays false, and
    // the destructor has nothing to join.
    if (!QGuiApplication::instance()) return;
    impl_->surface = std::make_unique<QOffscreenSurface>();
    QSurfaceFormat format;
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    impl_->surface->setFormat(format);
    impl_->surface->create();
    if (!impl_->surface->isValid()) return;
    impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
    // Waits for setUp() to finish, so ready and rendererName are final before any other thread can
    // see the instance.
    impl_->run([impl = impl_.get()] { impl->setUp(); });
}

GlPreview::~GlPreview() {
    if (!impl_->thread.joinable()) return;
    // GL objects must be released on the thread that owns the context, so this job runs while the
    // loop is still alive. The surface outlives it and goes with impl_ after the join.
    impl_->run([impl = impl_.get()] { impl->tearDown(); });
    {
        std::lock_guard guard(impl_->jobLock);
        impl_->stop = true;
    }
    impl_->wake.notify_one();
    impl_->thread.join();
}

GlPreview& GlPreview::shared() {
    // Never destroyed: the GL context must not outlive the window system at exit.
    static GlPreview* instance = new GlPreview();
    return *instance;
}

LivePreview* GlPreview::forPlayback() {
    GlPreview& gl = shared();
    if (!gl.available()) return nullptr;
    // Lower-cased because the software names below are matched in lower case, anywhere in the
    // renderer's name.
    const QString name = gl.renderer().toLower();
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software"})
        if (name.contains(QLatin1String(software))) return nullptr;
    return &gl;
}

bool GlPreview::available() const {
    return impl_->ready;
}

QString GlPreview::renderer() const {
    return impl_->rendererName;
}

int GlPreview::bakedCount() const {
    if (!impl_->ready) return 0;
    std::lock_guard guard(impl_->lock);
    // Counted on the GL thread because only that thread touches the map; the lock keeps the job
    // slot free of a draw.
    return impl_->run([impl = impl_.get()] { return static_cast<int>(impl->baked.size()); });
}

bool GlPreview::draw(const LiveFrame& frame, const VideoPlanes& screen, const VideoPlanes* camera,
                     QImage& out, const std::function<void()>& finish) {
    if (!impl_->ready || !drawable(frame, screen, camera, out)) return false;
    std::lock_guard guard(impl_->lock);
    const bool drawn = impl_->run([&] { return impl_->render(frame, screen, camera, out); });
    // Runs on the calling thread with `lock` still held, so finish must not draw or ask for
    // bakedCount() on this instance: the mutex is not recursive.
    if (drawn && finish) finish();
    return drawn;
}

} // namespace velmo
