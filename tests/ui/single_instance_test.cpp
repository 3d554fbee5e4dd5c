// One instance per user: handing over, relaunching and a holder that never answers.

#include "support/temp_dir.h"
#include "ui/shell/single_instance.h"
#include "ui_test_support.h"

#include <atomic>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
        instance.deliverTo(
            &context,
            [this](const std::string& m, const InstanceLink::Outcome&) -> InstanceLink::Verdict {
                messages.push_back(m);
                return {};
            });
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

// Runs `work` on a thread of its own while this thread serves the instance's main loop, as the
// window application's event loop would.
template <class F> auto aside(F work) {
    auto result = std::async(std::launch::async, std::move(work));
    pumpUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, 120);
    return result.get();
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
    delivered.attach(*first);

    const auto claim = [&](const LaunchRequest& request) {
        return aside([&] {
            int handed = -1;
            const bool became = SingleInstance::claim(request, handed, dir.path()) != nullptr;
            return std::pair(became, handed);
        });
    };
    LaunchRequest activate, link;
    link.link = "velmo://record/stop";
    EXPECT_EQ(claim(activate), std::pair(false, 0));
    EXPECT_EQ(claim(link), std::pair(false, 0));
    // A link that can't travel is dropped by the sender: nothing is handed over.
    link.link = "velmo://record/stop\n";
    EXPECT_EQ(claim(link), std::pair(false, 0));

    const std::vector<std::string> expected{"open velmo://record/start", "activate",
                                            "open velmo://record/stop"};
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered.messages, expected) << "its own link first, then in arrival order";

    first->stopDelivering();
    LaunchRequest again;
    SingleInstance::Timing quick;
    quick.answerWait = 300ms;
    EXPECT_FALSE(SingleInstance::claim(again, status, dir.path(), quick));
    EXPECT_EQ(status, 1) << "nobody takes it any more";
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered.messages.size(), 3u) << "nothing after stopDelivering";
}

// The main thread's refusal of a message reaches its sender with the answer, and so does an
// outcome the main thread tells after it has handled the message.
TEST(OneInstance, ARefusalOrALaterOutcomeReachesTheSender) {
    uiApp();
    TempDir dir;
    int status = -1;
    auto first = SingleInstance::claim({}, status, dir.path());
    ASSERT_TRUE(first);
    QObject context;
    InstanceLink::Outcome stopping;
    first->deliverTo(
        &context,
        [&](const std::string& m, const InstanceLink::Outcome& outcome) -> InstanceLink::Verdict {
            if (m == "activate") return {};
            if (m == "open velmo://record/stop") {
                stopping = outcome;
                return {std::nullopt, true};
            }
            return {"Links are off."};
        });
    const auto ask = [&](const std::string& message) {
        return aside([&] { return InstanceLink::ask(message, dir.path()); });
    };
    const auto link = ask("open velmo://record/start");
    EXPECT_TRUE(link.taken);
    EXPECT_EQ(link.refusal, "Links are off.");
    const auto activate = ask("activate");
    EXPECT_TRUE(activate.taken);
    EXPECT_FALSE(activate.refusal);

    auto stop = std::async(std::launch::async, [&] {
        return InstanceLink::ask("open velmo://record/stop", dir.path(), true);
    });
    pumpUntil([&] { return stopping != nullptr; }, 120);
    ASSERT_TRUE(stopping);
    stopping("Couldn't save the recording.");
    const auto stopped = stop.get();
    EXPECT_TRUE(stopped.taken);
    EXPECT_EQ(stopped.refusal, "Couldn't save the recording.");
    EXPECT_FALSE(stopped.unfinished);
}

// A holder whose main thread is stuck: senders are told it didn't answer, and what they sent
// is never run once the main thread is free again.
TEST(OneInstance, AStuckMainThreadAnswersNobodyAndRunsNothingLate) {
    uiApp();
    TempDir dir;
    int status = -1;
    auto first = SingleInstance::claim({}, status, dir.path());
    ASSERT_TRUE(first);
    Delivered delivered;
    delivered.attach(*first);
    LaunchRequest link;
    link.link = "velmo://record/start";
    SingleInstance::Timing quick;
    quick.answerWait = 300ms;
    // This thread is the holder's main thread, and it is busy claiming.
    EXPECT_FALSE(SingleInstance::claim(link, status, dir.path(), quick));
    EXPECT_EQ(status, 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered.messages.empty());
}

// A holder slow to take a message and slow to run it, each within its own wait: the sender hears
// that it was taken, and the message runs once, not again for a sender that gave up too soon.
TEST(OneInstance, ASlowHolderRunsAMessageOnceAndItsSenderHearsSo) {
    uiApp();
    TempDir dir;
    int status = -1;
    auto first = SingleInstance::claim({}, status, dir.path());
    ASSERT_TRUE(first);
    QObject context;
    std::vector<std::string> runs;
    first->deliverTo(
        &context, [&](const std::string& m, const InstanceLink::Outcome&) -> InstanceLink::Verdict {
            runs.push_back(m);
            std::this_thread::sleep_for(1200ms); // the work the message asks for
            return {};
        });
    LaunchRequest link;
    link.link = "velmo://record/start";
    auto sent = std::async(std::launch::async, [&] {
        int handed = -1;
        const bool became = SingleInstance::claim(link, handed, dir.path()) != nullptr;
        return std::pair(became, handed);
    });
    // The main thread is busy with something else before it gets to the message.
    std::this_thread::sleep_for(1200ms);
    pumpUntil([&] { return sent.wait_for(0s) == std::future_status::ready; }, 120);
    EXPECT_EQ(sent.get(), std::pair(false, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, std::vector<std::string>{"open velmo://record/start"});
}

// A clock that moves `step` on every reading: a message looks as old as the main thread was
// slow, with no real waiting.
class SteppingClock final : public Clock {
public:
    explicit SteppingClock(double step) : step_(fromSeconds(step)) {}
    HostTime now() const override { return now_.fetch_add(step_); }

private:
    HostTime step_;
    mutable std::atomic<HostTime> now_{0};
};

// However long the main thread was busy (10 s on the instance's clock), a message runs once it
// is free while its sender still waits; one whose sender left meanwhile never runs.
TEST(OneInstance, AMessageRunsLateWhileItsSenderWaitsAndNeverOnceItLeft) {
    uiApp();
    const struct {
        double delay; // seconds between arrival and the main thread getting to it
        bool left;    // the sender closed its end before that
    } cases[] = {{0.5, false}, {10, false}, {10, true}};
    for (const auto& c : cases) {
        TempDir dir;
        SteppingClock clock(c.delay);
        int status = -1;
        LaunchRequest own;
        own.link = "velmo://record/stop";
        auto first = SingleInstance::claim(own, status, dir.path(), {}, clock);
        ASSERT_TRUE(first);
        Delivered delivered;
        delivered.attach(*first);
        std::vector<std::string> expected{"open velmo://record/stop"}; // its own, always
        const auto start = InstanceLink::openMessage("velmo://record/start");
        if (c.left) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            InstanceLink::socketPath(dir.path())
                .string()
                .copy(addr.sun_path, sizeof addr.sun_path - 1);
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            const std::string line = start + "\n";
            ASSERT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
            ::close(fd);
            // The link serves one sender at a time: the next one's message is delivered only
            // after the one that left was handled.
            EXPECT_TRUE(aside([&] {
                return InstanceLink::ask(InstanceLink::activateMessage(), dir.path(), true).taken;
            }));
            expected.push_back("activate");
        } else {
            EXPECT_TRUE(aside([&] { return InstanceLink::send(start, dir.path()); })) << c.delay;
            expected.push_back(start);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(delivered.messages, expected) << c.delay;
    }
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
