#pragma once

// Sound out: interleaved float samples written ahead of the listener, and how far the listener
// has heard them, which is the clock that preview playback follows. Two backends: the sound
// server (a PulseAudio playback stream) and a null output that "hears" samples at the pace of
// the monotonic clock (tests, and machines with no sound server).
//
// Threads: one thread writes and controls an output; heardFrames() may be read from any thread.

#include "model/string_table.h"
#include "platform/process/clock.h"
#include "platform/sound/audio_format.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmo {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Float stereo at 48 kHz (what the mixdown makes).
    AudioFormat format() const { return {48000, 2, SampleType::float32}; }

    // Frames that can be written now without waiting.
    virtual std::int64_t writable() = 0;
    // Queues `frames` frames after everything written so far. Never blocks; returns how many were
    // taken (at most writable()).
    virtual std::int64_t write(const float* samples, std::int64_t frames) = 0;
    // Frames written since the output was made or last flushed.
    virtual std::int64_t writtenFrames() const = 0;
    // Frames of them the listener has heard: the written position minus what is still queued or
    // on its way to the speaker. Moves smoothly, only while playing.
    virtual double heardFrames() const = 0;

    // Starts or stops the sound; stopped (the initial state) keeps what is queued and the clock
    // stands still.
    virtual void setPlaying(bool playing) = 0;
    // Drops everything queued and not heard; both counts start again from 0.
    virtual void flush() = 0;

    // False once the stream broke (the sound server went away); the output then plays nothing.
    virtual bool healthy() const = 0;
};

// The sound server's default output; throws VelmoError when no sound server answers.
std::unique_ptr<AudioOutput>
makeServerAudioOutput(const std::string& name = untranslated("Velmo preview"));

// An output with no sound: `buffer` seconds of queue, heard at the pace of `clock`.
std::unique_ptr<AudioOutput> makeNullAudioOutput(Clock& clock, double buffer = 0.1);

// The output preview playback uses: the sound server's, or the null output on the monotonic
// clock when no sound server answers.
std::unique_ptr<AudioOutput> makeAudioOutput();

} // namespace velmo
