#include "model/velmo_error.h"
#include "platform/desktop/instance_link.h"
#include "support/temp_dir.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// A handler that takes every message and does nothing.
InstanceLink::Verdict nobody(const std::string&, const InstanceLink::Outcome&,
                             const InstanceLink::Waits&) {
    return {};
}

// Collects what a server's handler receives (on the server's thread).
struct Inbox {
    std::mutex mutex;
    std::vector<std::string> messages; // guarded by mutex
    InstanceLink::Handler handler() {
        return
            [this](const std::string& m, const InstanceLink::Outcome&, const InstanceLink::Waits&) {
                std::lock_guard lock(mutex);
                messages.push_back(m);
                return InstanceLink::Verdict{};
            };
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return messages;
    }
};

// Connects, writes the bytes as they are and returns the whole answer; with `leave`, closes at
// once without reading it.
std::string talk(const fs::path& folder, const std::string& bytes, bool leave = false) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = InstanceLink::socketPath(folder).string();
    std::copy(path.begin(), path.end(), addr.sun_path);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()) && !leave) {
        char buffer[16];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return answer;
}

TEST(InstanceLink, OneInstanceListensAndTakesMessages) {
    test::TempDir dir;
    const auto folder = dir / "runtime" / "velmo";
    Inbox inbox;
    auto server = InstanceLink::listen(inbox.handler(), folder);
    ASSERT_TRUE(server);
    // The lock holder is the one instance: a second one is told so.
    EXPECT_FALSE(InstanceLink::listen(nobody, folder));

    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(InstanceLink::socketPath(folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_TRUE(InstanceLink::send(InstanceLink::openMessage("velmo://record/start"), folder));
    EXPECT_TRUE(InstanceLink::send(InstanceLink::activateMessage(), folder));
    EXPECT_EQ(inbox.taken(), (std::vector<std::string>{"open velmo://record/start", "activate"}));
    EXPECT_EQ(InstanceLink::linkOf(inbox.taken()[0]), "velmo://record/start");
    EXPECT_EQ(InstanceLink::linkOf("activate"), std::nullopt);

    // Once it ends nobody listens, and the next instance can take over.
    server.reset();
    EXPECT_FALSE(InstanceLink::send("activate", folder));
    EXPECT_TRUE(InstanceLink::listen(nobody, folder));
}

// The instance lock is a file only this user can open, so nobody else can hold it and keep every
// velmo from starting; anything else found under its name is never used.
TEST(InstanceLink, TheLockIsAFileOnlyThisUserCanOpen) {
    enum class Found { nothing, openToOthers, link, folder };
    for (Found found : {Found::nothing, Found::openToOthers, Found::link, Found::folder}) {
        SCOPED_TRACE(int(found));
        test::TempDir dir;
        const auto folder = dir / "velmo";
        const auto lock = folder / "instance.lock";
        const auto elsewhere = dir / "elsewhere";
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        { std::ofstream(elsewhere) << "kept"; }
        ::chmod(elsewhere.c_str(), 0644);
        if (found == Found::openToOthers) {
            std::ofstream(lock).put('x');
            ::chmod(lock.c_str(), 0644);
        }
        if (found == Found::link) fs::create_symlink(elsewhere, lock);
        if (found == Found::folder) fs::create_directory(lock);

        if (found == Found::link || found == Found::folder) {
            EXPECT_THROW(InstanceLink::listen(nobody, folder), VelmoError);
            EXPECT_EQ(fs::is_symlink(lock), found == Found::link) << "left as it was";
            struct stat st {};
            ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0644u);
            continue;
        }
        auto server = InstanceLink::listen(nobody, folder);
        ASSERT_TRUE(server);
        struct stat st {};
        ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(InstanceLink::held(folder));
    }
}

TEST(InstanceLink, RefusesOtherUsersAndBadMessages) {
    test::TempDir dir;
    Inbox inbox;
    {
        InstanceLink::Options stranger;
        stranger.peer = ::geteuid() + 1; // we are then the other user
        stranger.timeout = std::chrono::milliseconds(300);
        auto server = InstanceLink::listen(inbox.handler(), dir.path(), stranger);
        ASSERT_TRUE(server);
        EXPECT_FALSE(InstanceLink::send("activate", dir.path()));
    }
    InstanceLink::Options quick;
    quick.timeout = std::chrono::milliseconds(300);
    auto server = InstanceLink::listen(inbox.handler(), dir.path(), quick);
    ASSERT_TRUE(server);
    if (::geteuid() == 0) {
        // A real other user, let through the file permissions: the server itself refuses it.
        fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(InstanceLink::socketPath(dir.path()), fs::perms::all);
        const std::string path = InstanceLink::socketPath(dir.path()).string();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::copy(path.begin(), path.end(), addr.sun_path);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only system calls here: other threads may hold locks of the allocator.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
            if (::send(fd, "activate\n", 9, MSG_NOSIGNAL) != 9) ::_exit(0); // already closed
            char answer[4];
            ::_exit(::recv(fd, answer, sizeof answer, 0) <= 0 ? 0 : 5); // no answer
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (const std::string& bad :
         {std::string("\n"), std::string("open a\nactivate\n"), std::string("open \x1b[2J\n"),
          std::string(InstanceLink::kMaxMessage + 1, 'x') + "\n", std::string("activate")})
        EXPECT_EQ(talk(dir.path(), bad), "") << bad.size();
    EXPECT_FALSE(InstanceLink::send("open \x1b[2J", dir.path()));
    EXPECT_EQ(talk(dir.path(), std::string(InstanceLink::kMaxMessage, 'x') + "\n"), "ok\n");
    EXPECT_EQ(inbox.taken().size(), 1u);
}

TEST(InstanceLink, ASilentClientDoesNotBlockTheNext) {
    test::TempDir dir;
    Inbox inbox;
    InstanceLink::Options quick;
    quick.timeout = std::chrono::milliseconds(200);
    auto server = InstanceLink::listen(inbox.handler(), dir.path(), quick);
    ASSERT_TRUE(server);

    // A client that sends half a message and waits is cut off after the time limit ...
    std::thread silent([&] { EXPECT_EQ(talk(dir.path(), "act"), ""); });
    // ... and the next is served meanwhile or after it.
    EXPECT_TRUE(InstanceLink::send("activate", dir.path()));
    silent.join();
    EXPECT_EQ(inbox.taken(), std::vector<std::string>{"activate"});
}

// A message whose outcome comes later: the sender that waits for it hears it, told from any
// thread, before or after the handler returned; one that doesn't wait is let go at once; and one
// still waiting when the server ends hears that the outcome never came.
TEST(InstanceLink, AnOutcomeThatComesLaterReachesTheSenderWaitingForIt) {
    test::TempDir dir;
    std::mutex mutex;
    std::vector<InstanceLink::Outcome> kept; // guarded by mutex
    auto server = InstanceLink::listen(
        [&](const std::string& m, const InstanceLink::Outcome& outcome,
            const InstanceLink::Waits&) -> InstanceLink::Verdict {
            if (m == "activate") return {};
            // Told before the verdict, with a line break that must not end the answer early.
            if (m == "open at once") outcome("Couldn't create “screen.mov”.\nThe disk is full.");
            std::lock_guard lock(mutex);
            kept.push_back(outcome);
            return {std::nullopt, true};
        },
        dir.path());
    ASSERT_TRUE(server);
    const auto keptCount = [&] {
        std::lock_guard lock(mutex);
        return kept.size();
    };
    const auto waitForKept = [&](std::size_t n) {
        while (keptCount() < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    const auto tell = [&](std::size_t i, const std::optional<std::string>& failure) {
        std::lock_guard lock(mutex);
        kept[i](failure);
    };

    const auto atOnce = InstanceLink::ask("open at once", dir.path(), true);
    EXPECT_TRUE(atOnce.taken);
    EXPECT_EQ(atOnce.refusal, "Couldn't create “screen.mov”. The disk is full.");
    EXPECT_FALSE(atOnce.unfinished);

    // On the wire: "wait", then the outcome. Another sender is served meanwhile.
    std::string wire;
    std::thread raw([&] { wire = talk(dir.path(), "open later\n"); });
    waitForKept(2);
    EXPECT_TRUE(InstanceLink::send("activate", dir.path()));
    tell(1, std::nullopt);
    raw.join();
    EXPECT_EQ(wire, "wait\nok\n");

    std::optional<InstanceLink::Answer> failed;
    std::thread failing([&] { failed = InstanceLink::ask("open later", dir.path(), true); });
    waitForKept(3);
    std::thread([&] { tell(2, "The camera couldn't start."); }).join();
    failing.join();
    EXPECT_TRUE(failed->taken);
    EXPECT_EQ(failed->refusal, "The camera couldn't start.");

    // A sender that doesn't wait for the outcome hears it was taken.
    const auto handed = InstanceLink::ask("open later", dir.path());
    EXPECT_TRUE(handed.taken);
    EXPECT_FALSE(handed.refusal || handed.unfinished);

    std::optional<InstanceLink::Answer> never;
    std::thread waiting([&] { never = InstanceLink::ask("open later", dir.path(), true); });
    waitForKept(5);
    server.reset();
    waiting.join();
    EXPECT_TRUE(never->taken);
    EXPECT_TRUE(never->unfinished);
    EXPECT_FALSE(never->refusal);
    tell(4, std::nullopt); // too late: nobody hears it, nothing breaks
}

// What a busy server's handler shares with the test: what it saw, and when it may go on.
struct Busy {
    std::mutex mutex;
    std::condition_variable changed;
    bool free = false;             // guarded by mutex
    std::vector<std::string> seen; // guarded by mutex
    void release() {
        std::lock_guard lock(mutex);
        free = true;
        changed.notify_all();
    }
};

// A handler may take longer than a plain answer's wait: a sender of an outcome still hears it,
// and the handler sees whether its sender waits or has left.
TEST(InstanceLink, ASenderOfAnOutcomeWaitsForABusyServer) {
    test::TempDir dir;
    Busy b;
    auto server = InstanceLink::listen(
        [&](const std::string& m, const InstanceLink::Outcome&,
            const InstanceLink::Waits& waits) -> InstanceLink::Verdict {
            std::unique_lock lock(b.mutex);
            if (m == "open left") {
                // Bounded only so that a fault ends the test.
                const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (waits() && std::chrono::steady_clock::now() < end)
                    b.changed.wait_for(lock, std::chrono::milliseconds(10));
                b.seen.push_back(waits() ? "left, still waiting" : "left");
                return {};
            }
            b.seen.push_back(waits() ? "waiting" : "gone");
            b.changed.wait(lock, [&] { return b.free; });
            return {};
        },
        dir.path());
    ASSERT_TRUE(server);

    EXPECT_EQ(talk(dir.path(), "open left\n", true), "");
    std::thread busy([&] {
        // Busy past a plain answer's wait.
        std::this_thread::sleep_for(InstanceLink::kAnswerTimeout + std::chrono::milliseconds(500));
        b.release();
    });
    const auto answer = InstanceLink::ask("activate", dir.path(), true);
    busy.join();
    EXPECT_TRUE(answer.taken);
    EXPECT_FALSE(answer.refusal || answer.unfinished);
    std::lock_guard lock(b.mutex);
    EXPECT_EQ(b.seen, (std::vector<std::string>{"left", "waiting"}));
}

// A burst of senders at a busy server, more than a small backlog holds: each waits its turn and
// every message is taken once.
TEST(InstanceLink, ABurstOfSendersAtABusyServerIsServedWhole) {
    test::TempDir dir;
    Busy b;
    auto server = InstanceLink::listen(
        [&](const std::string& m, const InstanceLink::Outcome&,
            const InstanceLink::Waits&) -> InstanceLink::Verdict {
            std::unique_lock lock(b.mutex);
            b.seen.push_back(m);
            b.changed.notify_all();
            b.changed.wait(lock, [&] { return b.free; });
            return {};
        },
        dir.path());
    ASSERT_TRUE(server);
    constexpr int kSenders = 24;
    std::atomic<int> sending = 0;
    std::vector<std::optional<InstanceLink::Answer>> answers(kSenders);
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.emplace_back([&, i] {
            ++sending;
            answers[std::size_t(i)] =
                InstanceLink::ask("open velmo://record/pause", dir.path(), true);
        });
    {
        std::unique_lock lock(b.mutex);
        b.changed.wait(lock, [&] { return !b.seen.empty(); });
    }
    // The server stays busy until every sender has been sending a moment.
    while (sending < kSenders)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    b.release();
    for (auto& sender : senders)
        sender.join();
    for (const auto& answer : answers)
        EXPECT_TRUE(answer && answer->taken);
    std::lock_guard lock(b.mutex);
    EXPECT_EQ(b.seen.size(), std::size_t(kSenders));
}

// The names of one local display share one folder; other hosts and odd names stay apart, and
// inside the runtime folder.
TEST(InstanceLink, OneLocalDisplayHasOneFolder) {
    const fs::path runtime = "/run/user/1000";
    const auto local = InstanceLink::folderFor(runtime, ":1");
    EXPECT_EQ(local, runtime / "velmo-1");
    for (const char* same : {":1.0", "unix:1", "unix/:1", "unix/:1.2", "unix/box:1"})
        EXPECT_EQ(InstanceLink::folderFor(runtime, same), local) << same;
    EXPECT_EQ(InstanceLink::folderFor(runtime, "tcp/localhost:1"),
              InstanceLink::folderFor(runtime, "localhost:1"));
    for (const char* other : {":2", "localhost:1", "box:1", ""})
        EXPECT_NE(InstanceLink::folderFor(runtime, other), local) << other;
    for (const char* odd : {"../..:1", "a/../../b:1", "/:1", "x:../1"}) {
        const auto folder = InstanceLink::folderFor(runtime, odd);
        EXPECT_EQ(folder.parent_path(), runtime) << odd;
        EXPECT_NE(folder.filename(), "..") << odd;
    }
}

} // namespace
} // namespace velmo
