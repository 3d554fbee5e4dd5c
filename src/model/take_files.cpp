/*
 * Recognizes a take's own files by name alone, without touching the disk: fixed names first, then
 * folder prefixes, the files the edit names and the prefix of copied sounds.
 */
#include "model/take_files.h"

#include "model/project_write.h"

#include <array>
#include <filesystem>
#include <string_view>

namespace velmo {

bool isTakeFileName(const std::string& relativeName, const Edit& edit) {
    static constexpr std::array<std::string_view, 11> files = {
        "project.json",    "screen.mov",      "camera.mov",    "progress.json",
        "transcript.json", "voice-clean.m4a", "sequence.json", ".unrecoverable",
        ".recording.lock", kSpaceReserveFile, kProjectLockFile};
    static constexpr std::array<std::string_view, 2> folders = {"cursors/", "sources/"};
    for (std::string_view f : files)
        if (relativeName == f) return true;
    // The slash is part of each prefix, so a plain file called "cursors" doesn't match.
    for (std::string_view f : folders)
        if (relativeName.rfind(f, 0) == 0) return true;
    // Only the edit's side is normalized: a stored "./a.m4a" matches "a.m4a", while relativeName
    // must already be in plain form.
    auto same = [&](const std::string& file) {
        return std::filesystem::path(file).lexically_normal().generic_string() == relativeName;
    };
    if (edit.music && same(edit.music->file)) return true;
    for (const SoundClip& s : edit.sounds)
        if (same(s.file)) return true;
    // Sound clips and music copied into the take.
    return relativeName.rfind("audio-", 0) == 0;
}

} // namespace velmo
