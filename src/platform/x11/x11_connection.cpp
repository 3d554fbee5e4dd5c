/*
 * Opens one xcb connection and turns the server's replies into owned values. The property and atom
 * helpers send a request and block on its reply, so a call that isn't answered from the atom cache
 * costs a round trip. cardinals() and text() are built on atom() and property(), and report a
 * missing or wrongly typed property as an empty result instead of an error. Events take a separate
 * path: nextEvent() and eventWaiting() share the single slot held_, which has no lock and so
 * belongs to one thread, while the atom cache is guarded by a mutex.
 */
#include "platform/x11/x11_connection.h"

#include "model/velmo_error.h"

#include <cstdlib>
#include <cstring>

namespace velmo::x11 {

void FreeDeleter::operator()(void* p) const {
    std::free(p);
}

Connection::Connection(const std::string& displayName) {
    const char* fromEnv = std::getenv("DISPLAY");
    // The argument wins over the environment; if both are empty, the name stays empty and is
    // refused below.
    displayName_ = !displayName.empty() ? displayName : (fromEnv ? fromEnv : "");
    if (displayName_.empty())
        throw VelmoError("No display to record. Brisora Recorder needs an X11 desktop session.");
    int screenNumber = 0;
    connection_ = xcb_connect(displayName_.c_str(), &screenNumber);
    // xcb_connect returns an object even on failure, and that object must still be disconnected.
    // It's done here because the destructor doesn't run when a constructor throws.
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        throw VelmoError(
            "Couldn't connect to the display %1. Brisora Recorder needs an X11 desktop session.",
            {displayName_});
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Screens are variable-length records, so one is reached by stepping: display ":0.1" gives
    // screenNumber 1 and one step.
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    screen_ = it.data;
    screenNumber_ = screenNumber;
    if (!screen_) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        throw VelmoError(
            "Couldn't connect to the display %1. Brisora Recorder needs an X11 desktop session.",
            {displayName_});
    }
}

Connection::~Connection() {
    if (connection_) xcb_disconnect(connection_);
}

bool Connection::broken() const {
    return xcb_connection_has_error(connection_) != 0;
}

Reply<xcb_generic_event_t> Connection::nextEvent() {
    // The held event is older than anything still queued, so it goes first; moving it out empties
    // the slot.
    if (held_) return std::move(held_);
    return Reply<xcb_generic_event_t>(xcb_poll_for_event(connection_));
}

bool Connection::eventWaiting() {
    // Polling while an event is held would overwrite it and lose it.
    if (!held_) held_.reset(xcb_poll_for_event(connection_));
    return held_ != nullptr;
}

xcb_atom_t Connection::atom(const std::string& name) {
    {
        // The lock isn't held during the round trip. Two threads may ask for the same name at
        // once, which does no harm: the server gives both the same atom.
        std::lock_guard lock(atomsMutex_);
        if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
    }
    auto cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::lock_guard lock(atomsMutex_);
    atoms_[name] = value;
    return value;
}

std::string Connection::atomName(xcb_atom_t atom) {
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    if (!reply) return {};
    // The name in the reply isn't null-terminated, so its length has to be passed.
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

std::optional<std::vector<std::uint8_t>> Connection::property(xcb_window_t window, xcb_atom_t name,
                                                              xcb_atom_t type,
                                                              std::uint32_t maxWords) {
    if (name == XCB_ATOM_NONE) return std::nullopt;
    // maxWords counts 32-bit words: the default 4096 reads at most 16384 bytes, and a longer value
    // is cut there.
    auto cookie = xcb_get_property(connection_, 0, window, name, type, 0, maxWords);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    if (type != XCB_ATOM_ANY && reply->type != type) return std::nullopt;
    auto length = xcb_get_property_value_length(reply.get());
    auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

std::vector<std::uint32_t> Connection::cardinals(xcb_window_t window, const std::string& name,
                                                 xcb_atom_t type) {
    auto bytes = property(window, atom(name), type);
    std::vector<std::uint32_t> values;
    if (!bytes || bytes->size() < 4) return values; // an empty value has no data to copy
    // Only whole words are kept: 10 bytes give 2 values.
    values.resize(bytes->size() / 4);
    std::memcpy(values.data(), bytes->data(), values.size() * 4);
    return values;
}

std::string Connection::text(xcb_window_t window, const std::string& utf8Name,
                             const std::string& latinName) {
    // A UTF-8 property that exists but is empty still counts, and the Latin-1 one isn't tried.
    if (auto bytes = property(window, atom(utf8Name), atom("UTF8_STRING")))
        return std::string(bytes->begin(), bytes->end());
    if (!latinName.empty()) {
        if (auto bytes = property(window, atom(latinName), XCB_ATOM_STRING)) {
            std::string out; // Latin-1 to UTF-8
            for (auto c : *bytes) {
                if (c < 0x80) {
                    out += static_cast<char>(c);
                } else {
                    // Two bytes are enough for 0x80 to 0xFF: 0xE9 becomes 0xC3 0xA9.
                    out += static_cast<char>(0xC0 | (c >> 6));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            return out;
        }
    }
    return {};
}

std::optional<std::uint8_t> Connection::extensionEvent(xcb_extension_t* extension) {
    const auto* data = xcb_get_extension_data(connection_, extension);
    if (!data || !data->present) return std::nullopt;
    return data->first_event;
}

} // namespace velmo::x11
