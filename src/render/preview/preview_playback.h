#pragma once

// The editor's preview player: plays one item (a composition, the video composition that draws
// its frames and the audio mix of its sound) at a rate, seeks exactly, and hands the frames it
// presents to a view. Two implementations: PreviewPlayer (the real engine, sound out and
// frame dropping) and FakePreviewPlayback (a deterministic stand-in for model tests).
//
// Threads: every call on the main thread; every callback (seek completions, time observers, the
// end of the item, frames) runs on the main thread through the player's MainLoop, never inside
// the call that caused it.

#include "render/composition/composition.h"
#include "render/composition/composition_builder.h"
#include "render/composition/velmo_instruction.h"

#include <QImage>
#include <functional>
#include <memory>
#include <string>

namespace velmo {

// What the player plays. A plain value; the composition is shared and never changes.
struct PreviewItem {
    std::shared_ptr<const Composition> asset;
    VideoComposition video; // how its frames are drawn, at which size and frame rate
    AudioMix mix;           // volumes of its audio tracks; tracks without an entry play at 1

    // The end of the composition in seconds; 0 without one.
    double duration() const;
};

// One presented picture: the item time it shows and the frame at the render size.
struct PreviewFrame {
    double time = 0;
    QImage image;
};

class PreviewPlayback {
public:
    enum class Status {
        unknown,     // no item, or the item is still being opened
        readyToPlay, // frames and sound can be made
        failed,      // the item cannot be played; error() says why
    };

    // Runs when a seek ends: true when it finished, false when a later seek (or a new item)
    // superseded it before its frame was shown.
    using SeekDone = std::function<void(bool finished)>;

    virtual ~PreviewPlayback() = default;

    // Replaces the item; the player pauses (rate 0) at time 0 of the new item. Pending seeks
    // complete as superseded.
    virtual void replaceItem(PreviewItem item) = 0;
    virtual const PreviewItem& item() const = 0;
    // Changes the current item's audio mix in place: heard at once, playback goes on.
    virtual void setAudioMix(AudioMix mix) = 0;
    // Changes how the current item's frames are drawn (render size, scene); the shown frame
    // changes only with the next presented frame or redraw().
    virtual void setVideoComposition(VideoComposition video) = 0;

    // 0 pauses (so does a negative rate); a positive rate plays at that speed, the sound kept at
    // its pitch. Setting a rate on a paused player starts it.
    virtual void setRate(float rate) = 0;
    virtual float rate() const = 0;
    void pause() { setRate(0); }
    // Muted sound is silence: the clock goes on.
    virtual void setMuted(bool muted) = 0;
    virtual bool muted() const = 0;

    // Moves to item time `seconds` (clamped to the item) and shows exactly the frame there. A
    // later seek supersedes an earlier one that has not shown its frame yet. Playback goes on from
    // there when the rate is not 0.
    virtual void seek(double seconds, SeekDone done = {}) = 0;
    // Fills the decoders and sound buffers for starting at the current time at `rate`, so that
    // a following setRate starts at once. Does nothing while playing.
    virtual void preroll(float rate) = 0;

    virtual Status status() const = 0;
    virtual std::string error() const = 0; // the failure as a sentence for the user
    // The item time now: the time heard while playing, else the time of the last seek.
    virtual double currentTime() const = 0;

    // Calls `tick` with currentTime() every `interval` seconds while playing, and once whenever
    // the time jumps (a seek ends, playback starts or stops). Stops when the token is released.
    [[nodiscard]] virtual std::shared_ptr<void>
    addPeriodicTimeObserver(double interval, std::function<void(double time)> tick) = 0;
    // Runs when playback reaches the end of the item; the player has paused there.
    virtual void setEndHandler(std::function<void()> ended) = 0;

    // Composes the shown frame again from its source frames (after a scene or size change)
    // without decoding, and presents it. Paused more than a frame away from the shown frame
    // (frames dropped while playing), the frame at the paused time is decoded and presented.
    virtual void redraw() = 0;
    // Where presented frames go: the view that shows them. One sink; none drops them.
    virtual void setFrameSink(std::function<void(const PreviewFrame&)> sink) = 0;
    // The frame presented last (a null image before the first).
    virtual PreviewFrame lastFrame() const = 0;
};

} // namespace velmo
