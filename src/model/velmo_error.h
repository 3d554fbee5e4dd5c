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

} // namespace velmo
