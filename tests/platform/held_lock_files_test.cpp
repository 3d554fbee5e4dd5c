// Another program takes a shared lock on every file this program locks, right as it is made (the
// lock files' seam, not a race): each writer ends on its own, with a sentence where it fails.

#include "model/json.h"
#include "model/lock_file.h"
#include "model/project.h"
#include "model/take_lock.h"
#include "model/uuid.h"
#include "model/velmo_error.h"
#include "platform/files/export_temporaries.h"
#include "platform/files/settings.h"
#include "support/held_lock.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Holds a shared lock on each lock file as it is made, until it ends.
class TakesEveryLock {
public:
    TakesEveryLock() {
        setLockFileMadeHook([this](int folder, const std::string& name) {
            char target[PATH_MAX];
            const std::string link = "/proc/self/fd/" + std::to_string(folder);
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            ASSERT_GT(n, 0);
            const fs::path path = fs::path(std::string(target, std::size_t(n))) / name;
            held_.push_back(std::make_unique<test::HeldLock>(path, LOCK_SH));
            names_.push_back(name);
        });
    }
    ~TakesEveryLock() { setLockFileMadeHook({}); }
    const std::vector<std::string>& names() const { return names_; }
    bool allHeld() const {
        for (const auto& h : held_)
            if (!h->held()) return false;
        return !held_.empty();
    }

private:
    std::vector<std::unique_ptr<test::HeldLock>> held_;
    std::vector<std::string> names_;
};

// The sentence `work` failed with, or "" when it went through.
std::string sentenceOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const VelmoError& e) {
        return e.what();
    }
    return "";
}

TEST(HeldLockFiles, EveryWriterEndsOnItsOwn) {
    struct Case {
        const char* what;
        std::function<std::string(const fs::path& dir)> run; // the sentence, or "" when it went
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a take's save",
         [](const fs::path& dir) {
             fs::create_directories(dir / "Take");
             return sentenceOf([&] { Project(dir / "Take", Recording{}, Edit{}).save(); });
         },
         "Couldn't save “Take”: another program is saving it. Try again in a moment."},
        {"a recording's take lock",
         [](const fs::path& dir) {
             fs::create_directories(dir / "Take");
             return sentenceOf([&] { const TakeLock lock(dir / "Take"); });
         },
         "The take folder “Take” is in use by another recording."},
        {"an export's hidden movie",
         [](const fs::path& dir) -> std::string {
             const fs::path at = dir / (".velmo-export-" + Uuid::random().string() + ".mp4");
             const LockedTemporary temporary(at);
             if (temporary.held()) return "";
             const int err = errno;
             // Not held, and not left behind.
             return fs::exists(fs::symlink_status(at)) ? "left behind" : std::strerror(err);
         },
         std::strerror(EWOULDBLOCK)},
        // The settings never wait for a turn: a held one only delays the write.
        {"a setting",
         [](const fs::path& dir) -> std::string {
             Settings settings(dir / "settings.json");
             settings.set("velmo.a", 1);
             return settings.getInt("velmo.a", 0) == 1 ? "" : "not kept";
         },
         ""},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const TakesEveryLock other;
        EXPECT_EQ(c.run(dir.path()), c.expected) << c.what;
        EXPECT_TRUE(other.allHeld()) << c.what << ": the other program held every lock file";
    }
}

} // namespace
} // namespace velmo
