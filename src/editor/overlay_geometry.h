#pragma once

// Where the recording appears in the finished frame at one moment: the renderer's own framing
// (padding, crop, screen frame, portrait fill, the virtual camera), so what the editor draws over
// the preview lines up with the rendered picture. Recording and output positions are fractions
// 0…1 with the origin at the top left.
//
// Threads: a value; any thread. The zoom path comes from the shared, locked cache.

#include "model/edit.h"
#include "model/focus_track.h"
#include "model/geometry.h"
#include "model/recording.h"
#include "render/scene/framing.h"

#include <optional>

namespace velmo {

class OverlayGeometry {
public:
    // The framing at source time t, at the editor's render size for the edit's aspect.
    OverlayGeometry(const Edit& edit, const Recording& recording, const FocusTrack& track,
                    double t);

    // False when the crop or the padding leaves the screen no area.
    bool hasScreen() const { return framing_.hasScreen; }
    Size outputSize() const { return {out_.width(), out_.height()}; }

    // A recording point on the output; not limited to the frame.
    Point toOutput(Point recording) const;
    // A recording rectangle on the output; empty without a screen.
    Rect toOutput(Rect recording) const;
    // The recording point shown at an output point; absent without a screen.
    std::optional<Point> toRecording(Point output) const;
    // Where a text callout's bubble shows on the output, as the renderer draws it.
    Rect textCallout(const Annotation& callout) const;

private:
    QSizeF out_;
    Insets crop_;
    Framing framing_;
};

} // namespace velmo
