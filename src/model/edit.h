#pragma once

// Everything the editor adds to a take, recomputed into the finished video on every preview and
// export; the captured media never change. Read leniently, key by key: a bad key costs only that
// field, and of a list only the items that can't be read (the readable ones are kept).

#include "model/caption_types.h"
#include "model/json_fields.h"
#include "model/style.h"
#include "model/style_parts.h"
#include "model/timed_looks.h"
#include "model/timeline_items.h"

#include <optional>
#include <vector>

namespace velmo {

// Linear gains of the system sound and the microphone.
struct AudioGains {
    double system = 1; // linear; 0 silences
    double mic = 1;
    static constexpr auto fields() {
        return std::tuple{json::field("system", &AudioGains::system),
                          json::field("mic", &AudioGains::mic)};
    }
    static AudioGains fromJson(const Json& j);
    void bound() {
        system = boundedGain(system);
        mic = boundedGain(mic);
    }
    Json toJson() const;
    bool operator==(const AudioGains&) const = default;
};

struct VoiceSettings {
    bool on = false;   // mix in the take's cleaned-up voice (voice-clean.m4a)
    double amount = 1; // its share in the microphone's place, 0 to 1
    static constexpr auto fields() {
        return std::tuple{json::field("on", &VoiceSettings::on),
                          json::field("amount", &VoiceSettings::amount)};
    }
    static VoiceSettings fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const VoiceSettings&) const = default;
};

// Offsets in seconds against the screen picture; positive plays later.
struct Sync {
    double mic = 0;
    double system = 0;
    double camera = 0;
    static constexpr auto fields() {
        return std::tuple{json::field("mic", &Sync::mic), json::field("system", &Sync::system),
                          json::field("camera", &Sync::camera)};
    }
    static Sync fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Sync&) const = default;
};

struct Edit {
    std::vector<Zoom> zooms;
    std::vector<Cut> cuts;
    Style style;
    std::vector<Mask> masks;
    AudioGains gains;
    std::vector<Caption> captions;
    VoiceSettings voice;
    std::vector<Annotation> annotations;
    std::vector<Speed> speeds;
    std::vector<Freeze> freezes;
    std::optional<Card> intro; // the title card; the end card belongs to the style
    std::vector<CamScene> scenes;
    std::optional<Music> music;
    std::vector<SoundClip> sounds;
    Sync sync;
    std::vector<TextScreen> screens;
    std::vector<StyleSection> sections;
    static constexpr auto fields() {
        return std::tuple{
            json::field("zooms", &Edit::zooms),      json::field("cuts", &Edit::cuts),
            json::field("style", &Edit::style),      json::field("masks", &Edit::masks),
            json::field("gains", &Edit::gains),      json::field("captions", &Edit::captions),
            json::field("voice", &Edit::voice),      json::field("annotations", &Edit::annotations),
            json::field("speeds", &Edit::speeds),    json::field("freezes", &Edit::freezes),
            json::field("intro", &Edit::intro),      json::field("scenes", &Edit::scenes),
            json::field("music", &Edit::music),      json::field("sounds", &Edit::sounds),
            json::field("sync", &Edit::sync),        json::field("screens", &Edit::screens),
            json::field("sections", &Edit::sections)};
    }
    static Edit fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Edit&) const = default;

    // What the timed changes put in force at source time t (timed_looks.cpp).
    CameraLayout cameraLayout(double t) const;
    Style styled(double t) const;
    StylePair styles(double t) const;
    // How deep the picture dips towards a cut, 0 to 1; duration is the recording's.
    double cutDip(double t, double duration) const;
};

} // namespace velmo
