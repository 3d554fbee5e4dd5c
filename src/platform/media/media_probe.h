#pragma once

#include "model/geometry.h"
#include "platform/media/media_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

enum class TrackKind { video, audio, other };

// One track of a movie or audio file, as stored.
struct MediaTrack {
    TrackKind kind = TrackKind::other;
    int id = 0;           // the file's own track id (QuickTime track id), else stream index + 1
    int index = 0;        // position among the file's tracks, in file order
    double start = 0;     // seconds
    double duration = 0;  // seconds
    std::string codec;    // FFmpeg codec name: "h264", "hevc", "prores", "aac", ...
    std::string codecTag; // the stored four-character code, e.g. "avc1", "hvc1", "ap4h"
    double frameRate = 0; // video: average frames per second, 0 when unknown
    int width = 0;        // video: coded picture size in pixels
    int height = 0;
    int rotation = 0;      // video: clockwise display rotation in degrees: 0, 90, 180 or 270
    bool hasAlpha = false; // video: the pixel format carries alpha
    int sampleRate = 0;    // audio
    int channels = 0;      // audio

    double end() const { return start + duration; }
};

// What a movie or audio file holds. `duration` is trustworthy for fragmented and truncated files:
// when the header cannot be trusted the packets are scanned.
struct MediaInfo {
    std::vector<MediaTrack> tracks; // in file order
    double duration = 0;            // seconds, the end of the longest track
    // When the packets had to be scanned and stopped at damage or a cut (a corrupt packet, bytes
    // past the last readable one that are no part of the file): where the readable part ends.
    // The file then holds less than it was made with, and `duration` covers only what is read.
    std::optional<double> damagedAfter;

    const MediaTrack* firstVideo() const;
    std::vector<const MediaTrack*> audioTracks() const;
    bool hasVideo() const { return firstVideo() != nullptr; }
    bool hasAudio() const { return !audioTracks().empty(); }
    // Pixel size of the first video track as stored ({0, 0} without video).
    Size naturalSize() const;
    // Clockwise display rotation of the first video track in degrees (0 without video).
    int rotation() const;
    // The natural size turned by the rotation: the upright size a viewer shows.
    Size displaySize() const;
};

// Reads what a local movie or audio file holds. Throws VelmoError when the file is missing,
// not a local media file, damaged or empty. Any thread; no shared state.
MediaInfo probeMedia(const MediaFile& file);

} // namespace velmo
