#pragma once

// One trimmed piece of another take inside a sequence, and the clip list a sequence take keeps in
// its sequence.json. Pure values; any thread.

#include "model/json_fields.h"
#include "model/same_value.h"
#include "model/uuid.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

class Project;

struct SequenceClip {
    Uuid id;            // also names the clip's private copy and its rendered file
    std::string folder; // absolute take folder, or relative to the sequence's own folder
    std::string name;   // shown to people
    double start = 0;   // finished seconds of the clip's take
    double end = 0;

    static constexpr auto fields() {
        return std::tuple{
            json::field("id", &SequenceClip::id), json::field("folder", &SequenceClip::folder),
            json::field("name", &SequenceClip::name), json::field("start", &SequenceClip::start),
            json::field("end", &SequenceClip::end)};
    }
    static SequenceClip fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const SequenceClip& o) const { return sameFields(*this, o); }

    // Throws VelmoError unless the trim is at least 0.1 s and lies within a take whose finished
    // length is `duration` (an end up to 0.02 s past it is accepted).
    void validate(double duration) const;

    // The clip's take folder: an absolute `folder` as it stands, any other appended to `base`.
    // A take folder must lie inside `library`, so a damaged or hostile clip list cannot make a
    // build read, copy or render files from elsewhere: throws VelmoError otherwise.
    std::filesystem::path takeFolder(const std::filesystem::path& base,
                                     const std::filesystem::path& library) const;

    // "sources/" + the id: where a built sequence keeps the clip's private copy.
    std::string sourcesPath() const;
    static constexpr const char* sourcesFolder = "sources";

    // The clip list as sequence.json holds it, and back. Decoding fails (DecodeError) when any
    // clip lacks a key or has a mistyped one.
    static std::string encodeList(const std::vector<SequenceClip>& clips);
    static std::vector<SequenceClip> decodeList(std::string_view bytes);
    // The clip list of a sequence take folder; nothing when sequence.json is missing or does not
    // decode, which is how the library tells sequences from other takes.
    static std::optional<std::vector<SequenceClip>> readList(const Project& take);
    static constexpr const char* kListFile = "sequence.json";

    // Gives every clip whose id an earlier clip already holds a new id, so that no two clips
    // share one private copy or rendered file. Returns how many were renumbered.
    static int renumberRepeatedIds(std::vector<SequenceClip>& clips);
};

} // namespace velmo
