#pragma once

// One recording request: what to capture and which sound and camera inputs go with it. Stored
// as JSON under velmo.lastCapture so the next recording can start with the same request.

#include "capture/mic_channel.h"
#include "model/geometry.h"
#include "model/json_fields.h"
#include "platform/files/settings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmo {

struct RecordOptions {
    struct Source {
        enum class Kind { display, window, area, camera };
        Kind kind = Kind::display;
        std::uint32_t id = 0; // display (display, area) or window
        Rect rect;            // area only: display-local points, y down

        static Source display(std::uint32_t id) { return {Kind::display, id, {}}; }
        static Source window(std::uint32_t id) { return {Kind::window, id, {}}; }
        // The window the desktop's own dialog offers when recording starts (Wayland).
        static constexpr std::uint32_t kChosenByDesktop = 0;
        static Source area(std::uint32_t display, Rect r) { return {Kind::area, display, r}; }
        static Source camera() { return {Kind::camera, 0, {}}; }

        bool operator==(const Source& o) const {
            if (kind != o.kind) return false;
            if (kind == Kind::camera) return true;
            return id == o.id && (kind != Kind::area || rect == o.rect);
        }

        static Source fromJson(const Json& j);
        Json toJson() const;

        // Why it can't be recorded on any screen, known without one (an area only a damaged or
        // hand-edited request holds); none when it may be.
        std::optional<std::string> problem() const;
    };

    Source source;
    bool mic = false;
    std::optional<std::string> micID;
    bool systemAudio = false;
    bool camera = false;
    std::optional<std::string> cameraID;
    bool countdown = false;
    std::optional<MicChannel> micChannel;

    bool operator==(const RecordOptions&) const = default;

    static RecordOptions fromJson(const Json& j);
    Json toJson() const;

    // The request of the last started recording (velmo.lastCapture); a stored value that does
    // not read as a request counts as absent.
    static std::optional<RecordOptions> last(const Settings& settings);
    // Stored whenever a recording starts, before its preparation. Throws VelmoError.
    void storeAsLast(Settings& settings) const;
};

} // namespace velmo
