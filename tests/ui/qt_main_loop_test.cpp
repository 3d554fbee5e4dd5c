// Work that ends after the loop it reports to has gone.

#include "platform/process/task.h"
#include "ui/shell/qt_main_loop.h"
#include "ui_test_support.h"

#include <atomic>
#include <chrono>
#include <coroutine>
#include <filesystem>
#include <gtest/gtest.h>
#include <latch>
#include <unistd.h>

namespace velmo::test {
namespace {

TEST(QtMainLoopTest, APosterKeptPastTheLoopDropsItsTasks) {
    uiApp();
    auto loop = std::make_unique<ui::QtMainLoop>();
    const MainLoop::Poster post = loop->poster();
    int ran = 0;
    post([&] { ++ran; });
    ASSERT_TRUE(pumpUntil([&] { return ran == 1; }));
    loop.reset();
    post([&] { ++ran; });
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}

// A worker still running when the window application's loop goes (quitting while an editor job
// runs) used to post into the gone loop and abort the program.
TEST(QtMainLoopTest, AWorkerEndingAfterTheLoopIsGoneTouchesNothingOfIt) {
    uiApp();
    auto loop = std::make_unique<ui::QtMainLoop>();
    std::latch release(1);
    std::atomic<pid_t> worker{0};
    OnWorker work(*loop, [&] {
        worker = ::gettid();
        release.wait();
        return 7;
    });
    work.await_suspend(std::noop_coroutine());
    ASSERT_TRUE(pumpUntil([&] { return worker != 0; }));
    loop.reset();
    release.count_down();
    // The awaiter must outlive its thread: wait until the thread has ended.
    const auto task = std::filesystem::path("/proc/self/task") / std::to_string(worker.load());
    ASSERT_TRUE(pumpUntil([&] { return !std::filesystem::exists(task); }, 120));
    EXPECT_EQ(work.await_resume(), 7);
}

// Qt's timers count whole milliseconds: a 1/60 s timer firing every 16 ms samples the pointer
// 62.5 times a second. Firings never come before their place on the interval's grid, so 120 of
// them take two seconds at least, however busy the machine.
TEST(QtMainLoopTest, ARepeatingTimerKeepsToAFractionalInterval) {
    uiApp();
    ui::QtMainLoop loop;
    int fired = 0;
    std::chrono::steady_clock::time_point last;
    const auto from = std::chrono::steady_clock::now();
    auto timer = loop.repeating(1.0 / 60, 0.002, [&] {
        if (++fired == 120) last = std::chrono::steady_clock::now();
    });
    ASSERT_TRUE(pumpUntil([&] { return fired >= 120; }, 120));
    timer.reset();
    EXPECT_GE(std::chrono::duration<double>(last - from).count(), 2.0 - 0.001);
}

} // namespace
} // namespace velmo::test
