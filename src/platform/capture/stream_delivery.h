#pragma once

// The outputs of one capture stream: deliveries from the stream's threads reach them one call at
// a time, and none follows a failure (told to every output once) or close().

#include "platform/capture/screen_stream.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace velmo {

class StreamDelivery {
public:
    // Before the stream starts.
    void add(StreamOutput* output, StreamOutputType type);
    bool has(StreamOutputType type) const { return outputs_.count(type) != 0; }

    void screenFrame(const CapturedFrame& frame);
    void audio(StreamOutputType type, const AudioSamples& samples);
    void inputChanged(StreamOutputType type, bool available);
    // Tells each output once; later deliveries and failures are dropped.
    void fail(const std::string& message);
    // Stopping: whatever follows, failures included, is no longer told.
    void close();
    // Whether a failure or close() ended the deliveries.
    bool ended() const;

private:
    std::map<StreamOutputType, StreamOutput*> outputs_;
    std::mutex mutex_;              // one delivery at a time; guards done_
    std::atomic<bool> done_{false}; // written under mutex_, read without it by ended()
};

} // namespace velmo
