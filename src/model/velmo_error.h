#pragma once

#include <stdexcept>
#include <string>

namespace velmo {

// A failure meant for the user: one whole sentence, shown as it stands.
class VelmoError : public std::runtime_error {
public:
    explicit VelmoError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// A file that couldn't be read or written: the sentence, and the system's error number for
// callers that tell a full disk from other failures.
class FileError : public VelmoError {
public:
    FileError(const std::string& message, int code) : VelmoError(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

} // namespace velmo
