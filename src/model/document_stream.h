#pragma once

// Reading a JSON document from a descriptor in blocks, as a take's document is read. Every list
// that is a value of the root object or of one of the root's objects, and every list inside a
// value the caller leaves out, is read one entry at a time: each entry is parsed on its own and
// handed to the caller, who keeps, checks or drops it. The rest of the document is built as a
// value. So the memory it takes is what the caller keeps, the rest of the document, one block of
// 64 KiB and one entry: never in proportion to a list. Every byte is checked as the whole parse
// checks it (UTF-8, nesting, brackets), whatever the caller keeps.
//
// Threads: any.

#include "model/json_fields.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace velmo {

// What becomes of the entries of one list.
class ListEntries {
public:
    virtual ~ListEntries() = default;
    // The list starts, and again when its key is repeated (the later list replaces it).
    virtual void begin() {}
    // Whether entries are wanted as values; when not, each is only checked.
    virtual bool wantsEntries() const { return true; }
    // Each entry in order, when wanted, with its text as it stands in the document. Throws
    // DecodeError to refuse the document.
    virtual void entry(Json&& value, std::string_view text) = 0;
};

// What the caller reads of the document.
class DocumentPlan {
public:
    virtual ~DocumentPlan() = default;
    // Whether the value of `key` in the object `section` of the root ("" for the root itself)
    // stands in the result; one that doesn't is read and checked, never kept.
    virtual bool keeps(std::string_view section, std::string_view key) const = 0;
    // Who reads the list under `key` of the object `section` ("" for the root): null builds it
    // into the result as any other value (a point's two numbers). A list read by someone stands
    // in the result as an empty list.
    virtual ListEntries* list(std::string_view section, std::string_view key) = 0;
    // The root's object `section` starts again (its key is repeated, and it replaces the first).
    virtual void sectionBegins(std::string_view section) = 0;
};

// Parses the JSON text read from `fd` (from its current offset to its end) as `plan` says.
// Throws DecodeError when it isn't valid JSON or nests deeper than `maxDepth` (or as the plan's
// lists throw), FileError (EFBIG) when it is longer than `maxBytes`, FileError when it can't be
// read; `name` is the file's, for those sentences.
Json readDocumentStream(int fd, const std::string& name, std::size_t maxBytes, int maxDepth,
                        DocumentPlan& plan);
// The same from bytes in memory.
Json readDocumentStream(std::string_view bytes, std::size_t maxBytes, int maxDepth,
                        DocumentPlan& plan);

} // namespace velmo
