#pragma once

// A display's picture as it changes, for the area picker to show the screen live beneath it.
// Each new picture waits in one slot for the main thread, with one hand-over posted at a time:
// a busy main thread finds the newest picture, never a queue of them.
//
// Threads: made and destroyed on the main thread; the stream starts and stops on workers, and
// `onPicture` runs on the main thread, never after the watch is gone.

#include "platform/capture/screen_stream.h"
#include "platform/process/main_loop.h"

#include <functional>
#include <memory>

namespace velmo {

class ScreenWatch {
public:
    ScreenWatch(MainLoop& loop, std::unique_ptr<ScreenStream> stream,
                std::function<void(const ImageBuffer&)> onPicture);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace velmo
