#include "platform/wayland/pipewire_frames.h"

#include "model/velmo_error.h"
#include "platform/process/log.h"

#include <cstring>
#include <mutex>
#include <unistd.h>

// The SPA builders are C macros with compound literals.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>
#pragma GCC diagnostic pop

namespace velmo::wayland {
namespace {

constexpr const char* kLost = "The desktop stopped sharing the screen.";
constexpr const char* kNoPipeWire = "Couldn't connect to the desktop's screen sharing (PipeWire).";
constexpr int kCursorSide = 256;

std::once_flag initialised;

std::size_t cursorMetaSize(int side) {
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + std::size_t(side) * side * 4;
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

struct PipeWireFrames::State {
    PictureHandler onPicture;
    PointerHandler onPointer;
    ErrorHandler onError;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    spa_video_info_raw format{};
    bool failed = false;

    void fail(const std::string& detail) {
        if (failed) return;
        failed = true;
        syslog::error("pipewire", detail);
        if (onError) onError(kLost);
    }

    void formatChanged(const spa_pod* param) {
        if (!param) return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        format = info;
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[3];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        params[1] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
                                       SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
                                       SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(cursorMetaSize(64), cursorMetaSize(1),
                                     cursorMetaSize(kCursorSide))));
        pw_stream_update_params(stream, params, 3);
    }

    void pointerFrom(spa_buffer* buffer) {
        auto* cursor = static_cast<spa_meta_cursor*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
        if (!cursor || !onPointer) return;
        StreamPointer pointer;
        pointer.visible = spa_meta_cursor_is_valid(cursor);
        pointer.position = {double(cursor->position.x), double(cursor->position.y)};
        pointer.hotSpot = {double(cursor->hotspot.x), double(cursor->hotspot.y)};
        if (pointer.visible && cursor->bitmap_offset >= sizeof(spa_meta_cursor)) {
            auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, spa_meta_bitmap);
            bool bgra = bitmap->format == SPA_VIDEO_FORMAT_BGRA;
            bool rgba = bitmap->format == SPA_VIDEO_FORMAT_RGBA;
            int w = int(bitmap->size.width), h = int(bitmap->size.height);
            if ((bgra || rgba) && w > 0 && h > 0 && w <= kCursorSide && h <= kCursorSide &&
                bitmap->offset >= sizeof(spa_meta_bitmap)) {
                const auto* pixels = SPA_PTROFF(bitmap, bitmap->offset, const std::uint8_t);
                int stride = bitmap->stride;
                pointer.picture = ImageBuffer::make(w, h, [&](std::uint8_t* out, int outStride) {
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const auto* p = pixels + std::ptrdiff_t(y) * stride + x * 4;
                            auto* q = out + std::ptrdiff_t(y) * outStride + x * 4;
                            unsigned a = p[3];
                            std::uint8_t b = bgra ? p[0] : p[2], r = bgra ? p[2] : p[0];
                            q[0] = std::uint8_t(b * a / 255);
                            q[1] = std::uint8_t(p[1] * a / 255);
                            q[2] = std::uint8_t(r * a / 255);
                            q[3] = std::uint8_t(a);
                        }
                });
            }
        }
        onPointer(pointer);
    }

    // The desktop's own time of the picture, where it gives one on the host clock (it may be late
    // by the time the picture is read, and several may wait).
    static std::optional<HostTime> madeAt(spa_buffer* buffer, HostTime arrived) {
        auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        if (!header || header->pts <= 0) return std::nullopt;
        HostTime late = arrived - header->pts;
        if (late < 0 || late > kNanosPerSecond) return std::nullopt; // another clock
        return header->pts;
    }

    void process() {
        HostTime arrived = Clock::monotonic().now();
        // Older pictures that waited go on at their own times; without one they only repeat
        // the newest's.
        pw_buffer* held = nullptr;
        while (auto* b = pw_stream_dequeue_buffer(stream)) {
            if (held) {
                if (auto made = madeAt(held->buffer, arrived)) hand(held->buffer, *made);
                pw_stream_queue_buffer(stream, held);
            }
            held = b;
        }
        if (!held) return;
        hand(held->buffer, madeAt(held->buffer, arrived).value_or(arrived));
        pw_stream_queue_buffer(stream, held);
    }

    void hand(spa_buffer* buffer, HostTime time) {
        pointerFrom(buffer);
        auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        bool corrupted = header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED);
        const spa_data& d = buffer->datas[0];
        if (!corrupted && d.data && d.chunk && d.chunk->size > 0 && format.size.width > 0) {
            RawPicture picture;
            picture.data = static_cast<const std::uint8_t*>(d.data) + d.chunk->offset;
            picture.width = int(format.size.width);
            picture.height = int(format.size.height);
            picture.stride = d.chunk->stride > 0 ? d.chunk->stride : picture.width * 4;
            picture.rgbOrder =
                format.format == SPA_VIDEO_FORMAT_RGBx || format.format == SPA_VIDEO_FORMAT_RGBA;
            picture.time = time;
            if (std::size_t(picture.stride) * picture.height <= d.chunk->size + d.chunk->offset &&
                onPicture)
                onPicture(picture);
        }
    }
};

namespace {

const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = [](void* data, std::uint32_t id, int, int res, const char* message) {
        if (id == PW_ID_CORE && res != -EPIPE)
            static_cast<PipeWireFrames::State*>(data)->fail(message ? message : "core error");
        else if (id == PW_ID_CORE)
            static_cast<PipeWireFrames::State*>(data)->fail("the remote closed");
    };
    return e;
}();

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* s = static_cast<PipeWireFrames::State*>(data);
        if (state == PW_STREAM_STATE_ERROR) s->fail(error ? error : "stream error");
        if (state == PW_STREAM_STATE_UNCONNECTED) s->fail("stream unconnected");
    };
    e.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
        if (id == SPA_PARAM_Format) static_cast<PipeWireFrames::State*>(data)->formatChanged(param);
    };
    e.process = [](void* data) { static_cast<PipeWireFrames::State*>(data)->process(); };
    return e;
}();

} // namespace

PipeWireFrames::PipeWireFrames(PictureHandler onPicture, PointerHandler onPointer,
                               ErrorHandler onError)
    : state_(std::make_unique<State>()) {
    state_->onPicture = std::move(onPicture);
    state_->onPointer = std::move(onPointer);
    state_->onError = std::move(onError);
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
}

PipeWireFrames::~PipeWireFrames() {
    stop();
}

void PipeWireFrames::start(int fd, std::uint32_t node) {
    auto& s = *state_;
    s.loop = pw_thread_loop_new("velmo.pipewire", nullptr);
    if (!s.loop) {
        ::close(fd);
        throw VelmoError(kNoPipeWire);
    }
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    if (!s.context || pw_thread_loop_start(s.loop) < 0) {
        ::close(fd);
        stop();
        throw VelmoError(kNoPipeWire);
    }
    pw_thread_loop_lock(s.loop);
    s.core = pw_context_connect_fd(s.context, fd, nullptr, 0);
    if (!s.core) {
        pw_thread_loop_unlock(s.loop);
        stop();
        throw VelmoError(kNoPipeWire);
    }
    pw_core_add_listener(s.core, &s.coreListener, &kCoreEvents, &s);
    s.stream = pw_stream_new(s.core, "Brisora Recorder",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                               "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!s.stream) {
        pw_thread_loop_unlock(s.loop);
        stop();
        throw VelmoError(kNoPipeWire);
    }
    pw_stream_add_listener(s.stream, &s.streamListener, &kStreamEvents, &s);

    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080), minSize = SPA_RECTANGLE(1, 1),
                  maxSize = SPA_RECTANGLE(16384, 16384);
    spa_fraction defaultRate = SPA_FRACTION(60, 1), minRate = SPA_FRACTION(0, 1),
                 maxRate = SPA_FRACTION(1000, 1);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
    int res = pw_stream_connect(
        s.stream, PW_DIRECTION_INPUT, node,
        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(s.loop);
    if (res < 0) {
        syslog::error("pipewire", std::string("connect: ") + spa_strerror(res));
        stop();
        throw VelmoError(kNoPipeWire);
    }
}

void PipeWireFrames::stop() {
    auto& s = *state_;
    if (!s.loop) return;
    pw_thread_loop_lock(s.loop);
    s.failed = true; // what disconnecting reports is no failure
    if (s.stream) {
        pw_stream_disconnect(s.stream);
        pw_stream_destroy(s.stream);
        s.stream = nullptr;
    }
    if (s.core) {
        pw_core_disconnect(s.core);
        s.core = nullptr;
    }
    pw_thread_loop_unlock(s.loop);
    pw_thread_loop_stop(s.loop);
    if (s.context) {
        pw_context_destroy(s.context);
        s.context = nullptr;
    }
    pw_thread_loop_destroy(s.loop);
    s.loop = nullptr;
}

#pragma GCC diagnostic pop

} // namespace velmo::wayland
