#pragma once

#include "model/string_table.h"

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmo {

// A failure meant for the user: one whole sentence, written in English and held in the interface
// language.
class VelmoError : public std::runtime_error {
public:
    explicit VelmoError(const std::string& message) : std::runtime_error(localized(message)) {}
    // A sentence whose %1…%9 take names, paths or numbers, filled in after the translation.
    VelmoError(std::string_view format, std::initializer_list<std::string_view> args)
        : std::runtime_error(localized(format, args)) {}
    std::string message() const { return what(); }
};

// A file that couldn't be read or written: the sentence, and the system's error number for
// callers that tell a full disk from other failures.
class FileError : public VelmoError {
public:
    FileError(const std::string& message, int code) : VelmoError(message), code_(code) {}
    FileError(std::string_view format, std::initializer_list<std::string_view> args, int code)
        : VelmoError(format, args), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

} // namespace velmo
