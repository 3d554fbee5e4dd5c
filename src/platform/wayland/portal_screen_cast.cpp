/*
 * Runs one screen-cast session over D-Bus with blocking calls on a private session-bus connection.
 * CreateSession, SelectSources and Start go through State::request, which turns the portal's later
 * Response signal into a return value or an exception; property reads and the PipeWire descriptor
 * call get their answer directly. State holds the connection, a main context of its own and the
 * session handle on which the later steps depend. start() must come before openPipeWireRemote(),
 * and close() or destruction ends the session.
 */
#include "platform/wayland/portal_screen_cast.h"

#include "model/velmo_error.h"
#include "platform/process/log.h"

#include <atomic>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <random>
#include <string>

namespace velmo::wayland {
namespace {

constexpr const char* kBus = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kNoPortal =
    textKey("The desktop offers no screen sharing. Install the desktop portal for your desktop "
            "(xdg-desktop-portal with its GNOME, KDE or wlroots part), then try again.");
constexpr const char* kFailed = textKey("The desktop couldn't start sharing the screen.");
// A person may take a while to choose in the desktop's dialog.
constexpr guint kAnswerSeconds = 300;

// Releases a GLib value through its own free function at the end of the scope, so a throw leaks
// nothing. It can't be copied, since two owners would free the same pointer.
template <class T, void (*Free)(T*)> struct Owned {
    T* p = nullptr;
    Owned() = default;
    explicit Owned(T* value) : p(value) {}
    ~Owned() {
        if (p) Free(p);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* get() const { return p; }
    // For C calls that fill in a pointer. The wrapper must still be empty, because whatever it
    // held would be overwritten without being freed.
    T** out() { return &p; }
};
void unrefConnection(GDBusConnection* c) {
    g_object_unref(c);
}
void unrefFds(GUnixFDList* l) {
    g_object_unref(l);
}
using Error = Owned<GError, g_error_free>;
using Variant = Owned<GVariant, g_variant_unref>;
using Connection = Owned<GDBusConnection, unrefConnection>;
using FdList = Owned<GUnixFDList, unrefFds>;

// The failure in the user's sentence, with the portal's own reason when it answered with one
// (not when the bus or the connection failed).
std::string failure(GError* error) {
    if (!error || !g_dbus_error_is_remote_error(error)) return kFailed;
    // Cuts the D-Bus error name off the front of the message, in place, so log the error first if
    // the name matters. Trailing marks go too, as the sentence adds its own full stop:
    // "GDBus.Error:org.freedesktop.DBus.Error.Failed: No access. " ends as "No access".
    g_dbus_error_strip_remote_error(error);
    std::string reason = error->message;
    while (!reason.empty() &&
           (reason.back() == '.' || reason.back() == ' ' || reason.back() == '\n'))
        reason.pop_back();
    if (reason.empty()) return kFailed;
    return localized("The desktop couldn't start sharing the screen: %1.", {reason});
}

// The random salt tells processes apart, the atomic counter the calls within one. A salt of
// 1234567 gives velmo34567_1, then velmo34567_2. Only letters, digits and underscores may appear,
// as the token becomes an element of an object path.
std::string uniqueToken() {
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    return "velmo" + std::to_string(salt % 100000) + "_" + std::to_string(++counter);
}

// Opens a separate connection instead of the process-wide shared one, so that dropping the last
// reference closes it. The message-bus flag makes GDBus register with the bus, which gives the
// connection its unique name. Returns null with `error` set on failure.
GDBusConnection* connectPrivately(GError** error) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error);
    if (!address) return nullptr;
    auto* c = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
    g_free(address);
    return c;
}

// Zero stands alike for a failed call, a missing property and a value that is no uint32. Callers
// therefore read version 0 as "no portal" and a mask of 0 as "offers nothing".
std::uint32_t property(GDBusConnection* c, const char* name) {
    Error error;
    Variant reply(g_dbus_connection_call_sync(c, kBus, kPath, "org.freedesktop.DBus.Properties",
                                              "Get", g_variant_new("(ss)", kScreenCast, name),
                                              G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                                              nullptr, error.out()));
    if (!reply.get()) return 0;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    Variant value(boxed);
    return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)
               ? g_variant_get_uint32(value.get())
               : 0;
}

} // namespace

// The two GLib pointers are raw and State has no destructor: ~PortalScreenCast and the
// constructor's failure paths release them.
struct PortalScreenCast::State {
    GMainContext* context = nullptr;
    GDBusConnection* connection = nullptr;
    std::string sender; // our unique name as request paths spell it
    // Object path of the open session. Empty means there is none, and start(),
    // openPipeWireRemote() and close() decide by that.
    std::string session;
    std::uint32_t version = 0;
    std::uint32_t cursorModes = 0;
    std::uint32_t sourceTypes = 0;

    // Calls a portal method whose answer comes later as a Request.Response signal; returns the
    // results of a successful answer.
    Variant request(const char* method,
                    GVariant* (*arguments)(const State&, const char* token, void* data),
                    void* data) {
        // GDBus delivers a signal to the context that was the thread's default at subscription.
        // With our own pushed, onResponse runs inside the loop below on this thread, so `answer`
        // needs no lock. The pop has to come before the throws.
        g_main_context_push_thread_default(context);
        auto token = uniqueToken();
        // The portal forms this path from our sender name and the handle_token option, so it is
        // known before the call: sender 1_42 and token velmo34567_1 end it in 1_42/velmo34567_1.
        // `arguments` must send this very token, or the answer goes unheard.
        auto path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
        struct Answer {
            bool done = false;
            guint32 code = 2;
            GVariant* results = nullptr;
        } answer;
        auto onResponse = [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant* parameters, gpointer user) {
            auto* a = static_cast<Answer*>(user);
            g_variant_get(parameters, "(u@a{sv})", &a->code, &a->results);
            a->done = true;
        };
        // Subscribed before the method is called, because the answer may arrive ahead of the
        // call's own reply.
        guint subscription = g_dbus_connection_signal_subscribe(
            connection, kBus, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, onResponse, &answer, nullptr);
        // The signal arrives on our connection only when a match rule asks for it.
        std::string rule = "type='signal',interface='org.freedesktop.portal.Request',member='"
                           "Response',path='" +
                           path + "'";
        Error error;
        Variant added(g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "AddMatch", g_variant_new("(s)", rule.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, error.out()));
        Variant reply;
        // When AddMatch fails, the method isn't called and that error is the one reported below.
        // When it succeeds, `error` is still null and can be passed on to the second call.
        if (added.get())
            reply.p = g_dbus_connection_call_sync(
                connection, kBus, kPath, kScreenCast, method, arguments(*this, token.c_str(), data),
                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, error.out());
        bool timedOut = false;
        if (reply.get()) {
            // Each request gets its own time limit. The timer sits on the same context as the
            // signal, so it wakes the blocking iteration; without it a lost answer would hang the
            // thread.
            GSource* timer = g_timeout_source_new_seconds(kAnswerSeconds);
            g_source_set_callback(
                timer,
                [](gpointer flag) -> gboolean {
                    *static_cast<bool*>(flag) = true;
                    return G_SOURCE_REMOVE;
                },
                &timedOut, nullptr);
            g_source_attach(timer, context);
            while (!answer.done && !timedOut)
                g_main_context_iteration(context, TRUE);
            // An unfired timer still points at the local flag, so it must leave the context here.
            // Destroying one that has already fired does no harm.
            g_source_destroy(timer);
            g_source_unref(timer);
        }
        // The subscription holds a pointer to `answer` on this stack, so it has to end before the
        // function returns or throws.
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        g_main_context_pop_thread_default(context);
        // Takes ownership ahead of the checks, so the results are freed on each throw below.
        Variant results(answer.results);
        if (!reply.get()) {
            syslog::error("portal", std::string(method) + ": " +
                                        (error.get() ? error.get()->message : "no reply"));
            throw VelmoError(failure(error.get()));
        }
        // A dialog left unanswered until the limit counts as declined, just like code 1. Other
        // non-zero codes are failures.
        if (timedOut || answer.code == 1) throw ShareDeclined();
        if (answer.code != 0) {
            syslog::error("portal",
                          std::string(method) + " answered " + std::to_string(answer.code));
            throw VelmoError(kFailed);
        }
        // Owned can't be moved, so the pointer is taken out of `results` and given to a new
        // wrapper built directly in the caller.
        GVariant* out = results.p;
        results.p = nullptr;
        return Variant(out);
    }
};

// Uses a connection that lasts for this call only and creates no session. Without a bus or a
// portal version it returns the default Offer, all false.
PortalScreenCast::Offer PortalScreenCast::offer() {
    Offer o;
    Error error;
    Connection c(connectPrivately(error.out()));
    if (!c.get()) return o;
    auto version = property(c.get(), "version");
    if (version == 0) return o;
    auto sources = property(c.get(), "AvailableSourceTypes");
    auto cursors = property(c.get(), "AvailableCursorModes");
    o.available = true;
    // Both values are bit masks: sources of 3 mean monitors and windows, and cursors of 7 include
    // bit 4, the pointer as metadata.
    o.monitors = sources & 1;
    o.windows = sources & 2;
    o.cursorData = cursors & 4;
    o.restorable = version >= 4;
    return o;
}

PortalScreenCast::PortalScreenCast() : state_(std::make_unique<State>()) {
    state_->context = g_main_context_new();
    Error error;
    state_->connection = connectPrivately(error.out());
    if (!state_->connection) {
        syslog::error("portal", error.get() ? error.get()->message : "no session bus");
        // A constructor that throws runs no destructor, so State's pointers are released by hand,
        // here and after the version check below.
        g_main_context_unref(state_->context);
        throw VelmoError(kNoPortal);
    }
    // Request paths spell the unique name without its colon and with underscores for dots: ":1.42"
    // becomes "1_42".
    std::string unique = g_dbus_connection_get_unique_name(state_->connection);
    if (!unique.empty() && unique[0] == ':') unique.erase(0, 1);
    for (auto& ch : unique)
        if (ch == '.') ch = '_';
    state_->sender = unique;
    state_->version = property(state_->connection, "version");
    state_->cursorModes = property(state_->connection, "AvailableCursorModes");
    state_->sourceTypes = property(state_->connection, "AvailableSourceTypes");
    if (state_->version == 0) {
        close();
        g_object_unref(state_->connection);
        g_main_context_unref(state_->context);
        throw VelmoError(kNoPortal);
    }
}

PortalScreenCast::~PortalScreenCast() {
    // Must come first, as closing the session still needs the connection.
    close();
    g_object_unref(state_->connection);
    g_main_context_unref(state_->context);
}

PortalScreenCast::Started PortalScreenCast::start(Source source, const std::string& restoreToken,
                                                  const std::string& parentWindow) {
    // One session at a time. If a later step throws, the handle stays set and another start() is
    // refused until close().
    if (!state_->session.empty()) throw VelmoError(kFailed);
    auto created = state_->request(
        "CreateSession",
        [](const State&, const char* token, void*) {
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
            g_variant_builder_add(&options, "{sv}", "session_handle_token",
                                  g_variant_new_string(token));
            return g_variant_new("(a{sv})", &options);
        },
        nullptr);
    const gchar* session = nullptr;
    if (!created.get() || !g_variant_lookup(created.get(), "session_handle", "&s", &session) ||
        !session)
        throw VelmoError(kFailed);
    // `session` points into `created`, so State keeps its own copy.
    state_->session = session;

    std::uint32_t type = source == Source::window ? 2 : 1;
    if (!(state_->sourceTypes & type))
        throw VelmoError(source == Source::window
                             ? textKey("This desktop can't share single windows. Record the "
                                       "display or an area instead.")
                             : textKey("This desktop can't share a whole display."));
    // `arguments` is a plain function pointer whose lambdas can't capture, so values travel
    // through `data`; request() uses them before it returns, so a local is enough. Cursor modes of
    // 7 contain bit 4 and select 4, while 3 selects 2.
    struct Selection {
        std::uint32_t type;
        std::uint32_t cursor;
        const std::string* token;
    } selection{type, (state_->cursorModes & 4) ? 4u : 2u, &restoreToken};
    state_->request(
        "SelectSources",
        [](const State& s, const char* token, void* data) {
            const auto& sel = *static_cast<Selection*>(data);
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
            g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(sel.type));
            g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
            g_variant_builder_add(&options, "{sv}", "cursor_mode",
                                  g_variant_new_uint32(sel.cursor));
            // Only a monitor is remembered; a window is chosen afresh each time.
            if (s.version >= 4 && sel.type == 1) {
                // Portals before version 4 get neither option. An empty token is left out, so
                // there is no earlier choice to restore.
                g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(2));
                if (!sel.token->empty())
                    g_variant_builder_add(&options, "{sv}", "restore_token",
                                          g_variant_new_string(sel.token->c_str()));
            }
            return g_variant_new("(oa{sv})", s.session.c_str(), &options);
        },
        &selection);

    auto started = state_->request(
        untranslated("Start"),
        [](const State& s, const char* token, void* parent) {
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
            return g_variant_new("(osa{sv})", s.session.c_str(),
                                 static_cast<const std::string*>(parent)->c_str(), &options);
        },
        const_cast<std::string*>(&parentWindow));
    Started result;
    result.cursorData = selection.cursor == 4;
    GVariant* streams = started.get() ? g_variant_lookup_value(started.get(), "streams",
                                                               G_VARIANT_TYPE("a(ua{sv})"))
                                      : nullptr;
    Variant ownedStreams(streams);
    // SelectSources asked for a single source, so only the first stream is read; an empty list is
    // a failure.
    if (!streams || g_variant_n_children(streams) == 0) throw VelmoError(kFailed);
    GVariant* properties = nullptr;
    g_variant_get_child(streams, 0, "(u@a{sv})", &result.node, &properties);
    Variant ownedProperties(properties);
    // A property the portal leaves out keeps its fields at 0.
    g_variant_lookup(properties, "position", "(ii)", &result.x, &result.y);
    g_variant_lookup(properties, "size", "(ii)", &result.width, &result.height);
    const gchar* token = nullptr;
    if (g_variant_lookup(started.get(), "restore_token", "&s", &token) && token)
        result.restoreToken = token;
    return result;
}

// Needs the session from start(). This method replies with the descriptor itself instead of a
// later Response, so it bypasses State::request.
int PortalScreenCast::openPipeWireRemote() {
    if (state_->session.empty()) throw VelmoError(kFailed);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GUnixFDList* fds = nullptr;
    Error error;
    Variant reply(g_dbus_connection_call_with_unix_fd_list_sync(
        state_->connection, kBus, kPath, kScreenCast, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", state_->session.c_str(), &options), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &fds, nullptr, error.out()));
    FdList list(fds);
    if (!reply.get() || !fds) {
        syslog::error("portal", error.get() ? error.get()->message : "no PipeWire remote");
        throw VelmoError(failure(error.get()));
    }
    // The reply carries an index into the descriptor list, not a descriptor. The list hands out a
    // duplicate, which stays open after `list` is released and is the caller's to close.
    gint index = 0;
    g_variant_get(reply.get(), "(h)", &index);
    int fd = g_unix_fd_list_get(fds, index, error.out());
    if (fd < 0) throw VelmoError(kFailed);
    return fd;
}

// Does nothing without a session, so repeated calls are harmless. A failed Close is ignored and
// the handle cleared anyway, after which start() may open a new session.
void PortalScreenCast::close() {
    if (state_->session.empty()) return;
    Variant reply(g_dbus_connection_call_sync(
        state_->connection, kBus, state_->session.c_str(), "org.freedesktop.portal.Session",
        "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    state_->session.clear();
}

} // namespace velmo::wayland
