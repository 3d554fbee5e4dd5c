#pragma once

// What runs after each recording: the one stored record that the settings window edits, the
// window application reads when a recording stops and `velmo automate` reads on demand.
// A plain value; any thread.

#include "model/json_fields.h"

#include <string>
#include <tuple>

namespace velmo {

struct Automation {
    bool enabled = false;     // run in the window application after each recording
    std::string look;         // name of a look to apply; empty keeps the take's look
    bool captions = false;    // transcribe and replace the captions
    bool cleanVoice = false;  // clean up the voice and switch the cleaned voice on
    bool exportMovie = false; // stored as "export"
    std::string preset = "web";
    std::string folder; // export folder; empty means the videos folder
    std::string script; // run after the other steps; empty means none

    // Stored under this settings key.
    static constexpr const char* kSettingsKey = "velmo.automation";

    static constexpr auto fields() {
        return std::tuple{json::field("enabled", &Automation::enabled),
                          json::field("look", &Automation::look),
                          json::field("captions", &Automation::captions),
                          json::field("cleanVoice", &Automation::cleanVoice),
                          json::field("export", &Automation::exportMovie),
                          json::field("preset", &Automation::preset),
                          json::field("folder", &Automation::folder),
                          json::field("script", &Automation::script)};
    }
    // Strict: every one of the eight keys must be there with its type; unknown keys are ignored.
    static Automation fromJson(const Json& j);
    Json toJson() const;

    // Never fails: a missing or unreadable stored value gives the default record.
    static Automation fromStored(const std::optional<Json>& stored);

    bool operator==(const Automation&) const = default;
};

} // namespace velmo
