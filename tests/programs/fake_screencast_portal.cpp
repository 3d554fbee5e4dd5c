// A screen-cast backend of the desktop portal for tests, in the place of a desktop's own
// (org.freedesktop.impl.portal.ScreenCast): it shares one made-up 1280 × 720 monitor as a
// PipeWire video source whose picture changes every frame (a bar moving right over a grey ramp)
// and whose pointer, sent as metadata, walks from (100, 300) to the right by 4 pixels a frame.
// Asked for a window, it shares a made-up 640 × 480 one (the same bar over a dark blue ramp,
// its pointer along y = 200) without saying its size, as some desktops do. The real
// xdg-desktop-portal sits between it and the client, as on a desktop.
//
// What desktops do differently is read from a control file before each session (and each
// reader's format), one setting a line:
//   cursor fixed N | cursor range N   the pointer's metadata size offered: exactly N × N pixels,
//                                     or anything up to N × N (16 × 16 fixed when not set); the
//                                     pointer's picture is as large as that allows
//   decline                           the user declines the share dialog
//   fail                              sharing fails (as a desktop without a GPU can)
//   close N                           the desktop stops sharing after N pictures
//
// Usage: fake_screencast_portal [width height rate [control-file]] (on the session bus and
// PipeWire of the environment)

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <gio/gio.h>
#include <sstream>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

namespace {

int kWidth = 1280;
int kHeight = 720;
int kRate = 30;
std::string controlFile;

struct Control {
    bool cursorRange = false;
    int cursorSide = 16;
    bool decline = false;
    bool fail = false;
    int closeAfter = 0; // pictures; 0: never
};

Control readControl() {
    Control c;
    std::ifstream in(controlFile);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, kind;
        words >> key;
        if (key == "cursor") {
            words >> kind >> c.cursorSide;
            c.cursorRange = kind == "range";
        } else if (key == "decline") {
            c.decline = true;
        } else if (key == "fail") {
            c.fail = true;
        } else if (key == "close") {
            words >> c.closeAfter;
        }
    }
    return c;
}

std::string cursorOffer(const Control& c) {
    return (c.cursorRange ? "range " : "fixed ") + std::to_string(c.cursorSide);
}

int cursorMetaSize(int side) {
    return int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + side * side * 4;
}
constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;

const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.impl.portal.ScreenCast">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="SelectSources">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

struct Source {
    int width = 0, height = 0;
    bool window = false;
    const char* name = "";
    pw_stream* stream = nullptr;
    spa_hook listener{};
    std::atomic<std::uint32_t> node{SPA_ID_INVALID};
    int frame = 0;
    bool pictureDue = true; // a new reader gets the pointer's picture with its first frame
    int closeAfter = 0;     // of this session, from its start
    bool closed = false;
    std::string cursor; // the cursor offer its readers negotiated with
};
pw_thread_loop* loop = nullptr;
Source screen, window;
std::uint32_t selectedTypes = 1; // of the last SelectSources

void produce(void* data) {
    auto& source = *static_cast<Source*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(source.stream);
    if (!b) return;
    spa_buffer* buffer = b->buffer;
    auto* pixels = static_cast<std::uint8_t*>(buffer->datas[0].data);
    if (!pixels) {
        pw_stream_queue_buffer(source.stream, b);
        return;
    }
    int width = source.width, height = source.height;
    int stride = width * 4;
    int n = source.frame++;
    if (source.closeAfter > 0 && --source.closeAfter == 0) source.closed = true;
    int bar = (n * 8) % width;
    for (int y = 0; y < height; ++y) {
        auto* row = pixels + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            bool lit = x >= bar && x < bar + 80;
            std::uint8_t level = std::uint8_t(64 + (x * 128) / width);
            row[x * 4 + 0] = lit ? 255 : level;
            row[x * 4 + 1] = lit ? 255 : source.window ? level / 4 : level;
            row[x * 4 + 2] = lit ? 255 : source.window ? 0 : level;
            row[x * 4 + 3] = 255;
        }
    }
    // Desktops stamp each picture with the host clock's time it was made.
    if (auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        header->flags = 0;
        header->pts = std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        header->seq = std::uint64_t(n);
    }
    buffer->datas[0].chunk->offset = 0;
    buffer->datas[0].chunk->size = std::uint32_t(stride * height);
    buffer->datas[0].chunk->stride = stride;
    if (auto* cursor = static_cast<spa_meta_cursor*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)))) {
        cursor->id = 1;
        cursor->position.x = source.window ? 50 + (n * 2) % 500 : 100 + (n * 4) % 1000;
        cursor->position.y = source.window ? 200 : 300;
        cursor->hotspot.x = 0;
        cursor->hotspot.y = 0;
        cursor->bitmap_offset = 0;
        spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor);
        int side = 1;
        while (cursorMetaSize(side + 1) <= int(meta->size))
            ++side;
        if (n % 30 == 0 || source.pictureDue) {
            // A white square arrow-stand-in, as large as the metadata holds, to a new reader
            // and now and then, as desktops send a picture on start and on change.
            source.pictureDue = false;
            cursor->bitmap_offset = sizeof(spa_meta_cursor);
            auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, spa_meta_bitmap);
            bitmap->format = SPA_VIDEO_FORMAT_BGRA;
            bitmap->size.width = std::uint32_t(side);
            bitmap->size.height = std::uint32_t(side);
            bitmap->stride = side * 4;
            bitmap->offset = sizeof(spa_meta_bitmap);
            std::memset(SPA_PTROFF(bitmap, bitmap->offset, void), 0xff,
                        std::size_t(side) * side * 4);
        }
    }
    pw_stream_queue_buffer(source.stream, b);
}

void formatChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto& source = *static_cast<Source*>(data);
    if (id != SPA_PARAM_Format || !param) return;
    source.pictureDue = true;
    int width = source.width, height = source.height;
    std::uint8_t memory[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(memory, sizeof(memory));
    const spa_pod* params[3];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(width * height * 4), SPA_PARAM_BUFFERS_stride,
        SPA_POD_Int(width * 4), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
    auto control = readControl();
    source.cursor = cursorOffer(control);
    int most = cursorMetaSize(control.cursorSide);
    if (control.cursorRange)
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(std::min(most, cursorMetaSize(64)), cursorMetaSize(1), most)));
    else
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size, SPA_POD_Int(most)));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    pw_stream_update_params(source.stream, params, 3);
}

void stateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto& source = *static_cast<Source*>(data);
    if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
        source.node = pw_stream_get_node_id(source.stream);
}

pw_stream_events streamEvents() {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = stateChanged;
    e.param_changed = formatChanged;
    e.process = produce;
    return e;
}
const pw_stream_events kEvents = streamEvents();

pw_core* core = nullptr;

// Takes a source's stream off the graph. The stream itself is kept: a trigger asked for just
// before may still reach it on PipeWire's thread, and destroying it then crashed the fake.
void retire(Source& source) {
    spa_hook_remove(&source.listener);
    source.listener = {};
    pw_stream_disconnect(source.stream);
}

bool connectSource(Source& source, const char* name) {
    source.name = name;
    source.closed = false;
    source.closeAfter = 0;
    source.cursor.clear();
    source.node = SPA_ID_INVALID;
    source.stream =
        pw_stream_new(core, name,
                      pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE,
                                        "Screen", PW_KEY_NODE_NAME, name, nullptr));
    pw_stream_add_listener(source.stream, &source.listener, &kEvents, &source);
    std::uint8_t memory[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(memory, sizeof(memory));
    spa_rectangle size = SPA_RECTANGLE(std::uint32_t(source.width), std::uint32_t(source.height));
    spa_fraction rate = SPA_FRACTION(std::uint32_t(kRate), 1);
    spa_fraction none = SPA_FRACTION(0, 1);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&none), SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_Fraction(&rate)));
    return pw_stream_connect(source.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                             pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                             params, 1) == 0;
}

bool startSources() {
    pw_init(nullptr, nullptr);
    loop = pw_thread_loop_new("fake-screen", nullptr);
    pw_thread_loop_lock(loop);
    pw_thread_loop_start(loop);
    auto* context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    core = pw_context_connect(context, nullptr, 0);
    screen.width = kWidth;
    screen.height = kHeight;
    window.width = kWindowWidth;
    window.height = kWindowHeight;
    window.window = true;
    bool ok = core && connectSource(screen, "velmo-test-screen") &&
              connectSource(window, "velmo-test-window");
    pw_thread_loop_unlock(loop);
    return ok;
}

// Drives the sources at their frame rate (each is its own driver); one nobody reads has no
// buffers and costs nothing. A source whose sharing was stopped goes away, as a desktop's does,
// and a new one takes its place for the next session.
gboolean tick(gpointer) {
    pw_thread_loop_lock(loop);
    for (Source* source : {&screen, &window}) {
        if (source->closed) {
            std::fprintf(stderr, "fake portal: sharing stopped\n");
            retire(*source);
            connectSource(*source, source->name);
        }
        pw_stream_trigger_process(source->stream);
    }
    pw_thread_loop_unlock(loop);
    return G_SOURCE_CONTINUE;
}

GVariant* answer(GVariantBuilder* results) {
    return g_variant_new("(ua{sv})", 0u, results);
}

void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (std::strcmp(method, "SelectSources") == 0) {
        GVariant* options = g_variant_get_child_value(parameters, 3);
        if (!g_variant_lookup(options, "types", "u", &selectedTypes)) selectedTypes = 1;
        if (GVariant* restore = g_variant_lookup_value(options, "restore_data", nullptr)) {
            std::fprintf(stderr, "fake portal: restore data received\n");
            g_variant_unref(restore);
        }
        g_variant_unref(options);
    }
    if (std::strcmp(method, "Start") == 0) {
        auto control = readControl();
        if (control.decline || control.fail) {
            std::fprintf(stderr, "fake portal: %s\n", control.fail ? "failed" : "declined");
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ua{sv})", control.fail ? 2u : 1u, &results));
            return;
        }
        bool chosenWindow = selectedTypes == 2;
        if (chosenWindow) std::fprintf(stderr, "fake portal: a window was chosen\n");
        Source& source = chosenWindow ? window : screen;
        // A reader keeps the format it negotiated: another cursor offer needs a source anew.
        pw_thread_loop_lock(loop);
        if (!source.cursor.empty() && source.cursor != cursorOffer(control)) {
            retire(source);
            connectSource(source, source.name);
        }
        pw_thread_loop_unlock(loop);
        while (source.node == SPA_ID_INVALID) // a new source after a stopped one
            g_usleep(10000);
        pw_thread_loop_lock(loop);
        source.closeAfter = control.closeAfter;
        source.pictureDue = true;
        pw_thread_loop_unlock(loop);
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
        if (!chosenWindow) {
            g_variant_builder_add(&props, "{sv}", "position", g_variant_new("(ii)", 0, 0));
            g_variant_builder_add(&props, "{sv}", "size", g_variant_new("(ii)", kWidth, kHeight));
        }
        g_variant_builder_add(&props, "{sv}", "source_type",
                              g_variant_new_uint32(chosenWindow ? 2 : 1));
        GVariantBuilder streams;
        g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
        g_variant_builder_add(&streams, "(ua{sv})", source.node.load(), &props);
        g_variant_builder_add(&results, "{sv}", "streams", g_variant_builder_end(&streams));
        if (!chosenWindow) {
            g_variant_builder_add(&results, "{sv}", "persist_mode", g_variant_new_uint32(2));
            g_variant_builder_add(
                &results, "{sv}", "restore_data",
                g_variant_new("(suv)", "velmotest", 1u, g_variant_new_string("monitor-1")));
        }
    }
    g_dbus_method_invocation_return_value(invocation, answer(&results));
}

GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                     GError**, gpointer) {
    if (std::strcmp(name, "AvailableSourceTypes") == 0) return g_variant_new_uint32(3);
    if (std::strcmp(name, "AvailableCursorModes") == 0) return g_variant_new_uint32(7);
    return g_variant_new_uint32(4);
}

} // namespace

#pragma GCC diagnostic pop

int main(int argc, char** argv) {
    if (argc >= 4) {
        kWidth = std::atoi(argv[1]);
        kHeight = std::atoi(argv[2]);
        kRate = std::atoi(argv[3]);
    }
    if (argc >= 5) controlFile = argv[4];
    if (!startSources()) {
        std::fprintf(stderr, "fake portal: no PipeWire\n");
        return 1;
    }
    while (screen.node == SPA_ID_INVALID || window.node == SPA_ID_INVALID)
        g_usleep(10000);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "fake portal: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    GDBusInterfaceVTable vtable{onCall, onProperty, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0],
                                      &vtable, nullptr, nullptr, &error);
    g_bus_own_name_on_connection(bus, "org.freedesktop.impl.portal.desktop.velmotest",
                                 G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
    g_timeout_add(1000 / kRate, tick, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
