#pragma once

// One recording's resources, from its preparation to its reset. Private to the recorder's files.

#include "capture/progress_checkpoints.h"
#include "capture/recorder.h"
#include "model/folder_handle.h"
#include "model/take_lock.h"
#include "model/user_message.h"
#include "platform/files/disk_reserve.h"
#include "platform/media/pixel_memory.h"
#include "platform/process/serial_queue.h"

namespace velmo {

struct Recorder::Session {
    Session(MainLoop& loop, std::uint64_t number) : id(number), done(loop) {}

    // Destroyed last: what the take's encoder and capture threads freed goes back to the system
    // instead of staying with the process while the editor opens on the take.
    FreeHeapReturner heapReturner;

    std::uint64_t id;
    bool cancelled = false; // cancel() or discard() while preparing
    bool failed = false;    // a capture failure is tearing it down
    bool ready = false;     // the setup finished
    bool primaryIfMissing = false; // a display that is gone: the primary one is recorded
    bool torn = false;      // the teardown has begun
    Signal done;            // the teardown has finished

    // Members are destroyed in reverse order: the stream stops delivering before the writers
    // close, and the folder lock goes last.
    std::optional<std::filesystem::path> folder; // created by this session's preparation
    // The folder as opened once it was made: every file of the take is made relative to it.
    FolderHandle take;
    std::unique_ptr<TakeLock> lock;
    std::shared_ptr<SerialQueue> progress; // one writer of checkpoints, in order
    // Space held for the take file, grown on the checkpoint queue as the take grows.
    std::shared_ptr<DiskReserve> room;
    std::unique_ptr<ProgressCheckpoints> checkpoints;
    std::shared_ptr<CaptureSink> sink;
    std::shared_ptr<CameraRecording> camera;
    std::unique_ptr<ScreenStream> stream;
    std::optional<Display> screen;
    std::optional<Rect> frame;
    bool isArea = false;
    std::string micName;      // as the user knows it
    std::int64_t reserve = 0; // disk bytes the recording stops short of
    bool diskFull = false;    // screen.mov was cut short by a full disk; the take is kept that far
};

// `failure` (a sentence) with where the files of a take that couldn't be saved stay: in
// `folder`, for the recovery at the next start.
std::string keptForRecovery(const std::string& failure, const std::filesystem::path& folder);

// The capture target of a screen take.
struct Recorder::Target {
    CaptureFilter filter;
    Rect frame; // global points
    Display screen;
    std::optional<Rect> sourceRect; // area only, display-local points
};

} // namespace velmo
