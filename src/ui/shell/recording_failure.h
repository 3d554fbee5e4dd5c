#pragma once

// The sentence a recording's failure shows; an engine's own message is logged instead.
//
// Threads: any.

#include <exception>
#include <string>

namespace velmo::ui {

std::string recordingFailureSentence(std::exception_ptr error);

} // namespace velmo::ui
