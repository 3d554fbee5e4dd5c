#pragma once

// A second local user who can write a shared folder, played by a thread: it watches a folder with
// inotify and plants a link to a victim file (or a FIFO) the moment the program's entry appears,
// as a hostile user racing the program would. Runs as the test's own user: it must never rely on
// permissions to stop it.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

namespace velmo::test {

class PlantedEntry {
public:
    enum class Kind { link, fifo };
    enum class When {
        inNewFolder, // `name` inside each new folder that appears in the watched one
        swapping,    // in place of the first new entry whose name starts with `name`
        beside,      // `name` beside the first new entry whose name starts with `trigger`
        // The first new folder whose name starts with `name`, once the program has made its first
        // entry inside: renamed away (a dot and "moved-" before its name) and a link to `victim`
        // put in its place
        swappingFolder,
    };
    struct Plan {
        std::filesystem::path watched;
        When when = When::inNewFolder;
        std::string name; // may hold a folder part ("cursors/0.png"): that folder is made first
        std::string trigger;
        Kind kind = Kind::link;
        std::filesystem::path victim; // what the link points to
    };

    explicit PlantedEntry(Plan plan);
    ~PlantedEntry(); // stops watching
    PlantedEntry(const PlantedEntry&) = delete;
    PlantedEntry& operator=(const PlantedEntry&) = delete;

    // Whether something was planted, and where.
    bool planted() const { return planted_; }
    // swappingFolder: where the program's folder went.
    std::filesystem::path movedFolder() const;
    // Bytes that came out of the FIFO: anything the program wrote through it.
    long long bytesThroughFifo() const { return fifoBytes_; }

private:
    void run();
    void plant(const std::filesystem::path& at);
    void swapFolder();
    void drain();

    Plan plan_;
    int inotify_ = -1;
    int watchedFolder_ = -1; // the watch on the new folder (swappingFolder)
    std::string newFolder_;
    int fifoRead_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> planted_{false};
    std::atomic<long long> fifoBytes_{0};
    std::thread thread_;
};

// A checksum of a file's bytes (or of a folder's names and files), to tell it unchanged.
std::size_t checksumOf(const std::filesystem::path& path);

} // namespace velmo::test
