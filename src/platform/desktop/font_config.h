#pragma once

// The system's font configuration, read on a thread of its own while the application starts:
// reading it takes milliseconds and no text can be laid out without it. Any thread.

#include <future>

namespace velmo {

// Starts reading the configuration. Wait for the result before the first text is measured: a
// font lookup that comes first reads the whole configuration a second time.
std::shared_future<void> readFontConfigAhead();

} // namespace velmo
