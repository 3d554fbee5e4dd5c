/*
 * Renders a given movie with a made-up recording and a fixed sample edit, to try the export from
 * end to end. RenderTest::run probes the movie, checks it and the destination, and copies it into
 * a scratch folder. It then builds the cursor track and the edit in memory, exports, and prints
 * what was rendered and how long it took. The scratch folder is removed on success and on failure,
 * and the result is the exit status, 0 or 1.
 */
#include "app/render_test.h"

#include "app/gui_session.h"
#include "model/auto_zoom.h"
#include "model/cancelled.h"
#include "model/unicode_text.h"
#include "model/uuid.h"
#include "model/velmo_error.h"
#include "platform/files/scratch_folder.h"
#include "platform/media/media_probe.h"
#include "platform/media/picture_limit.h"
#include "platform/process/interrupts.h"
#include "render/composition/export_destination.h"
#include "render/composition/exporter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <vector>

namespace velmo {

namespace {

namespace fs = std::filesystem;

// The sample callouts share a start of 0.3 s and a size of 1; only the end, look and place differ.
Annotation callout(AnnotationKind kind, AnnotationTint tint, Point from, Point to, double end,
                   std::string text = {}) {
    Annotation a;
    a.start = 0.3;
    a.end = end;
    a.kind = kind;
    a.tint = tint;
    a.from = from;
    a.to = to;
    a.text = std::move(text);
    a.size = 1.0;
    return a;
}

} // namespace

// Makes the recording that goes with the movie: a pointer that rests, moves once and rests again.
// The duration must be above zero because it is a divisor below; run makes sure of that with
// requireUsable.
Recording RenderTest::recording(double duration, Size size) {
    Recording r;
    r.duration = duration;
    r.pixelSize = size;
    // There are 120 samples a second with both ends included: 2 s gives 240 steps and 241 samples.
    // The 1e-9 keeps a product that falls a hair below a whole number from losing its last step.
    const auto samples = std::int64_t(std::floor(duration * 120 + 1e-9));
    r.cursor.reserve(std::size_t(samples + 1));
    for (std::int64_t k = 0; k <= samples; ++k) {
        const double t = double(k) / 120;
        // p goes from 0 to 1 between 45% and 55% of the duration. In a 10 s movie the pointer
        // leaves (0.25, 0.3) at 4.5 s, is at (0.5, 0.5) at 5 s and rests at (0.75, 0.7) from 5.5
        // s.
        const double p = std::clamp((t - 0.45 * duration) / (0.1 * duration), 0.0, 1.0);
        CursorSample s;
        s.t = t;
        s.x = 0.25 + 0.5 * p;
        s.y = 0.3 + 0.4 * p;
        r.cursor.push_back(s);
    }
    // The clicks must agree with the path above: two come before the move, at or beside its
    // starting point, and one after it, at its end. For 10 s they fall at 2, 3 and 7 s.
    r.clicks = {Click{0.2 * duration, 0.25, 0.3}, Click{0.3 * duration, 0.26, 0.31},
                Click{0.7 * duration, 0.75, 0.7}};
    r.hasCamera = false;
    r.cameraOffset = 0;
    // Two pixels to a point, as on a high-density screen: 1920×1080 pixels become 960×540 points.
    r.pointSize = Size{size.width / 2, size.height / 2};
    r.cursorRendered = true;
    return r;
}

// Puts many kinds of edit into one take, so that a single export exercises them together. The
// zoom, speed, freeze and highlight mask have fixed times, while the cut, the pixelate mask and
// the callouts follow the duration.
Edit RenderTest::edit(double duration, Aspect aspect) {
    const double d = duration;
    Edit e;
    Zoom zoom;
    zoom.start = 5.5;
    zoom.end = 6.8;
    zoom.scale = 2.0;
    zoom.pinned = Point{0.5, 0.5};
    e.zooms = {zoom};
    // For a 10 s movie the cut covers 5.0 to 5.5 s, ending just where the zoom starts.
    e.cuts = {Cut{Uuid::random(), 0.5 * d, 0.55 * d}};
    e.speeds = {Speed{Uuid::random(), 1.0, 2.0, 2.0, false}};
    e.freezes = {Freeze{Uuid::random(), 5.0, 1.0}};
    Mask pixelate;
    pixelate.start = 0;
    pixelate.end = d;
    pixelate.rect = Rect{{0.55, 0.12}, {0.3, 0.1}};
    pixelate.kind = MaskKind::pixelate;
    Mask highlight;
    highlight.start = 3.0;
    highlight.end = 3.45;
    highlight.rect = Rect{{0.2, 0.3}, {0.6, 0.4}};
    highlight.kind = MaskKind::highlight;
    highlight.strength = 0.6;
    e.masks = {pixelate, highlight};
    using K = AnnotationKind;
    using T = AnnotationTint;
    // The arrow ends at (0.27, 0.33), close to the first two clicks that recording() makes, so
    // moving one means moving the other.
    e.annotations = {
        callout(K::arrow, T::red, {0.42, 0.5}, {0.27, 0.33}, d),
        callout(K::box, T::blue, {0.6, 0.62}, {0.82, 0.78}, d),
        callout(K::circle, T::green, {0.05, 0.62}, {0.2, 0.8}, d),
        callout(K::highlight, T::yellow, {0.3, 0.86}, {0.7, 0.92}, d),
        callout(K::text, T::red, {0.45, 0.4}, {0.45, 0.4}, d, "Click here to start"),
    };
    e.intro = Card{"Recording made simple", "A quick tour", 2.0};

    Style& s = e.style;
    s.background = "mist";
    s.padding = 0.09;
    s.crop = Insets{0, 0, 0.035, 0.05};
    s.aspect = aspect;
    s.cursor.size = 1.6;
    s.outro = Card{"Thanks for watching", "brisora.app", 2.0};
    s.transition = CardTransition::slide;
    s.smoothCuts = true;
    s.frame = ScreenFrame::macbook;
    return e;
}

// Throws a VelmoError naming the movie when it can't be rendered. The picture is checked first,
// because the size check at the end means nothing without one.
void RenderTest::requireUsable(const MediaInfo& info, const fs::path& input) {
    const std::string name = "“" + input.filename().string() + "”";
    if (!info.hasVideo())
        throw VelmoError(info.hasAudio()
                             ? name + " holds only sound: there is no picture to render."
                             : name + " has no picture to render.");
    // Written as a negation so that a NaN duration is refused too.
    if (!(info.duration > 0))
        throw VelmoError(name + " has no length: there is nothing to render.");
    const Size size = info.naturalSize();
    requireDecodableSize(int(size.width), int(size.height), input);
}

namespace {

// The export reads the copy; the user knows the movie by the name they gave.
std::string aboutInput(std::string message, const fs::path& copy, const fs::path& input) {
    // Messages may quote the copy by its full path or by its filename, so both are replaced, and
    // only inside quotation marks: “screen.mov” becomes “holiday.mp4” when that is the input.
    for (const std::string& internal : {copy.string(), copy.filename().string()}) {
        const std::string quoted = "“" + internal + "”";
        // The search goes on from at + 1, so it ends even when the user's own movie is called
        // screen.mov and the replacement equals what was found.
        for (std::size_t at = message.find(quoted); at != std::string::npos;
             at = message.find(quoted, at + 1))
            message.replace(at, quoted.size(), "“" + input.filename().string() + "”");
    }
    return message;
}

// A copy of a movie of any length that still ends within a moment of a cancel.
void copyWatched(const fs::path& from, const fs::path& to, const Flag& cancelled) {
    auto failed = [&](int error) {
        return VelmoError("Couldn't copy “" + from.filename().string() +
                          "”: " + std::strerror(error) + ".");
    };
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) throw failed(errno);
    // O_EXCL refuses a file that already exists, and 0600 keeps the copy readable by its owner
    // alone.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(in);
        throw failed(error);
    }
    // The buffer is 4 MiB, and the cancel flag is looked at once per buffer, so a larger one would
    // make a cancel slower to take effect.
    std::vector<char> buffer(std::size_t(4) << 20);
    int error = 0;
    while (error == 0 && !cancelled.on()) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n <= 0) {
            if (n < 0) error = errno;
            break;
        }
        // write may take fewer bytes than asked: of 100, perhaps 60 and then 40. A failed write
        // returns -1, which counts as no progress, and the error ends both loops.
        for (ssize_t done = 0; done < n && error == 0;) {
            const ssize_t w = ::write(out, buffer.data() + done, std::size_t(n - done));
            if (w < 0) error = errno;
            done += std::max<ssize_t>(w, 0);
        }
    }
    ::close(in);
    // close can be the first to report a failed write, so its result counts, but an earlier error
    // is kept.
    if (::close(out) != 0 && error == 0) error = errno;
    // A cancel is reported ahead of a copy error. Either way a partial file stays behind, and the
    // caller removes it with its folder.
    throwIfCancelled(&cancelled);
    if (error != 0) throw failed(error);
}

} // namespace

int RenderTest::run(const fs::path& input, const fs::path& output, Aspect aspect) {
    // Declared outside the try so the handler can remove it. It stays empty until the scratch
    // folder exists, and an earlier failure then has nothing to remove.
    fs::path folder;
    const Interrupts::Watch watch;
    try {
        ensureGuiApplication();
        const MediaInfo info = probeMedia(input);
        requireUsable(info, input);
        const Size size = info.naturalSize();
        const double duration = info.duration;

        // A destination that can't be written is said before the movie is copied.
        checkExportDestination(fs::absolute(output), {}, Edit{}, false);
        // A copy of the user's movie: in a folder of theirs alone.
        folder = scratch::newFolder("velmo-render-test-");
        copyWatched(input, folder / "screen.mov", Interrupts::flag());

        // The take lives in memory only: nothing but screen.mov is written into its folder.
        const Recording take = recording(duration, size);
        const Edit sample = edit(duration, aspect);
        RenderScene scene;
        scene.edit = sample;
        scene.recording = take;
        scene.track = AutoZoom::track(take);

        // The clock starts after the probe and the copy, so the time printed is that of the export
        // alone.
        const auto started = std::chrono::steady_clock::now();
        const fs::path target = fs::absolute(output);
        // Only the text of a VelmoError is reworded to name the user's movie; other exceptions go
        // to the outer handler unchanged.
        try {
            Exporter::exportMovie(FolderHandle::openOwn(folder), take, sample, scene,
                                  {.to = target,
                                   .shortSide = 1080,
                                   .fps = 60,
                                   .codec = Exporter::Codec::h264,
                                   .cancelled = &Interrupts::flag()});
        } catch (const VelmoError& e) {
            throw VelmoError(aboutInput(e.what(), folder / "screen.mov", input));
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        std::string zooms = "zooms:";
        for (const Zoom& z : sample.zooms)
            zooms += fmt::format(" {:.1f}-{:.1f}@{:.1f}", z.start, z.end, z.scale);
        std::printf("%s\n", zooms.c_str());
        // The length shown is the source movie's, not that of the result, which the cut, speed,
        // freeze and cards change.
        std::printf("%s\n", fmt::format("rendered {:.1f}s of video in {:.1f}s → {}", duration,
                                        elapsed, text::printable(target.string()))
                                .c_str());
        std::fflush(stdout);
        std::error_code ec;
        fs::remove_all(folder, ec);
        return 0;
    } catch (const std::exception& e) {
        // The copy is a full duplicate of the user's movie: never leave it in the scratch
        // folder.
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
        // Flushed first, so that anything already printed comes out ahead of the error.
        std::fflush(stdout);
        std::fprintf(stderr, "render-test failed: %s\n", text::printable(e.what()).c_str());
        return 1;
    }
}

} // namespace velmo
