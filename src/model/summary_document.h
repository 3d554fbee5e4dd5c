#pragma once

// Reading a take's document for a listing: everything but the recording's pointer, click and
// activity tracks, which are most of a long take's document and which no listing shows. The file
// is read in blocks and built as it is parsed, the tracks passed over without being kept, so the
// memory it takes is what is kept (the rest of the document, as a parsed value) plus one block of
// 64 KiB and one entry per level of nesting (at most maxDepth): never in proportion to the
// tracks. The tracks stand in the result as empty lists; their text is not checked beyond its
// brackets (a whole read of the take checks it).
//
// Threads: any.

#include "model/json_fields.h"

#include <cstddef>
#include <string>

namespace velmo {

// The recording's keys whose values a summary leaves out.
inline constexpr const char* kSummaryLeftOut[] = {"cursor", "clicks", "activity"};

// Parses the JSON text read from `fd` (from its current offset to its end) leaving out the
// tracks. Throws DecodeError when it isn't valid JSON or nests deeper than `maxDepth`, FileError
// (EFBIG) when it is longer than `maxBytes`, FileError when it can't be read; `name` is the
// file's, for those sentences.
Json readSummaryDocument(int fd, const std::string& name, std::size_t maxBytes, int maxDepth);

} // namespace velmo
