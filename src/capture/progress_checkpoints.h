#pragma once

// The checkpoint progress.json of a screen take, built off the main thread. Each save hands the
// checkpoint queue only what is new since the previous one (a few hundred entries, whatever the
// take's length); the queue keeps the whole record, encodes it and replaces the file atomically.
// When saves come faster than the queue writes, only the newest is written, and the costly
// encoding of a long take spaces the writes so that they use at most a fifth of the queue's time.
//
// Threads: save() on the main thread; everything else runs on the queue.

#include "model/folder_handle.h"
#include "model/recording.h"
#include "platform/process/serial_queue.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmo {

class ProgressCheckpoints {
public:
    // Writes the file `name` in `folder`. `written`, when set, is told on the queue the size of
    // each checkpoint written.
    ProgressCheckpoints(FolderHandle folder, std::string name, std::shared_ptr<SerialQueue> queue,
                        std::function<void(std::size_t bytes)> written = nullptr);

    // `head`: the record's fields apart from its growing lists, which are read from where the
    // previous save stopped: cursor, clicks and keystrokes from the given lists, activity from
    // `activitySince(count already taken)`.
    void save(Recording head, const std::vector<CursorSample>& cursor,
              const std::vector<Click>& clicks, const std::vector<KeyStroke>& keystrokes,
              const std::function<std::vector<Activity>(std::size_t from)>& activitySince);

    struct Built; // the queue's side

private:
    FolderHandle folder_;
    std::string name_;
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Built> built_;
    std::size_t cursorSent_ = 0, clicksSent_ = 0, keystrokesSent_ = 0, activitySent_ = 0;
};

} // namespace velmo
