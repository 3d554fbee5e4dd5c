#pragma once

// project.json read and written in blocks: every list of the document (the recording's tracks,
// shapes, keystrokes and sound labels; the edit's zooms, cuts, masks, captions, callouts, speeds,
// freezes, scenes, sounds, text screens and sections) entry by entry, each entry checked by the
// reader a whole take uses (model/document_stream.h). A whole read builds each record as its
// entry is read, so it takes the memory of what it keeps plus one entry; a summary checks the
// recording's pointer, click and activity entries the same way without keeping them, so a take
// is listed exactly when it can be opened. A strict list fails at its first bad entry; of the
// edit's lenient lists a bad entry is left out and counted (json::SkippedEntries).
//
// Threads: any.

#include "model/project_file.h"

#include <string>

namespace velmo {

// A summary's left-out tracks as stored text: each list's entries as they stand on disk,
// comma-separated, each checked as a whole read checks it.
struct StoredTracks {
    std::string cursor;
    std::string clicks;
    std::string activity;
    // The text kept for the recording's key `key`, or null for any other key.
    std::string* of(std::string_view key);
    const std::string* of(std::string_view key) const {
        return const_cast<StoredTracks*>(this)->of(key);
    }
};

enum class TakeRead {
    whole,
    summary // the recording's cursor, clicks and activity checked, not kept (tracksLeftOut)
};

// Reads project.json from `fd` (from its current offset). With `tracks`, a summary keeps its
// left-out tracks there as text. Throws DecodeError naming the key path of the first bad entry
// or value, FileError as readDocumentStream.
ProjectFile readTakeDocument(int fd, const std::string& name, TakeRead how,
                             StoredTracks* tracks = nullptr);
// The same from the document's bytes; DecodeError when they are longer than `maxBytes`.
ProjectFile readTakeDocument(std::string_view bytes, std::size_t maxBytes);

// A recording checkpoint (progress.json) read the same way: one `Recording` as the document.
Recording readRecordingDocument(int fd, const std::string& name);

// The document's compact text, encoded record by record and list entry by list entry, never as
// one value of the whole take. A summary's left-out tracks come from `tracks`. Throws
// EncodeError when a number is not finite.
std::string encodeTakeDocument(const ProjectFile& file, const StoredTracks* tracks = nullptr);

} // namespace velmo
