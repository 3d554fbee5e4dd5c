/*
 * Queues 300 numbered tasks and checks their order after an explicit drain and after the
 * destructor; the first 200 also watch for overlap.
 */
#include "platform/process/serial_queue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <vector>

namespace velmo {
namespace {

TEST(SerialQueue, RunsTasksOneAtATimeInOrder) {
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    {
        SerialQueue q("velmo.test");
        for (int i = 0; i < 200; ++i)
            q.async([&, i] {
                // A nonzero old count means another task is still inside.
                if (running.fetch_add(1) != 0) overlapped = true;
                order.push_back(i);
                running.fetch_sub(1);
            });
        // Without this wait, the unlocked read of order would race with the tasks.
        q.drain();
        EXPECT_EQ(order.size(), 200u);
        for (int i = 200; i < 300; ++i)
            q.async([&, i] { order.push_back(i); });
    } // the destructor drains the queue
    ASSERT_EQ(order.size(), 300u);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(order[std::size_t(i)], i);
    EXPECT_FALSE(overlapped);
}

} // namespace
} // namespace velmo
