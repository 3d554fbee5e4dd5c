/*
 * Passes what a capture stream produces to the output registered for its type, until a failure or
 * close() ends that for good. Outputs must all be added first, because the map is searched without
 * the lock. The lock covers the test of done_ and the call itself, so close() returns only once a
 * running delivery is over, and an output must not call fail() or close() from inside one.
 */
#include "platform/capture/stream_delivery.h"

#include "model/velmo_error.h"

#include <set>

namespace velmo {

void StreamDelivery::add(StreamOutput* output, StreamOutputType type) {
    if (!output) throw VelmoError("The capture stream refused an output.");
    // A second output for the same type replaces the first.
    outputs_[type] = output;
}

void StreamDelivery::screenFrame(const CapturedFrame& frame) {
    auto found = outputs_.find(StreamOutputType::screen);
    if (found == outputs_.end()) return;
    std::lock_guard lock(mutex_);
    if (!done_) found->second->screenFrame(frame);
}

void StreamDelivery::audio(StreamOutputType type, const AudioSamples& samples) {
    auto found = outputs_.find(type);
    if (found == outputs_.end()) return;
    std::lock_guard lock(mutex_);
    if (!done_) found->second->audio(type, samples);
}

void StreamDelivery::inputChanged(StreamOutputType type, bool available) {
    auto found = outputs_.find(type);
    if (found == outputs_.end()) return;
    std::lock_guard lock(mutex_);
    if (!done_) found->second->inputChanged(type, available);
}

void StreamDelivery::fail(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    // An output added for two types is in the map twice; the set keeps it from hearing of the
    // failure twice.
    std::set<StreamOutput*> told;
    for (auto [type, output] : outputs_)
        if (told.insert(output).second)
            output->streamFailed(std::make_exception_ptr(VelmoError(message)));
}

void StreamDelivery::close() {
    std::lock_guard lock(mutex_);
    done_ = true;
}

bool StreamDelivery::ended() const {
    return done_;
}

} // namespace velmo
