#pragma once

#include "model/edit.h"
#include "model/recording.h"
#include "model/time_map.h"
#include "platform/sound/audio_mixdown.h"
#include "render/composition/composition.h"
#include "render/composition/velmo_instruction.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

class Project;
class SceneBox;

// Volumes of the audio tracks of a composition: one entry per mixed track.
struct AudioMix {
    struct InputParameters {
        std::int32_t trackID = 0;
        VolumeAutomation volume;
    };
    std::vector<InputParameters> inputParameters;
};

// The composition's sound as lanes of the mixdown: every audio track that holds something, in
// track order, with its volume in `mix`.
std::vector<AudioMixdown::Lane> soundLanes(const Composition& composition, const AudioMix& mix);

// Lays a take out on its time map: the screen picture and sound, the cleaned voice, the camera,
// the far sides of blended cuts, the music bed and the sound clips, with the instructions that send
// every frame to the Velmo compositor. Stateless; call from a worker thread (it reads files).
class CompositionBuilder {
public:
    using Notes = std::vector<std::string>;

    struct AudioTrack {
        std::int32_t track = 0;
        std::string
            kind; // "system", "mic", "audio", a recorded label, "voice-clean", "music", "sound"
    };

    struct Built {
        std::shared_ptr<const Composition> asset;
        VideoComposition video;
        std::vector<AudioTrack> audio;
        std::optional<TimeMap> map;
        // The first of the take's movies found damaged or cut off before the end the take says it
        // has, and where its readable part ends: the composition holds only that part. The
        // preview shows it; an export refuses. (A take recovered after a crash ends where its
        // movie can be read, so its cut-off end is no damage.)
        struct Damage {
            std::string file;
            double after = 0;
        };
        std::optional<Damage> damage;
        // One sentence for each item the take names that the composition leaves out, naming
        // it and saying why: a camera recording that is missing; the cleaned voice (when the
        // edit plays it), the music or a sound clip that is missing, a link, unreadable or
        // without sound; with export timing, a background, logo or callout picture that can't
        // be drawn.
        Notes leftOut;

        // The audio mix for an edit's sound settings. Pure; never fails.
        AudioMix mix(const Edit& edit) const;
    };

    // Export timing lays out cuts, speeds, freezes and the card holds and gives the instructions a
    // private scene box; preview timing lays out the cuts only and keeps the caller's box, whose
    // scene gets the new time map. Throws VelmoError.
    static Built make(const Project& project, const std::shared_ptr<SceneBox>& box, Size renderSize,
                      std::int32_t fps, bool exportTiming);
    // The same from a take folder and its documents.
    static Built make(const FolderHandle& folder, const Recording& recording, const Edit& edit,
                      const std::shared_ptr<SceneBox>& box, Size renderSize, std::int32_t fps,
                      bool exportTiming);

    // A file a take names (music, a sound clip), when something is there under its name below
    // the take folder; nothing otherwise, so a shared take can't play a file from elsewhere. It
    // is opened below the folder and never through a link at any step (a reader refuses a link
    // with PlantedMediaError).
    static std::optional<MediaFile> takeMedia(const FolderHandle& folder, const std::string& name);

    // The layout alone, from a take folder and its documents; every instruction holds `box`.
    static Built layout(const FolderHandle& folder, const Recording& recording, const Edit& edit,
                        const std::shared_ptr<SceneBox>& box, Size renderSize, std::int32_t fps,
                        bool exportTiming);
};

} // namespace velmo
