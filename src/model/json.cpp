/*
 * Turns JSON text into values and back, and reads and replaces whole files. Incoming text passes a
 * size and a depth check before the parser builds anything, and the Codec readers then check each
 * value's type and range, reporting trouble through fail as a DecodeError. Outgoing values are
 * normalised on a copy before they become text. The file writers all end in writeAtomicallyAt,
 * which fills a temporary file and renames it into place, and the readers all end in readAll,
 * which enforces the byte limit. Counting of skipped list entries uses a separate stack of scopes
 * for each thread.
 */
#include "model/json.h"

#include "model/file_mode.h"
#include "model/open_beneath.h"
#include "model/owner_only_file.h"
#include "model/regular_file.h"
#include "model/uuid.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {
namespace json {

void fail(std::string_view what) {
    throw DecodeError(std::string(what));
}

namespace {
// Head of this thread's chain of live scopes, linked through outer_; null when none is live.
thread_local SkippedEntries* innermostSkipped = nullptr;
} // namespace

SkippedEntries::SkippedEntries() : outer_(innermostSkipped) {
    innermostSkipped = this;
}

// Restores the enclosing scope, so scopes must end in the reverse order of their creation and on
// the thread that made them. The inner count is not passed on to the outer scope.
SkippedEntries::~SkippedEntries() {
    innermostSkipped = outer_;
}

void SkippedEntries::add(int n) {
    // Without a live scope the count is simply dropped.
    if (innermostSkipped) innermostSkipped->count_ += n;
}

namespace {

// Whether brackets outside strings nest deeper than maxDepth. Exact for valid JSON; the parser
// rejects anything else. A scan, because nlohmann's parser callback is far too slow for
// documents of many megabytes.
bool nestedDeeperThan(std::string_view bytes, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : bytes) {
        if (inString) {
            // An escaped character never ends the string: in "\"[" the second quote is skipped, so
            // the bracket still counts as text.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With maxDepth 2, [[ is accepted and the third bracket of [[[ stops the scan.
            if (++depth > maxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

Json parse(std::string_view bytes, std::size_t maxBytes, int maxDepth) {
    if (bytes.size() > maxBytes) fail("the file is too large");
    // Refuse deep nesting before anything is built.
    if (nestedDeeperThan(bytes, maxDepth)) fail("the document is nested too deeply");
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::parse_error& e) {
        // The library's own message quotes the bytes it read; a position says enough.
        throw DecodeError("not valid JSON at byte " + std::to_string(e.byte));
    } catch (const nlohmann::json::exception&) {
        // Callers then have to handle only DecodeError, not the library's own exceptions.
        throw DecodeError("not valid JSON");
    }
}

namespace {

// Works in place and recurses into children, so encode hands it a copy.
void normalise(Json& j) {
    switch (j.type()) {
    case Json::value_t::object:
    case Json::value_t::array:
        for (auto& child : j)
            normalise(child);
        break;
    case Json::value_t::number_float: {
        // 3.0 becomes 3 and 3.5 stays. The bound is 2^53: below it every integral double converts
        // exactly, and larger ones stay floating point.
        double v = j.get<double>();
        // Has to be caught before dump, which would write such a number as null without complaint.
        if (!std::isfinite(v)) throw EncodeError("A number that is not finite can't be saved.");
        // Integral values read back the same without a fraction; -0 keeps its sign.
        if (std::abs(v) < 9007199254740992.0 && v == std::trunc(v) && !(v == 0 && std::signbit(v)))
            j = static_cast<std::int64_t>(v);
        break;
    }
    default:
        break;
    }
}

} // namespace

std::string encode(const Json& value) {
    Json copy = value;
    normalise(copy);
    // Indent -1 gives compact text; strict makes the library throw on invalid UTF-8 instead of
    // replacing bytes.
    std::string text = copy.dump(-1, ' ', false, Json::error_handler_t::strict);
    // A slash only ever occurs inside strings in JSON text.
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        // a/b is stored as a\/b, which any JSON parser reads back as a/b.
        if (c == '/') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Whole numbers are accepted too, which encode relies on when it stores 3.0 as 3.
double Codec<double>::read(const Json& j) {
    if (!j.is_number()) fail("expected a number");
    return j.get<double>();
}

std::int64_t Codec<std::int64_t>::read(const Json& j) {
    if (j.is_number_integer()) {
        // The parser holds non-negative integers as unsigned, so a value above INT64_MAX would
        // turn negative in the conversion below.
        if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            fail("the whole number is too large");
        return j.get<std::int64_t>();
    }
    if (j.is_number_float()) {
        double v = j.get<double>();
        // 3.0 reads as 3 and 3.5 fails. The limit lies just under 2^63, so the cast cannot
        // overflow.
        if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 9.2e18)
            return static_cast<std::int64_t>(v);
        fail("expected a whole number");
    }
    fail("expected a whole number");
}

int Codec<int>::read(const Json& j) {
    // Reading through 64 bits first lets 3000000000 fail the range check instead of being cut down
    // to 32 bits.
    std::int64_t v = Codec<std::int64_t>::read(j);
    if (v < INT32_MIN || v > INT32_MAX) fail("the whole number is out of range");
    return static_cast<int>(v);
}

bool Codec<bool>::read(const Json& j) {
    if (!j.is_boolean()) fail("expected true or false");
    return j.get<bool>();
}

std::string Codec<std::string>::read(const Json& j) {
    if (!j.is_string()) fail("expected a text");
    return j.get<std::string>();
}

Uuid Codec<Uuid>::read(const Json& j) {
    if (!j.is_string()) fail("expected an identifier");
    auto uuid = Uuid::parse(j.get_ref<const std::string&>());
    if (!uuid) fail("not an identifier");
    return *uuid;
}

Point Codec<Point>::read(const Json& j) {
    if (!j.is_array() || j.size() != 2) fail("expected a point [x, y]");
    return {Codec<double>::read(j[0]), Codec<double>::read(j[1])};
}

Size Codec<Size>::read(const Json& j) {
    if (!j.is_array() || j.size() != 2) fail("expected a size [width, height]");
    return {Codec<double>::read(j[0]), Codec<double>::read(j[1])};
}

Rect Codec<Rect>::read(const Json& j) {
    if (!j.is_array() || j.size() != 2) fail("expected a rectangle [[x, y], [width, height]]");
    return {Codec<Point>::read(j[0]), Codec<Size>::read(j[1])};
}

void requireObject(const Json& j) {
    if (!j.is_object()) fail("expected an object");
}

} // namespace json

namespace {

constexpr const char* kSaveFailed = textKey("Couldn't save “%1”: %2.");
constexpr const char* kReadFailed = textKey("Couldn't read “%1”: %2.");

// `sentence` names the action with %1 for the file and %2 for the reason.
[[noreturn]] void fileFailure(const char* sentence, const std::filesystem::path& path, int err) {
    // Shows only the last part of the path, and keeps err so that callers can tell causes apart.
    throw FileError(sentence, {path.filename().string(), std::strerror(err)}, err);
}

} // namespace

namespace {

// A hidden name beside `name`: a dot, the name, a dot and six random characters.
std::string temporaryName(const std::string& name) {
    return "." + name + "." + Uuid::random().string().substr(0, 6);
}

// The order matters: permissions, all bytes, fsync, close, then rename. Until the rename the old
// file stays untouched, and a failure on the way removes the temporary file and throws. The folder
// descriptor stays open and belongs to the caller.
void writeAtomicallyAt(int folder, const std::string& name, std::string_view bytes,
                       bool ownerOnly) {
    // Made new, never through anything planted under the hidden name; a taken name gets another.
    std::string temporary;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 8; ++tries) {
        temporary = temporaryName(name);
        fd = openBeneath(folder, temporary, O_WRONLY | O_CREAT | O_EXCL, 0600);
        // Only a taken name is worth another try; other errors would come back with a new name as
        // well.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) fileFailure(kSaveFailed, name, errno);
    // Takes the error as a value because close and unlinkat may overwrite errno. It never returns,
    // since fileFailure throws.
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlinkat(folder, temporary.c_str(), 0);
        fileFailure(kSaveFailed, name, err);
    };
    // Keep the permissions of the file we replace when it is ours; set on the descriptor, as the
    // umask is never touched while other threads make files.
    const mode_t mode = ownerOnly ? 0600 : keptFileMode(folder, name.c_str());
    if (::fchmod(fd, mode) != 0) abandon(errno);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked: if 60 of 100 go out, the next round starts at
        // byte 60 with 40 left.
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon(errno);
        }
        data += n;
        left -= std::size_t(n);
    }
    // Without this, a crash after the rename could leave the name pointing at a file whose bytes
    // never reached the disk.
    if (::fsync(fd) != 0) abandon(errno);
    // abandon is not used here, as it would close the descriptor a second time.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        fileFailure(kSaveFailed, name, err);
    }
    // Both names are in the same folder, so the rename stays on one file system and replaces the
    // old file in a single step.
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        int err = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        if (err == EISDIR)
            throw FileError("Couldn't save “%1”: a folder of that name is in its place. Move that "
                            "folder away and try again.",
                            {name}, err);
        fileFailure(kSaveFailed, name, err);
    }
    // Make the rename itself durable.
    ::fsync(folder);
}

void writeAtomically(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly) {
    const std::filesystem::path parent = path.parent_path();
    // A bare file name has an empty parent and means the current folder.
    const int folder =
        ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) fileFailure(kSaveFailed, path, errno);
    try {
        writeAtomicallyAt(folder, path.filename().string(), bytes, ownerOnly);
    } catch (...) {
        ::close(folder);
        // The exception passes on unchanged once the folder descriptor is closed.
        throw;
    }
    ::close(folder);
}

} // namespace

void writeFileAtomically(int folder, const std::string& name, std::string_view bytes) {
    writeAtomicallyAt(folder, name, bytes, false);
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    writeAtomically(path, bytes, false);
}

namespace {

std::string readAll(const RegularFile& file, const std::filesystem::path& path,
                    std::size_t maxBytes) {
    if (file.error() == EINVAL)
        throw VelmoError("Couldn't read “%1”: it isn't a regular file.",
                         {path.filename().string()});
    if (!file.valid()) fileFailure(kReadFailed, path, file.error());
    // Refuses by the reported size before reading anything; the check in the loop catches a file
    // that grows meanwhile.
    if (file.size() > maxBytes) fileFailure(kReadFailed, path, EFBIG);
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fileFailure(kReadFailed, path, errno);
        }
        if (n == 0) break;
        if (out.size() + std::size_t(n) > maxBytes) fileFailure(kReadFailed, path, EFBIG);
        out.append(buffer, std::size_t(n));
    }
    return out;
}

} // namespace

std::string readFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // The temporary RegularFile lives until the full expression ends, so its descriptor stays
    // usable throughout readAll.
    return readAll(RegularFile(path), path, maxBytes);
}

std::string readFile(int folder, const std::string& name, std::size_t maxBytes) {
    return readAll(RegularFile(folder, name.c_str()), name, maxBytes);
}

void writeJsonFile(const std::filesystem::path& path, const Json& value) {
    writeFileAtomically(path, json::encode(value));
}

void writeOwnerOnlyFile(const std::filesystem::path& path, std::string_view bytes) {
    // Replacing a file that others could read narrows it to 0600.
    writeAtomically(path, bytes, true);
}

} // namespace velmo
