#pragma once

// The six built-in background tracks: each is synthesised from a short description into a
// 16-bar stereo loop and kept as an AAC file in the cache folder ("Velmo/Music/<id>.m4a").
//
// Threads: tracks() and samples() are pure and safe on any thread. file() blocks while it renders
// (seconds): call it from a worker. Two calls for one track at once both succeed with one file.

#include "platform/sound/audio_file.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmo {

class MusicLibrary {
public:
    struct Track {
        std::string id; // also the cache file's name
        std::string name;
        std::string mood; // in English, looked up where it is shown
        double bpm = 120;                     // a bar is four beats
        std::vector<std::vector<int>> chords; // one per bar, in turn; semitones from 110 Hz
        std::vector<int> pluck;               // index into the chord per eighth bar; < 0 rests
        bool drums = false;
        double brightness = 0.5; // weight of the pad's upper harmonics

        bool operator==(const Track&) const = default;
        // Combines all eight fields in order; lists by their count, then their elements.
        std::size_t hash() const;
    };

    static constexpr int sampleRate = 44100;

    // drift, focus, paper, sunrise, momentum, night.
    static const std::vector<Track>& tracks();

    // The track's loop as [left, right], 16 bars long. The same track always gives the same
    // samples. A track needs at least one chord and a note in every chord.
    static std::vector<std::vector<float>> samples(const Track& track);

    // The cached AAC file of the track, rendered first when it is not there yet. A file already
    // there is used as it is. Throws VelmoError; a failure leaves neither the file nor a
    // temporary one behind.
    static std::filesystem::path file(const Track& track);

    // The same in a chosen folder, with the encoding step passed in (tests).
    using Encode = std::function<void(const std::filesystem::path&, const AudioData&)>;
    static std::filesystem::path file(const Track& track, const std::filesystem::path& folder,
                                      const Encode& encode);
    static void encodeAac(const std::filesystem::path& path, const AudioData& audio);
};

} // namespace velmo

template <> struct std::hash<velmo::MusicLibrary::Track> {
    std::size_t operator()(const velmo::MusicLibrary::Track& t) const { return t.hash(); }
};
