#include "platform/sound/event_sound.h"

#include "platform/process/log.h"

#include <canberra.h>
#include <mutex>

namespace velmo {

namespace {

std::mutex soundLock; // guards `context`
// Kept between sounds: a sound still playing needs its context. Dropped after a failure, so a
// sound server that starts later is found by the next sound.
ca_context* context = nullptr;

int openContext() {
    int result = ca_context_create(&context);
    if (result != CA_SUCCESS) return result;
    // The sound server, as for every other sound of ours; PipeWire desktops serve it too.
    result = ca_context_set_driver(context, "pulse");
    if (result == CA_SUCCESS) result = ca_context_open(context);
    return result;
}

} // namespace

bool playEventSound(const std::string& eventId, const std::string& description) {
    std::lock_guard lock(soundLock);
    int result = context ? CA_SUCCESS : openContext();
    if (result == CA_SUCCESS)
        result = ca_context_play(context, 0, CA_PROP_EVENT_ID, eventId.c_str(),
                                 CA_PROP_EVENT_DESCRIPTION, description.c_str(),
                                 static_cast<const char*>(nullptr));
    if (result == CA_SUCCESS) return true;
    syslog::info("sound", "The \"" + eventId + "\" sound did not play: " + ca_strerror(result));
    if (context) ca_context_destroy(context);
    context = nullptr;
    return false;
}

} // namespace velmo
