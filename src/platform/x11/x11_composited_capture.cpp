#include "platform/x11/x11_composited_capture.h"

#include "model/velmo_error.h"
#include "platform/media/opaque_copy.h"
#include "platform/process/clock.h"

#include <algorithm>
#include <optional>
#include <xcb/composite.h>
#include <xcb/xfixes.h>

namespace velmo::x11 {

namespace {

constexpr const char* kNoComposite =
    textKey("The display server can't compose windows (Composite or XDamage is missing).");

// Many small boxes are painted as one: fewer passes over the windows.
constexpr std::size_t kMostBoxes = 16;

// At most kMostBoxes boxes: more become the one box holding them all.
void bound(std::vector<PixelBox>& boxes) {
    if (boxes.size() <= kMostBoxes) return;
    PixelBox all;
    for (const auto& b : boxes)
        all = all.united(b);
    boxes = {all};
}

std::uint8_t checkExtensions(Connection& connection) {
    auto* c = connection.get();
    auto damage = connection.extensionEvent(&xcb_damage_id);
    if (!damage || !connection.extensionEvent(&xcb_composite_id) ||
        !connection.extensionEvent(&xcb_xfixes_id))
        throw VelmoError(kNoComposite);
    Reply<xcb_composite_query_version_reply_t> composite(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    Reply<xcb_xfixes_query_version_reply_t> xfixes(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    Reply<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    if (!composite || !xfixes || !version ||
        (composite->major_version == 0 && composite->minor_version < 2) ||
        !thirtyTwoBitsPerPixel(connection, connection.screen()->root_depth))
        throw VelmoError(kNoComposite);
    return *damage;
}

} // namespace

bool canCompose(Connection& connection) {
    try {
        checkExtensions(connection);
        return true;
    } catch (const VelmoError&) {
        return false;
    }
}

CompositedCapture::CompositedCapture(Connection& connection, PixelBox area, LeftOutOwners leftOut)
    : connection_(connection), area_(area), damageEvent_(checkExtensions(connection)),
      stack_(connection, std::move(leftOut)), background_(connection, area),
      composer_(area.width, area.height) {
    auto* c = connection.get();
    // Automatic: the server keeps showing every window as before (a compositing manager's
    // manual redirection wins over it), and each window gets a pixmap of its own.
    xcb_composite_redirect_subwindows(c, connection.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    rootDamage_ = xcb_generate_id(c);
    xcb_damage_create(c, rootDamage_, connection.root(), XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
    stack_.ignore(background_.backdropWindow());
    // The root's properties name the desktop's background picture.
    stack_.load(XCB_EVENT_MASK_PROPERTY_CHANGE);
    backgroundDue_.push_back(area_);
    backdropDue_.push_back(area_);
}

CompositedCapture::~CompositedCapture() {
    pixels_.clear();
    if (connection_.broken()) return;
    auto* c = connection_.get();
    xcb_damage_destroy(c, rootDamage_);
    xcb_composite_unredirect_subwindows(c, connection_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    std::uint32_t none = 0;
    xcb_change_window_attributes(c, connection_.root(), XCB_CW_EVENT_MASK, &none);
    xcb_flush(c);
}

void CompositedCapture::drain(std::vector<PixelBox>& changed, std::vector<PixelBox>* moved) {
    auto* c = connection_.get();
    bool rootDamaged = false;
    while (auto next = connection_.nextEvent()) {
        const auto* event = next.get();
        if ((event->response_type & 0x7F) == damageEvent_ + XCB_DAMAGE_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
            PixelBox box{e->area.x, e->area.y, e->area.width, e->area.height};
            if (e->drawable == connection_.root()) {
                // A new background paints the root where it shows, so the damage tells where it
                // may have changed under windows too.
                backgroundDue_.push_back(box);
                backdropDue_.push_back(box);
                rootDamaged = true;
                const auto* screen = connection_.screen();
                if (box.contains({0, 0, screen->width_in_pixels, screen->height_in_pixels}))
                    background_.rootRepainted();
            } else if (background_.damaged(e->drawable)) {
                // The desktop's picture was drawn on: read once all events are in.
            } else if (auto it = pixels_.find(e->drawable); it != pixels_.end()) {
                it->second.pixels->damaged(box);
            }
        } else if (background_.handle(event)) {
            stack_.ignore(background_.backdropWindow()); // made when a manager goes away
            backgroundDue_.push_back(area_);
            backdropDue_.push_back(area_);
            changed.push_back(area_);
        } else {
            std::vector<PixelBox> boxes;
            if (stack_.handle(event, boxes)) {
                backgroundDue_.insert(backgroundDue_.end(), boxes.begin(), boxes.end());
                backdropDue_.insert(backdropDue_.end(), boxes.begin(), boxes.end());
                changed.insert(changed.end(), boxes.begin(), boxes.end());
                if (moved) moved->insert(moved->end(), boxes.begin(), boxes.end());
            }
        }
    }
    if (rootDamaged) xcb_damage_subtract(c, rootDamage_, XCB_NONE, XCB_NONE);
    if (background_.settle()) changed.push_back(area_);
    // A busy screen reports faster than reads finish: the boxes to read stay few.
    bound(backgroundDue_);
    bound(backdropDue_);
}

bool CompositedCapture::drawable(const TrackedWindow& w) const {
    return w.mapped && !w.inputOnly && !w.leftOut && (!w.shaped || !w.shape.empty()) &&
           (w.depth == 24 || w.depth == 32) && !w.frame.intersected(area_).empty();
}

void CompositedCapture::reconcile(std::vector<PixelBox>& changed) {
    std::map<xcb_window_t, Pixels> kept;
    for (const auto& w : stack_.windows()) {
        if (!drawable(w)) continue;
        auto it = pixels_.find(w.id);
        if (it != pixels_.end() && it->second.serial == w.pixmapSerial) {
            kept.emplace(w.id, std::move(it->second));
            continue;
        }
        Pixels p;
        p.serial = w.pixmapSerial;
        p.pixels = std::make_unique<WindowPixels>(connection_, w.id, w.frame.width, w.frame.height);
        kept.emplace(w.id, std::move(p));
        changed.push_back(w.frame);
    }
    pixels_ = std::move(kept);
}

void CompositedCapture::fetchWindows(std::vector<PixelBox>& changed) {
    for (const auto& w : stack_.windows()) {
        auto it = pixels_.find(w.id);
        if (it == pixels_.end()) continue;
        auto box = it->second.pixels->fetch();
        if (!box.empty()) changed.push_back(box.moved(w.frame.x, w.frame.y));
    }
}

std::vector<PixelBox> CompositedCapture::uncovered(const std::vector<PixelBox>& boxes) const {
    std::vector<PixelBox> open;
    for (const auto& b : boxes) {
        auto box = b.intersected(area_);
        if (!box.empty()) open.push_back(box);
    }
    // Every shown window hides the root, left-out ones too.
    for (const auto& w : stack_.windows()) {
        if (open.empty()) break;
        if (w.mapped && !w.inputOnly) open = subtracted(open, w.frame);
    }
    return open;
}

std::vector<PixelBox> CompositedCapture::behindWindows(const std::vector<PixelBox>& boxes) const {
    std::vector<PixelBox> out;
    for (const auto& w : stack_.windows()) {
        if (!w.mapped || w.inputOnly || (drawable(w) && w.depth == 24 && !w.shaped)) continue;
        auto frame = w.frame.intersected(area_);
        for (const auto& b : boxes)
            if (auto part = b.intersected(frame); !part.empty()) out.push_back(part);
    }
    bound(out);
    return out;
}

std::vector<Layer> CompositedCapture::layers() const {
    std::vector<Layer> out;
    for (const auto& w : stack_.windows()) {
        auto it = pixels_.find(w.id);
        if (it == pixels_.end() || !it->second.pixels->ready()) continue;
        Layer l;
        l.frame = w.frame.moved(-area_.x, -area_.y);
        l.pixels = it->second.pixels->view();
        l.translucent = w.depth == 32;
        l.shape = w.shape;
        out.push_back(std::move(l));
    }
    return out;
}

namespace {

// The pixel reads of one capture: from the first request to the last reply.
class ReadSpan {
public:
    template <typename Read> void time(Read&& read) {
        const HostTime asked = Clock::monotonic().now();
        if (!read()) return;
        if (!from_) from_ = asked; // reads follow one another: the first asked first
        to_ = Clock::monotonic().now();
    }
    // The middle of the reads, where the server copied the pixels: a capture held up after its
    // reads (a busy machine) must not stamp its picture later than what it shows.
    HostTime middle() const {
        return from_ ? *from_ + (to_ - *from_) / 2 : Clock::monotonic().now();
    }

private:
    std::optional<HostTime> from_;
    HostTime to_ = 0;
};

} // namespace

GrabbedFrame CompositedCapture::capture(int outWidth, int outHeight, bool first) {
    std::vector<PixelBox> changed;
    if (first) {
        changed.push_back(area_);
        backdropDue_.push_back(area_);
    }
    ReadSpan reads;
    // Damage comes as events: one round trip first, so all that was drawn before this tick has
    // been reported when it is read (else a change just made waits a tick, and the next one
    // drawn meanwhile replaces it).
    std::free(xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()),
                                        nullptr));
    drain(changed);
    // A window that shows where the root is read may be in that read: that part is read again,
    // then next time. The rest of the read is kept, so a window that never stops moving (a
    // video, a drag) cannot keep the desktop beside it from being read.
    for (int pass = 0; pass < 3; ++pass) {
        reconcile(changed);
        reads.time([&] {
            const auto before = changed.size();
            fetchWindows(changed);
            return changed.size() > before;
        });
        std::vector<PixelBox> due;
        if (!backgroundDue_.empty() && background_.rootShowsBackground())
            due = uncovered(backgroundDue_);
        else
            backgroundDue_.clear();
        if (due.empty()) {
            backgroundDue_.clear();
            break;
        }
        reads.time([&] {
            background_.read(due);
            return true;
        });
        // From here on only what changes during the read is owed: the root's new damage and
        // where windows moved, both of which drain() adds.
        backgroundDue_.clear();
        std::vector<PixelBox> moved;
        drain(changed, &moved);
        background_.commit(moved);
        changed.insert(changed.end(), due.begin(), due.end());
        if (backgroundDue_.empty()) break;
    }
    if (!backdropDue_.empty()) {
        auto behind = behindWindows(backdropDue_);
        backdropDue_.clear();
        if (!behind.empty()) {
            reads.time([&] {
                background_.readBehind(behind);
                return true;
            });
            changed.insert(changed.end(), behind.begin(), behind.end());
        }
    }
    GrabbedFrame frame;
    frame.time = reads.middle();

    std::vector<PixelBox> boxes;
    for (const auto& b : changed) {
        auto box = b.intersected(area_);
        if (!box.empty()) boxes.push_back(box.moved(-area_.x, -area_.y));
    }
    if (boxes.empty()) return frame;
    bound(boxes);
    auto stacked = layers();
    // Only what the picture shows differently counts: a left-out window that redraws damages
    // the root under it, where the backdrop is read again unchanged.
    std::vector<PixelBox> shown;
    for (const auto& b : boxes)
        if (auto d = composer_.compose(b, background_.view(), stacked); !d.empty())
            shown.push_back(d);
    if (first) shown = {{0, 0, area_.width, area_.height}};
    if (shown.empty()) return frame;
    auto canvas = composer_.canvas();
    // The canvas is opaque already: a plain copy unless the picture is scaled.
    frame.image = outWidth == canvas.width && outHeight == canvas.height
                      ? ImageBuffer::copyOf(canvas)
                      : copyOpaque(canvas.data, canvas.width, canvas.height, canvas.stride,
                                   outWidth, outHeight);
    double sx = double(outWidth) / area_.width, sy = double(outHeight) / area_.height;
    for (const auto& b : shown)
        frame.changed.push_back({{b.x * sx, b.y * sy}, {b.width * sx, b.height * sy}});
    return frame;
}

} // namespace velmo::x11
