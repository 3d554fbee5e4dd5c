#include "model/uuid.h"
#include "model/velmo_error.h"
#include "platform/files/file_destination.h"
#include "platform/files/file_placement.h"
#include "platform/files/paths.h"
#include "tools/music_library.h"
#include "tools/temporary_file.h"

#include <system_error>

namespace velmo {

namespace fs = std::filesystem;

void MusicLibrary::encodeAac(const fs::path& path, const AudioData& audio) {
    writeAudioFile(path, audio, AudioFileType::aacM4a, 192000);
}

fs::path MusicLibrary::file(const Track& track) {
    return file(track, paths::cacheDir() / "Music", &encodeAac);
}

fs::path MusicLibrary::file(const Track& track, const fs::path& folder, const Encode& encode) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw VelmoError("Couldn't create the music folder “%1”: %2.",
                         {folder.string(), error.message()});
    const fs::path target = folder / (track.id + ".m4a");
    // What stands under the track's name must be a file of our own, never a take's or a link;
    // one already there needs no write.
    FileDestination destination;
    destination.what = "music";
    destination.example = track.id + ".m4a";
    if (fs::is_regular_file(fs::symlink_status(target, error)) && !isTakeFile(target, destination))
        return target;
    checkFileDestination(target, destination);

    AudioData audio;
    audio.sampleRate = sampleRate;
    audio.channels = samples(track);
    const TemporaryFile temporary(folder / ("." + Uuid::random().string() + ".m4a"));
    encode(temporary.path(), audio);
    // Another render of the same track may have finished first: its file is as good as ours.
    moveWithoutReplacing(temporary.path(), target);
    return target;
}

} // namespace velmo
