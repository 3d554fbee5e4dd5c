// The media, speech and text libraries load on the first call into them, so the window comes up
// without them. The executable's stubs (written by cmake/lazy_stubs.sh) call in here.

#include "platform/process/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
extern const unsigned velmo_lazy_library_count;
extern const unsigned short velmo_lazy_symbol_libraries[];
extern const char velmo_lazy_library_names[];
extern const char velmo_lazy_symbol_names[];
extern void* velmo_lazy_slots[];
void* velmo_lazy_resolve(unsigned index);
}

namespace {

// The tables hold their names one after another, each ending in a zero.
const char* nthName(const char* names, unsigned index) {
    for (; index > 0; --index)
        names += std::strlen(names) + 1;
    return names;
}

[[noreturn]] void missing(const char* library, const char* detail) {
    velmo::syslog::error("libraries", std::string(library) + ": " + (detail ? detail : ""));
    std::fprintf(stderr,
                 "velmo: the system library %s is missing or damaged. Reinstall Brisora "
                 "Recorder's packages.\n",
                 library);
    std::_Exit(EXIT_FAILURE);
}

void* library(unsigned index) {
    static std::mutex mutex;
    static std::vector<void*> handles(velmo_lazy_library_count, nullptr);
    const std::lock_guard lock(mutex);
    if (!handles[index]) {
        const char* name = nthName(velmo_lazy_library_names, index);
        // Global, as if linked: plug-ins these libraries load find their symbols.
        handles[index] = ::dlopen(name, RTLD_LAZY | RTLD_GLOBAL);
        if (!handles[index]) missing(name, ::dlerror());
    }
    return handles[index];
}

} // namespace

void* velmo_lazy_resolve(unsigned index) {
    const unsigned owner = velmo_lazy_symbol_libraries[index];
    const char* name = nthName(velmo_lazy_symbol_names, index);
    void* address = ::dlsym(library(owner), name);
    if (!address) missing(nthName(velmo_lazy_library_names, owner), ::dlerror());
    __atomic_store_n(&velmo_lazy_slots[index], address, __ATOMIC_RELEASE);
    return address;
}
