#include "platform/media/pixel_memory.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace velmo {
namespace {

constexpr std::size_t kFrame = 1920 * 1080 * 4;

TEST(PixelMemory, ALargeBlockLetGoIsReusedForTheSameSizeAndNeverWhileHeld) {
    std::uint8_t* first = nullptr;
    {
        auto a = pixelMemory(kFrame);
        first = a.get();
        std::memset(a.get(), 0xAB, kFrame); // writable to the last byte
        auto b = pixelMemory(kFrame);
        std::uint8_t* second = b.get();
        EXPECT_NE(second, first);
        b.reset();
        auto c = pixelMemory(kFrame);
        EXPECT_EQ(c.get(), second);
    } // c, then a go back
    // Both wait in the stock, whatever earlier tests of this process left there: the blocks idle
    // longest are the ones let go when it is full.
    EXPECT_GE(idlePixelMemory(), 2 * kFrame);
    EXPECT_EQ(pixelMemory(kFrame).get(), first) << "the block let go last is taken first";
    // A larger size never gets a block it does not fit; a little smaller one reuses it.
    auto other = pixelMemory(kFrame + 65536);
    EXPECT_NE(other.get(), first);
    std::memset(other.get(), 1, kFrame + 65536);
    std::uint8_t* larger = other.get();
    other.reset();
    EXPECT_EQ(pixelMemory(kFrame).get(), larger);
    EXPECT_NE(pixelMemory(kFrame / 2).get(), larger) << "too much of the block would go unused";
}

TEST(PixelMemory, TheIdleStockStaysBoundedAndSmallBlocksComeAligned) {
    {
        std::vector<std::shared_ptr<std::uint8_t[]>> many;
        for (int i = 0; i < 20; ++i)
            many.push_back(pixelMemory(kFrame + std::size_t(i) * 4096));
    } // 160 MB let go at once
    EXPECT_LE(idlePixelMemory(), std::size_t(48) << 20);
    for (std::size_t bytes : {std::size_t(1), std::size_t(4096), std::size_t(100000)}) {
        auto small = pixelMemory(bytes);
        ASSERT_TRUE(small);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(small.get()) % 64, 0u) << bytes;
    }
}

TEST(PixelMemory, BlocksNoRequestNeededGoBackToTheSystem) {
    // A burst: six frames at once, then a steady stream that needs one at a time.
    {
        std::vector<std::shared_ptr<std::uint8_t[]>> burst;
        for (int i = 0; i < 6; ++i)
            burst.push_back(pixelMemory(kFrame));
    }
    EXPECT_GE(idlePixelMemory(), 5 * kFrame);
    for (int i = 0; i < 300; ++i) {
        auto frame = pixelMemory(kFrame);
        frame[0] = std::uint8_t(i);
    }
    // The one the stream cycles through stays; the burst's others are gone.
    EXPECT_LE(idlePixelMemory(), 2 * kFrame);
    EXPECT_GE(idlePixelMemory(), kFrame);
}

// A burst followed by a still screen: no picture is needed any more, and the ticks give the
// burst's memory back without waiting for pictures to flow again.
TEST(PixelMemory, IdleTicksGiveTheStockBack) {
    {
        std::vector<std::shared_ptr<std::uint8_t[]>> burst;
        for (int i = 0; i < 6; ++i)
            burst.push_back(pixelMemory(kFrame));
    }
    EXPECT_GE(idlePixelMemory(), 5 * kFrame);
    for (int i = 0; i < 300; ++i)
        pixelMemoryTick();
    EXPECT_EQ(idlePixelMemory(), 0u);
}

TEST(PixelMemory, BlocksPassBetweenThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                auto block = pixelMemory(kFrame / 2 + std::size_t(i % 3) * 4096);
                block[0] = std::uint8_t(t);
                block[kFrame / 2 - 1] = std::uint8_t(i);
                EXPECT_EQ(block[0], std::uint8_t(t));
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_LE(idlePixelMemory(), std::size_t(48) << 20);
}

} // namespace
} // namespace velmo
