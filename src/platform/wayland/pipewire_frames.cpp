/*
 * Receives a shared screen from PipeWire and hands its pictures, the pointer and the loss of the
 * share to three handlers. start() connects through a descriptor and a node id and then leaves the
 * work to PipeWire's own loop thread, where the handlers run. There the negotiated format comes
 * first, since the size and layout of each later buffer are read against it. Other threads touch
 * the PipeWire objects only under the loop's lock. stop() waits for the loop thread to end, so it
 * must not be called from a handler.
 */
#include "platform/wayland/pipewire_frames.h"

#include "model/velmo_error.h"
#include "platform/process/log.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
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

constexpr const char* kLost = textKey("The desktop stopped sharing the screen.");
constexpr const char* kNoPipeWire =
    textKey("Couldn't connect to the desktop's screen sharing (PipeWire).");

std::once_flag initialised;

// Pixels of a buffer.
struct Crop {
    int x = 0, y = 0, width = 0, height = 0;
};

// Bytes of cursor metadata for a square picture: the two headers plus four bytes a pixel. A side
// of 384 needs 384 × 384 × 4 = 589,824 bytes besides the headers.
int cursorMetaSize(int side) {
    return int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + side * side * 4;
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Everything the loop's callbacks work on. They get its address as their data pointer, so it lives
// on the heap at a fixed place and must not go before stop() has removed the stream and ended the
// loop.
struct PipeWireFrames::State {
    PictureHandler onPicture;
    PointerHandler onPointer;
    ErrorHandler onError;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    pw_registry* registry = nullptr;
    std::uint32_t node = 0;
    spa_hook coreListener{};
    spa_hook streamListener{};
    spa_hook registryListener{};
    // All zero until the desktop settles on a format; hand() takes a width of 0 as not yet
    // negotiated.
    spa_video_info_raw format{};
    // Set by the first failure, or by stop(), and silences every later report.
    bool failed = false;
    // Atomic because sending() reads it from other threads without the loop's lock.
    std::atomic<bool> sent{false}; // a buffer came: pictures are on their way

    // Tells the handler once at most. One loss often shows up several ways, such as the node
    // vanishing and the stream disconnecting; the detail goes to the log and the handler gets the
    // same text each time.
    void fail(const std::string& detail) {
        if (failed) return;
        failed = true;
        syslog::error("pipewire", detail);
        if (onError) onError(kLost);
    }

    // Answers the agreed format with the buffers and metadata wanted for it. A null param, which
    // means the format was cleared, and one that cannot be parsed both leave the last format in
    // place.
    void formatChanged(const spa_pod* param) {
        if (!param) return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        format = info;
        // The four params are built inside this array and point into it, so it must be large
        // enough for all of them and live until pw_stream_update_params() returns.
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[4];
        // Only plain memory and memory file descriptors are accepted, because the pixels are read
        // by the CPU. Allowing DMA-BUF here would bring buffers that hand() cannot simply read.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        // The header carries the picture's time, which madeAt() reads, and the corrupted flag,
        // which hand() checks.
        params[1] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
                                       SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
                                       SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        // Whatever cursor size the desktop offers (GNOME: a fixed 384 × 384): a size it does not
        // offer leaves the stream without the pointer.
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(cursorMetaSize(384), cursorMetaSize(1), INT32_MAX)));
        // A window cast (GNOME) fills a buffer of the monitor's size and says where the window
        // lies in it.
        params[3] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
                                       SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
                                       SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
        pw_stream_update_params(stream, params, 4);
    }

    // The part of the buffer that holds the picture: all of it unless the desktop crops it to a
    // rectangle that lies inside.
    Crop cropOf(spa_buffer* buffer) const {
        Crop whole{0, 0, int(format.size.width), int(format.size.height)};
        auto* crop = static_cast<spa_meta_region*>(
            spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
        // A region of zero width or height is not valid and means no crop.
        if (!crop || !spa_meta_region_is_valid(crop)) return whole;
        const auto& r = crop->region;
        // Summed in 64 bits, as a large size could wrap round in 32 and seem to fit. In a buffer
        // 1920 wide, a region at x = 1900 that is 100 wide ends at 2000, so the whole buffer is
        // used.
        if (r.position.x < 0 || r.position.y < 0 ||
            std::int64_t(r.position.x) + r.size.width > whole.width ||
            std::int64_t(r.position.y) + r.size.height > whole.height)
            return whole;
        return {r.position.x, r.position.y, int(r.size.width), int(r.size.height)};
    }

    // Passes on where the pointer is, measured from the crop's corner as the picture will be. With
    // a crop at x = 300, a pointer at 350 is reported at 50 and one at 250 at -50, left of the
    // picture. A hidden pointer is reported too, without a picture.
    void pointerFrom(spa_buffer* buffer, const Crop& crop) {
        spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor);
        if (!meta || !meta->data || meta->size < sizeof(spa_meta_cursor) || !onPointer) return;
        auto* cursor = static_cast<spa_meta_cursor*>(meta->data);
        StreamPointer pointer;
        pointer.visible = spa_meta_cursor_is_valid(cursor);
        pointer.position = {double(cursor->position.x - crop.x),
                            double(cursor->position.y - crop.y)};
        pointer.hotSpot = {double(cursor->hotspot.x), double(cursor->hotspot.y)};
        if (pointer.visible) pointer.picture = cursorPicture(*cursor, meta->size);
        onPointer(pointer);
    }

    // The pointer's new picture, when the desktop sent one that lies whole inside the `size`
    // bytes of its metadata.
    static std::optional<ImageBuffer> cursorPicture(const spa_meta_cursor& cursor,
                                                    std::uint32_t size) {
        std::uint64_t at = cursor.bitmap_offset;
        // An offset of 0 is how a desktop says that the pointer's picture has not changed, and it
        // falls under this test. The sums are 64-bit so that huge offsets cannot wrap round.
        if (at < sizeof(spa_meta_cursor) || at + sizeof(spa_meta_bitmap) > size) return {};
        const auto* bitmap = SPA_PTROFF(&cursor, at, const spa_meta_bitmap);
        bool bgra = bitmap->format == SPA_VIDEO_FORMAT_BGRA;
        bool rgba = bitmap->format == SPA_VIDEO_FORMAT_RGBA;
        std::uint64_t w = bitmap->size.width, h = bitmap->size.height;
        std::int64_t stride = bitmap->stride;
        // The last row needs only its pixels, not a full stride: 10 × 2 pixels with a stride of 64
        // take 64 + 40 = 104 bytes from the bitmap's offset. The stride test also turns away
        // negative strides.
        if (!(bgra || rgba) || w == 0 || h == 0 || stride < std::int64_t(w * 4) ||
            bitmap->offset < sizeof(spa_meta_bitmap) ||
            at + bitmap->offset + std::uint64_t(stride) * (h - 1) + w * 4 > size)
            return {};
        // GNOME and KDE send the pointer's picture premultiplied, as ours are; no colour may
        // outshine its alpha.
        const auto* pixels = SPA_PTROFF(bitmap, bitmap->offset, const std::uint8_t);
        return ImageBuffer::make(int(w), int(h), [&](std::uint8_t* out, int outStride) {
            for (std::uint64_t y = 0; y < h; ++y)
                for (std::uint64_t x = 0; x < w; ++x) {
                    const auto* p = pixels + std::ptrdiff_t(y) * stride + x * 4;
                    auto* q = out + std::ptrdiff_t(y) * outStride + x * 4;
                    const std::uint8_t a = p[3];
                    // The output is BGRA, so RGBA input has its first and third bytes swapped.
                    // Each colour is capped at alpha: 120 with an alpha of 100 becomes 100.
                    q[0] = std::min(bgra ? p[0] : p[2], a);
                    q[1] = std::min(p[1], a);
                    q[2] = std::min(bgra ? p[2] : p[0], a);
                    q[3] = a;
                }
        });
    }

    // The desktop's own time of the picture, where it gives one on the host clock (it may be late
    // by the time the picture is read, and several may wait).
    static std::optional<HostTime> madeAt(spa_buffer* buffer, HostTime arrived) {
        auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        // A time of 0 or below counts as none given.
        if (!header || header->pts <= 0) return std::nullopt;
        HostTime late = arrived - header->pts;
        // Only a time from the last second is believed. For a buffer read at 5.00 s, 4.98 s is
        // kept, while 5.10 s lies in the future and 3.90 s is too old.
        if (late < 0 || late > kNanosPerSecond) return std::nullopt; // another clock
        return header->pts;
    }

    // Empties the queue, keeping one buffer back so that the newest is known when the queue runs
    // dry. With A, B and C waiting, A and B are handed on only if they have a usable time, and C
    // goes on in any case, at the reading time if it has none. Every buffer taken must be queued
    // again, or the desktop runs out of buffers to fill.
    void process() {
        HostTime arrived = Clock::monotonic().now();
        // Older pictures that waited go on at their own times; without one they only repeat
        // the newest's.
        pw_buffer* held = nullptr;
        while (auto* b = pw_stream_dequeue_buffer(stream)) {
            if (held) {
                if (auto made = madeAt(held->buffer, arrived))
                    hand(held->buffer, *made);
                else // desktops send the pointer's picture only when it changes
                    pointerFrom(held->buffer, cropOf(held->buffer));
                pw_stream_queue_buffer(stream, held);
            }
            held = b;
        }
        if (!held) return;
        // Set for a buffer without usable pixels as well.
        sent = true;
        hand(held->buffer, madeAt(held->buffer, arrived).value_or(arrived));
        pw_stream_queue_buffer(stream, held);
    }

    // Hands on the pointer first and then the picture, if there is one. The pointer goes even when
    // the pixels are corrupted or absent, since a buffer may bring nothing but a pointer move.
    void hand(spa_buffer* buffer, HostTime time) {
        const auto crop = cropOf(buffer);
        pointerFrom(buffer, crop);
        auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        bool corrupted = header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED);
        const spa_data& d = buffer->datas[0];
        if (!corrupted && d.data && d.chunk && d.chunk->size > 0 && format.size.width > 0) {
            const int width = int(format.size.width), height = int(format.size.height);
            // A stride that is missing is taken as tightly packed rows: 1920 pixels give 7680
            // bytes.
            const int stride = d.chunk->stride > 0 ? d.chunk->stride : width * 4;
            // Only a picture that lies whole inside its buffer.
            std::uint64_t end = std::uint64_t(d.chunk->offset) + std::uint64_t(stride) * height;
            if (stride < width * 4 || end > d.maxsize || !onPicture) return;
            RawPicture picture;
            // Points at the crop's first pixel without copying. With a stride of 7680, a crop at
            // (100, 50) starts 50 × 7680 + 400 = 384,400 bytes in. The memory goes back to the
            // desktop once the handler returns, so the handler must copy what it keeps.
            picture.data = static_cast<const std::uint8_t*>(d.data) + d.chunk->offset +
                           std::ptrdiff_t(crop.y) * stride + std::ptrdiff_t(crop.x) * 4;
            picture.width = crop.width;
            picture.height = crop.height;
            // Still the buffer's stride, not the crop's width, so that stepping down a row lands
            // in the same column.
            picture.stride = stride;
            picture.rgbOrder =
                format.format == SPA_VIDEO_FORMAT_RGBx || format.format == SPA_VIDEO_FORMAT_RGBA;
            picture.time = time;
            onPicture(picture);
        }
    }
};

namespace {

// PipeWire keeps a pointer to this table, as to the two below, so they are constants that last as
// long as the program. Only errors of the core itself end the share here; -EPIPE means that the
// connection was closed and gets a plain message of its own.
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

// The shared node going away is how a desktop stops sharing; the stream itself would only wait.
const pw_registry_events kRegistryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global_remove = [](void* data, std::uint32_t id) {
        auto* s = static_cast<PipeWireFrames::State*>(data);
        // The registry reports every object that goes away, so all but the shared node are
        // ignored.
        if (id == s->node) s->fail("the shared node went away");
    };
    return e;
}();

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* s = static_cast<PipeWireFrames::State*>(data);
        if (state == PW_STREAM_STATE_ERROR) s->fail(error ? error : "stream error");
        // Disconnecting in stop() leads here too, but failed is set by then and nothing is
        // reported.
        if (state == PW_STREAM_STATE_UNCONNECTED) s->fail("stream unconnected");
    };
    e.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
        // Other params of the stream change as well and need no answer.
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
    // PipeWire must be initialised before its other calls, and once is enough for however many
    // objects the process makes.
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
}

PipeWireFrames::~PipeWireFrames() {
    // Has to come before state_ is destroyed, as the loop's thread still uses it.
    stop();
}

// Takes over the descriptor whatever happens: it is closed here until pw_context_connect_fd() is
// given it, and by PipeWire from then on, even if connecting fails. Each failure takes down what
// was built so far and throws.
void PipeWireFrames::start(int fd, std::uint32_t node) {
    auto& s = *state_;
    s.loop = pw_thread_loop_new("velmo.pipewire", nullptr);
    // Nothing but the descriptor needs cleaning up yet, and stop() does nothing without a loop.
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
    // The loop's thread is running now. Holding its lock until the stream is connected keeps
    // callbacks from seeing a half-built state.
    pw_thread_loop_lock(s.loop);
    s.core = pw_context_connect_fd(s.context, fd, nullptr, 0);
    if (!s.core) {
        // Unlocked first in each failure below: stop() waits for the loop's thread to end, and
        // that thread could not go on while this one held the lock.
        pw_thread_loop_unlock(s.loop);
        stop();
        throw VelmoError(kNoPipeWire);
    }
    pw_core_add_listener(s.core, &s.coreListener, &kCoreEvents, &s);
    s.node = node;
    s.registry = pw_core_get_registry(s.core, PW_VERSION_REGISTRY, 0);
    // A missing registry is tolerated; errors of the core and the stream are still reported.
    if (s.registry) pw_registry_add_listener(s.registry, &s.registryListener, &kRegistryEvents, &s);
    s.stream = pw_stream_new(s.core, "Brisora Recorder",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                               "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!s.stream) {
        pw_thread_loop_unlock(s.loop);
        stop();
        throw VelmoError(kNoPipeWire);
    }
    // Added before connecting, so that no change of state or format is missed.
    pw_stream_add_listener(s.stream, &s.streamListener, &kStreamEvents, &s);

    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080), minSize = SPA_RECTANGLE(1, 1),
                  maxSize = SPA_RECTANGLE(16384, 16384);
    spa_fraction defaultRate = SPA_FRACTION(60, 1), minRate = SPA_FRACTION(0, 1),
                 maxRate = SPA_FRACTION(1000, 1);
    const spa_pod* params[1];
    // The first format of the choice is the default and is then repeated among the alternatives,
    // so the five values name four formats. All have four bytes a pixel, which the stride and crop
    // sums in hand() rely on. The lowest rate of 0/1 also admits casts without a fixed rate.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
    // MAP_BUFFERS makes the memory readable through the data pointer that hand() uses.
    // DONT_RECONNECT keeps the stream from being moved to another source when the shared node
    // goes.
    int res =
        pw_stream_connect(s.stream, PW_DIRECTION_INPUT, node,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                          PW_STREAM_FLAG_DONT_RECONNECT),
                          params, 1);
    pw_thread_loop_unlock(s.loop);
    // Success only means that the request went out; a later refusal arrives through state_changed.
    if (res < 0) {
        syslog::error("pipewire", std::string("connect: ") + spa_strerror(res));
        stop();
        throw VelmoError(kNoPipeWire);
    }
}

// Can be asked from any thread, and stays true after stop().
bool PipeWireFrames::sending() const {
    return state_ && state_->sent;
}

// Pauses the stream and sets it going again under one hold of the lock, so no callback runs in
// between. Before start() and after stop() it does nothing.
void PipeWireFrames::refresh() {
    auto& s = *state_;
    if (!s.loop) return;
    pw_thread_loop_lock(s.loop);
    if (s.stream) {
        pw_stream_set_active(s.stream, false);
        pw_stream_set_active(s.stream, true);
    }
    pw_thread_loop_unlock(s.loop);
}

// Takes everything down in the reverse order of start(). Each part is checked for null, so it also
// serves a start() that failed halfway, and a second call finds no loop and returns.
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
    // The registry is a proxy that belongs to the core, so it has to go before the core is
    // disconnected.
    if (s.registry) {
        spa_hook_remove(&s.registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(s.registry));
        s.registry = nullptr;
    }
    if (s.core) {
        pw_core_disconnect(s.core);
        s.core = nullptr;
    }
    // Released before the loop is stopped, because stopping waits for a thread that may itself be
    // waiting for this lock.
    pw_thread_loop_unlock(s.loop);
    pw_thread_loop_stop(s.loop);
    // The context was built on the loop, so it goes after the thread has ended and before the loop
    // is destroyed.
    if (s.context) {
        pw_context_destroy(s.context);
        s.context = nullptr;
    }
    pw_thread_loop_destroy(s.loop);
    s.loop = nullptr;
}

#pragma GCC diagnostic pop

} // namespace velmo::wayland
