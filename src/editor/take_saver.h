#pragma once

// Writes a take's project.json on the "velmo.save" serial queue, so that encoding an hour-long
// take (tens of megabytes) never holds up the main thread. Each write carries a sequence number;
// results come back to the main thread in order, through the MainLoop, or at once when the main
// thread waits for them (drain, writeNow).
//
// Each write replaces only the version of project.json that the saver last wrote (or was told to
// expect): when another program saved the take meanwhile, the write is refused and says so.
//
// Threads: every call on the main thread; `finished` runs there too. The expected version is kept
// on the queue's thread.

#include "model/file_stamp.h"
#include "model/folder_handle.h"
#include "model/project.h"
#include "platform/process/main_loop.h"
#include "platform/process/serial_queue.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmo {

class TakeSaver {
public:
    // What one write stores; the recording is shared, not copied, on the main thread.
    struct Snapshot {
        std::shared_ptr<const Recording> recording;
        Edit edit;
        std::optional<std::string> title;
        std::optional<RecordingMetadata> metadata;
        std::optional<double> playhead;
    };
    struct Outcome {
        std::optional<std::string> error; // the user's sentence
        bool changedOnDisk = false;       // refused: another program saved the take
        std::optional<FileStamp> stamp;   // of the file written
    };
    // Runs on the main thread once per write, in sequence order.
    using Finished = std::function<void(std::uint64_t seq, const Outcome& outcome)>;

    // Writes into the take folder `folder`, opened when the take was. `expected`: project.json as
    // the take's handle last read or wrote it; nothing: any version.
    TakeSaver(MainLoop& loop, FolderHandle folder, std::optional<FileStamp> expected,
              Finished finished);
    // Waits for the writes under way; their results are no longer delivered.
    ~TakeSaver();
    TakeSaver(const TakeSaver&) = delete;
    TakeSaver& operator=(const TakeSaver&) = delete;

    // Queues a write and returns its sequence number at once.
    std::uint64_t writeLater(Snapshot snapshot);
    // Queues a write, waits for it and every earlier one, and delivers their results.
    std::uint64_t writeNow(Snapshot snapshot);
    // Waits for every queued write and delivers the results not yet delivered.
    void drain();
    // The writes queued from now on replace this version (nothing: any version).
    void expect(std::optional<FileStamp> stamp);

private:
    struct Shared {
        std::mutex mutex; // guards done
        std::deque<std::pair<std::uint64_t, Outcome>> done;
    };
    std::uint64_t enqueue(Snapshot snapshot);
    void deliver();

    MainLoop& loop_;
    FolderHandle folder_;
    Finished finished_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::uint64_t next_ = 1;
    std::optional<FileStamp> expected_; // read and written on the queue's thread only
    SerialQueue queue_{"velmo.save"};
};

} // namespace velmo
