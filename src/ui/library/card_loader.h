#pragma once

// Loads what a take card shows beyond its document: the bytes of its folder and a still of its
// recording. The work runs on a small pool of its own, a few takes at a time; a take that left
// the screen before its turn came is dropped, so scrolling past hundreds of cards never queues
// hundreds of decodes. Results stay until clear().
//
// Threads: every call on the main thread; results arrive there through onLoaded.

#include "model/project.h"

#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace velmo::ui {

class CardLoader : public QObject {
public:
    using Still = std::function<std::optional<QImage>(const Project&, int maxSize)>;
    using FolderSize = std::function<std::int64_t(const std::filesystem::path&)>;

    struct Loaded {
        std::optional<std::int64_t> size;
        std::optional<QImage> still;
        bool done = false; // the still was tried (it may still be absent)
    };

    // Empty functions: Project::size and the take's screen recording.
    CardLoader(int maxSize, Still still = {}, FolderSize size = {}, int threads = 3,
               QObject* parent = nullptr);
    ~CardLoader() override;

    // Starts loading the take unless it is loaded or queued.
    void want(const Project::Ptr& take);
    // Drops queued takes that are not among `keep`; running ones finish.
    void keepOnly(const std::set<std::filesystem::path>& keep);
    // Forgets every result and queued take.
    void clear();

    const Loaded* loaded(const std::filesystem::path& folder) const;
    int queued() const { return static_cast<int>(queued_.size()); }

    // A result (size or still) of this take folder arrived.
    std::function<void(const std::filesystem::path&)> onLoaded;

    // The still of a take's screen recording, converted for painting; nothing when it can't be
    // made. Blocks: call off the main thread.
    static std::optional<QImage> takeStill(const Project& take, int maxSize);

private:
    void land(std::uint64_t generation, const std::filesystem::path& folder,
              std::optional<std::int64_t> size, std::optional<QImage> still, bool done);

    int maxSize_;
    Still still_;
    FolderSize size_;
    QThreadPool pool_;
    std::uint64_t generation_ = 0;
    std::map<std::filesystem::path, Loaded> results_;
    std::map<std::filesystem::path, QRunnable*> queued_; // not yet started or finished
};

} // namespace velmo::ui
