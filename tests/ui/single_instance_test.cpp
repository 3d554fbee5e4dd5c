// One instance per user: handing over, relaunching and a holder that never answers.

#include "support/temp_dir.h"
#include "ui/shell/single_instance.h"
#include "ui_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;
using ui::LaunchRequest;
using ui::SingleInstance;

// Collects what an instance delivers on the main thread.
struct Delivered {
    QObject context;
    std::vector<std::string> messages;
    void attach(SingleInstance& instance) {
        instance.deliverTo(&context, [this](const std::string& m) { messages.push_back(m); });
    }
};

TEST(OneInstance, ParsesItsArguments) {
    char velmo[] = "velmo", open[] = "--open-url", link[] = "velmo://record/stop",
         relaunched[] = "--relaunched";
    char* full[] = {velmo, relaunched, open, link};
    auto request = LaunchRequest::parse(4, full);
    EXPECT_TRUE(request.relaunched);
    EXPECT_EQ(request.link, "velmo://record/stop");
    EXPECT_EQ(request.message(), "open velmo://record/stop");
    char* missing[] = {velmo, open};
    EXPECT_TRUE(LaunchRequest::parse(2, missing).usage);
    char* plain[] = {velmo};
    EXPECT_EQ(LaunchRequest::parse(1, plain).message(), "activate");
}

TEST(OneInstance, TheSecondHandsOverAndEnds) {
    uiApp();
    TempDir dir;
    int status = -1;
    LaunchRequest withLink;
    withLink.link = "velmo://record/start";
    auto first = SingleInstance::claim(withLink, status, dir.path());
    ASSERT_TRUE(first);
    Delivered delivered;

    LaunchRequest activate, link;
    link.link = "velmo://record/stop";
    EXPECT_FALSE(SingleInstance::claim(activate, status, dir.path()));
    EXPECT_EQ(status, 0);
    delivered.attach(*first);
    EXPECT_FALSE(SingleInstance::claim(link, status, dir.path()));
    EXPECT_EQ(status, 0);
    // A link that can't travel is dropped by the sender: nothing is handed over.
    link.link = "velmo://record/stop\n";
    EXPECT_FALSE(SingleInstance::claim(link, status, dir.path()));
    EXPECT_EQ(status, 0);

    const std::vector<std::string> expected{"open velmo://record/start", "activate",
                                            "open velmo://record/stop"};
    ASSERT_TRUE(pumpUntil([&] { return delivered.messages.size() >= 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered.messages, expected) << "its own link first, then in arrival order";

    first->stopDelivering();
    LaunchRequest again;
    EXPECT_FALSE(SingleInstance::claim(again, status, dir.path()));
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered.messages.size(), 3u) << "nothing after stopDelivering";
}

TEST(OneInstance, ARelaunchWaitsForTheOldInstanceToEnd) {
    TempDir dir;
    int status = -1;
    auto old = SingleInstance::claim({}, status, dir.path());
    ASSERT_TRUE(old);
    std::thread ending([&] {
        std::this_thread::sleep_for(300ms);
        old.reset();
    });
    LaunchRequest relaunch;
    relaunch.relaunched = true;
    auto next = SingleInstance::claim(relaunch, status, dir.path());
    ending.join();
    EXPECT_TRUE(next) << "took over once the lock was free";
}

TEST(OneInstance, AHolderThatNeverAnswersEndsTheSecondWithStatusOne) {
    TempDir dir;
    std::filesystem::create_directories(dir.path());
    ::chmod(dir.path().c_str(), 0700);
    const auto lock = dir.path() / "instance.lock";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    int status = -1;
    SingleInstance::Timing quick;
    quick.answerWait = 300ms;
    EXPECT_FALSE(SingleInstance::claim({}, status, dir.path(), quick));
    EXPECT_EQ(status, 1);
    ::close(fd);
}

} // namespace
} // namespace velmo::test
