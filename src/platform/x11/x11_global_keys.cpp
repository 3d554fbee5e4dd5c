// Global keys as passive key grabs on the root window, watched on a connection and thread of
// their own.

#include "model/velmo_error.h"
#include "platform/desktop/global_keys.h"
#include "platform/process/main_loop.h"
#include "platform/x11/x11_connection.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace velmo {

namespace {

// Keysyms of two lock keys whose modifier bit depends on the keyboard mapping, so grabAll() looks
// it up each time instead of assuming one.
constexpr std::uint32_t kNumLock = 0xff7f;
constexpr std::uint32_t kScrollLock = 0xff14;

struct Grab {
    xcb_keycode_t code;
    std::uint16_t modifiers;
    bool operator==(const Grab&) const = default;
};

// The constructor makes the grabs, then a thread reads the key events they bring, matches presses
// to a GlobalKey id and posts them to the main loop. A new keyboard mapping makes that thread redo
// the grabs. The connection is passed along rather than locked: constructor, thread, then
// destructor after the join.
class X11GlobalKeys final : public GlobalKeys {
public:
    X11GlobalKeys(MainLoop& loop, std::vector<GlobalKey> keys, Pressed pressed,
                  const std::string& display)
        : loop_(loop), keys_(std::move(keys)), pressed_(std::move(pressed)), x_(display),
          wake_(::eventfd(0, EFD_CLOEXEC)) {
        if (wake_ < 0) throw VelmoError("Couldn't watch the recording shortcuts.");
        grabAll();
        // Started last, because run() uses the grab tables and the connection without a lock.
        // registered() is already filled in by then.
        thread_ = std::thread([this] { run(); });
    }

    ~X11GlobalKeys() override {
        alive_.reset();
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
        // ungrabAll() touches tables the thread owns until this join, and wake_ must stay open
        // while the thread may poll it.
        thread_.join();
        ungrabAll();
        xcb_flush(x_.get());
        ::close(wake_);
    }

    std::vector<std::uint32_t> registered() const override {
        std::lock_guard lock(mutex_);
        return registered_;
    }

private:
    // keysym → the key codes that carry it, in any column of the mapping.
    std::map<std::uint32_t, std::vector<xcb_keycode_t>> keyCodes() {
        std::map<std::uint32_t, std::vector<xcb_keycode_t>> out;
        const xcb_setup_t* setup = xcb_get_setup(x_.get());
        // Both ends count: codes 8 to 255 give 248, which still fits the request's 8-bit count.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        x11::Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
            x_.get(),
            xcb_get_keyboard_mapping(x_.get(), setup->min_keycode,
                                     static_cast<std::uint8_t>(count)),
            nullptr));
        // With no mapping every lookup comes back empty, so grabAll() registers no key and lets
        // the old grabs go.
        if (!mapping) return out;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int per = mapping->keysyms_per_keycode;
        for (int i = 0; i < count; ++i)
            for (int column = 0; column < per; ++column) {
                // The reply is one row of `per` keysyms for each key code. With per 7 and
                // min_keycode 8, index 15 is i 2, column 1, thus key code 10.
                auto& codes = out[syms[i * per + column]];
                const auto code = static_cast<xcb_keycode_t>(setup->min_keycode + i);
                if (std::find(codes.begin(), codes.end(), code) == codes.end())
                    codes.push_back(code);
            }
        return out;
    }

    // The modifier bit a key code list is mapped to (Num Lock is usually Mod2); 0 when none.
    std::uint16_t modifierOf(const std::vector<xcb_keycode_t>& codes) {
        x11::Reply<xcb_get_modifier_mapping_reply_t> mapping(
            xcb_get_modifier_mapping_reply(x_.get(), xcb_get_modifier_mapping(x_.get()), nullptr));
        if (!mapping) return 0;
        const xcb_keycode_t* mods = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int per = mapping->keycodes_per_modifier;
        // Eight rows, Shift to Mod5, of `per` key codes each, where 0 marks an empty slot. A match
        // in row 4 gives 1 << 4, or 0x10, the Mod2 bit.
        for (int m = 0; m < 8; ++m)
            for (int k = 0; k < per; ++k)
                if (mods[m * per + k] &&
                    std::find(codes.begin(), codes.end(), mods[m * per + k]) != codes.end())
                    return static_cast<std::uint16_t>(1u << m);
        return 0;
    }

    // Grabs every key with every lock combination; a key is registered only when all of its
    // grabs were granted, else the ones granted are let go again. Grabs still wanted are never
    // let go in between: a press during a regrab would reach the focused window instead.
    void grabAll() {
        const std::vector<Grab> old = std::exchange(grabs_, {});
        codeIds_.clear();
        auto codes = keyCodes();
        // A set, since Num Lock and Scroll Lock may share a bit; a lock key without a modifier
        // yields 0, which is taken out below.
        std::set<std::uint16_t> lockBits{XCB_MOD_MASK_LOCK, modifierOf(codes[kNumLock]),
                                         modifierOf(codes[kScrollLock])};
        lockBits.erase(0);
        std::vector<std::uint16_t> bits(lockBits.begin(), lockBits.end());
        std::vector<std::uint16_t> combinations;
        // A passive grab matches its modifiers exactly, so each subset of the lock bits needs a
        // grab of its own. With Lock 0x02 and Num Lock 0x10 the masks are 0, 0x02, 0x10 and 0x12.
        for (unsigned subset = 0; subset < (1u << bits.size()); ++subset) {
            std::uint16_t mask = 0;
            for (std::size_t b = 0; b < bits.size(); ++b)
                if (subset & (1u << b)) mask |= bits[b];
            combinations.push_back(mask);
        }
        std::vector<std::uint32_t> registered;
        std::uint16_t ignored = 0;
        for (auto b : bits)
            ignored |= b;
        for (const auto& key : keys_) {
            // The requests for a key go out together and their answers are read afterwards, which
            // saves a round trip per grab. Repeating a grab this client already holds is allowed
            // and replaces it.
            std::vector<std::pair<Grab, xcb_void_cookie_t>> tried;
            for (xcb_keycode_t code : codes[key.keysym])
                for (std::uint16_t lock : combinations) {
                    const Grab grab{code, static_cast<std::uint16_t>(key.modifiers | lock)};
                    tried.emplace_back(
                        grab, xcb_grab_key_checked(x_.get(), 1, x_.root(), grab.modifiers, code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
                }
            std::vector<Grab> granted;
            // A keysym that no key carries has nothing to grab and counts as refused.
            bool all = !tried.empty();
            for (auto& [grab, cookie] : tried) {
                if (x11::Reply<xcb_generic_error_t> error{xcb_request_check(x_.get(), cookie)})
                    all = false; // BadAccess: another program holds it
                else
                    granted.push_back(grab);
            }
            // A partial set would make the shortcut work or fail with the state of Num Lock or
            // Caps Lock.
            if (!all) {
                for (const auto& grab : granted)
                    xcb_ungrab_key(x_.get(), grab.code, x_.root(), grab.modifiers);
                continue;
            }
            for (const auto& grab : granted) {
                grabs_.push_back(grab);
                // Stored without the lock bits, as handle() strips them before its lookup.
                codeIds_[{grab.code, key.modifiers}] = key.id;
            }
            registered.push_back(key.id);
        }
        for (const auto& grab : old)
            if (std::find(grabs_.begin(), grabs_.end(), grab) == grabs_.end())
                xcb_ungrab_key(x_.get(), grab.code, x_.root(), grab.modifiers);
        // The ungrab requests are only queued until a flush, and the thread may next sleep in
        // poll().
        xcb_flush(x_.get());
        ignoredMask_ = ignored;
        std::lock_guard lock(mutex_);
        registered_ = std::move(registered);
    }

    void ungrabAll() {
        for (const auto& grab : grabs_)
            xcb_ungrab_key(x_.get(), grab.code, x_.root(), grab.modifiers);
        grabs_.clear();
        codeIds_.clear();
    }

    void run() {
        const int fd = xcb_get_file_descriptor(x_.get());
        for (;;) {
            // Empty xcb's own queue before sleeping: events read while grabAll() waited for
            // replies no longer make the socket readable.
            while (x11::Reply<xcb_generic_event_t> event{xcb_poll_for_event(x_.get())})
                handle(*event);
            if (xcb_connection_has_error(x_.get())) return;
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
            // An interrupted poll goes round again; fds is built anew each time, so revents is
            // still 0 then.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
        }
    }

    void handle(const xcb_generic_event_t& event) {
        switch (event.response_type & 0x7f) {
        case XCB_KEY_PRESS: {
            const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
            // With Num Lock on, Ctrl+Shift arrives as 0x15; taking away an ignored mask of 0x12
            // leaves 0x05, the modifiers codeIds_ was filled with.
            const auto modifiers = static_cast<std::uint16_t>(key.state & ~ignoredMask_);
            auto it = codeIds_.find({key.detail, modifiers});
            if (it == codeIds_.end()) return;
            // Auto-repeat: presses while the key is down, or a press right after a release
            // with the same time stamp.
            const bool repeat = down_.count(key.detail) || (lastRelease_.count(key.detail) &&
                                                            lastRelease_[key.detail] == key.time);
            down_.insert(key.detail);
            if (repeat) return;
            loop_.post([alive = std::weak_ptr<bool>(alive_), pressed = pressed_, id = it->second,
                        time = key.time] {
                if (alive.lock()) pressed(id, time);
            });
            return;
        }
        case XCB_KEY_RELEASE: {
            const auto& key = reinterpret_cast<const xcb_key_release_event_t&>(event);
            down_.erase(key.detail);
            // Kept because this release has just cleared down_: a press stamped 5000 after a
            // release at 5000 is a repeat, one at 5080 is new.
            lastRelease_[key.detail] = key.time;
            return;
        }
        case XCB_MAPPING_NOTIFY: {
            const auto& mapping = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
            if (mapping.request != XCB_MAPPING_POINTER) grabAll();
            return;
        }
        default:
            return;
        }
    }

    MainLoop& loop_;
    const std::vector<GlobalKey> keys_;
    const Pressed pressed_;
    x11::Connection x_;
    int wake_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // checked on the main thread

    // Used by the constructor, then only by the watching thread, then by the destructor.
    std::vector<Grab> grabs_;
    std::map<std::pair<xcb_keycode_t, std::uint16_t>, std::uint32_t> codeIds_;
    std::uint16_t ignoredMask_ = 0;
    std::set<xcb_keycode_t> down_;
    std::map<xcb_keycode_t, xcb_timestamp_t> lastRelease_;

    mutable std::mutex mutex_; // guards registered_
    std::vector<std::uint32_t> registered_;
    std::thread thread_;
};

} // namespace

std::unique_ptr<GlobalKeys> GlobalKeys::x11(MainLoop& loop, std::vector<GlobalKey> keys,
                                            Pressed pressed, const std::string& display) {
    // A refused key raises no error here; the caller learns of it by its id missing from
    // registered().
    return std::make_unique<X11GlobalKeys>(loop, std::move(keys), std::move(pressed), display);
}

} // namespace velmo
