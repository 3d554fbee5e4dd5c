#include "platform/event_sound.h"

#include <cstdint>
#include <dlfcn.h>
#include <mutex>

namespace velmo {

namespace {

// libcanberra's C interface, looked up at run time so the program runs without it.
struct Canberra {
    using Create = int (*)(void** context);
    using Play = int (*)(void* context, std::uint32_t id, ...);
    Play play = nullptr;
    void* context = nullptr;
};

// Opened once and kept: a sound still playing needs its context.
Canberra* canberra() {
    static Canberra* found = []() -> Canberra* {
        void* library = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        auto create = reinterpret_cast<Canberra::Create>(::dlsym(library, "ca_context_create"));
        auto play = reinterpret_cast<Canberra::Play>(::dlsym(library, "ca_context_play"));
        auto* c = new Canberra;
        if (!create || !play || create(&c->context) != 0) {
            delete c;
            ::dlclose(library);
            return nullptr;
        }
        c->play = play;
        return c;
    }();
    return found;
}

std::mutex soundLock; // guards the shared context while a sound starts

} // namespace

void playEventSound(const std::string& eventId, const std::string& description) {
    std::lock_guard lock(soundLock);
    Canberra* c = canberra();
    if (!c) return;
    c->play(c->context, 0, "event.id", eventId.c_str(), "event.description", description.c_str(),
            static_cast<const char*>(nullptr));
}

} // namespace velmo
