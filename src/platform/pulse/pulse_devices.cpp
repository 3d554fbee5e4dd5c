/*
 * Asks the server about its sources and defaults and returns the replies as plain values. Each
 * query keeps its result and a small struct on its own stack, passes the struct to a libpulse
 * callback through Context::run(), and reads the result only after the callback has called done.
 * The default microphone and the default output each take two queries: the server's default names
 * first, then the details to match them with.
 */
#include "platform/pulse/pulse_devices.h"

#include "model/velmo_error.h"

#include <pulse/introspect.h>

namespace velmo::pulse {

namespace {

struct Collect {
    std::vector<Source>* out;
    std::function<void()> done;
};

} // namespace

std::vector<Source> Devices::sources() {
    std::vector<Source> result;
    Collect collect{&result, {}};
    bool ok = context_.run([&](std::function<void()> done) {
        // Stored before the request goes out, so the callback finds it set.
        collect.done = std::move(done);
        return pa_context_get_source_info_list(
            context_.get(),
            [](pa_context*, const pa_source_info* info, int eol, void* user) {
                auto* c = static_cast<Collect*>(user);
                // The callback comes once per source and a last time with a nonzero eol; calling
                // done only then keeps run() waiting for the whole list.
                if (eol) {
                    c->done();
                    return;
                }
                if (!info) return;
                // The strings are copied because libpulse owns `info` only for the length of the
                // callback.
                c->out->push_back(
                    {info->name ? info->name : "", info->description ? info->description : "",
                     info->sample_spec.channels, info->monitor_of_sink != PA_INVALID_INDEX});
            },
            &collect);
    });
    if (!ok) throw VelmoError(Context::kNotRunning);
    return result;
}

std::vector<Source> Devices::microphones() {
    std::vector<Source> result;
    for (auto& s : sources())
        if (!s.monitor) result.push_back(std::move(s));
    return result;
}

Devices::ServerNames Devices::serverNames() {
    ServerNames names;
    struct Both {
        ServerNames* out;
        std::function<void()> done;
    } both{&names, {}};
    bool ok = context_.run([&](std::function<void()> done) {
        both.done = std::move(done);
        return pa_context_get_server_info(
            context_.get(),
            [](pa_context*, const pa_server_info* info, void* user) {
                auto* b = static_cast<Both*>(user);
                // Without info the names stay empty, but done is still called, so run() needn't
                // wait out its limit.
                if (info) {
                    b->out->source = info->default_source_name ? info->default_source_name : "";
                    b->out->sink = info->default_sink_name ? info->default_sink_name : "";
                }
                b->done();
            },
            &both);
    });
    if (!ok) throw VelmoError(Context::kNotRunning);
    return names;
}

std::optional<Source> Devices::defaultMicrophone() {
    auto name = serverNames().source;
    auto mics = microphones();
    // The server's default can be a monitor, which this list leaves out; the first microphone then
    // stands in. With the default "out.monitor" and microphones "usb" and "line", the result is
    // "usb".
    for (auto& m : mics)
        if (m.name == name) return m;
    if (!mics.empty()) return mics.front();
    return std::nullopt;
}

Devices::Output Devices::defaultOutput() {
    auto sink = serverNames().sink;
    Output output;
    struct OutputCollect {
        Output* out;
        std::function<void()> done;
    } collect{&output, {}};
    bool ok = !sink.empty() && context_.run([&](std::function<void()> done) {
        collect.done = std::move(done);
        return pa_context_get_sink_info_by_name(
            context_.get(), sink.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                auto* c = static_cast<OutputCollect*>(user);
                // An unknown sink name ends here with a negative eol and no entry, so `monitor`
                // stays empty and the check below throws.
                if (eol) {
                    c->done();
                    return;
                }
                if (!info) return;
                if (info->monitor_source_name) c->out->monitor = info->monitor_source_name;
                c->out->playing = info->state == PA_SINK_RUNNING;
            },
            &collect);
    });
    // Reached with no default sink name, a failed query or a sink without a monitor name.
    if (!ok || output.monitor.empty())
        throw VelmoError("No sound output found to record system sound from. Turn system sound "
                         "off, or check the sound settings.");
    return output;
}

} // namespace velmo::pulse
