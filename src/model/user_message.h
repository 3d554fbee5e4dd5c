#pragma once

#include "model/velmo_error.h"

#include <exception>
#include <string>

namespace velmo {

// A failure as the sentence shown to the user: our own sentence, else `otherwise`; an
// engine's own words never reach them.
inline std::string userMessage(std::exception_ptr error, const std::string& otherwise) {
    if (!error) return otherwise;
    try {
        std::rethrow_exception(error);
    } catch (const VelmoError& e) {
        return e.message();
    } catch (...) {
        return otherwise;
    }
}

} // namespace velmo
