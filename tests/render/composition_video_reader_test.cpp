/*
 * Checks that CompositionVideoReader hands out frames in time order while several compositors draw
 * them at different speeds. A fake compositor answers each request on its own queue after a short
 * random delay and stores the frame's index in the picture, so the tests can tell which frame
 * arrived. The reader is drained with next until it returns nothing, and its status then tells
 * completion, failure and cancellation apart.
 */
#include "platform/process/serial_queue.h"
#include "render/composition/composition_video_reader.h"

#include <chrono>
#include <gtest/gtest.h>
#include <random>

namespace velmo {
namespace {

// Draws a frame whose first pixel holds the frame's index, after a random delay, on its own
// queue; fails the frame `failAt`.
class FakeCompositor : public VideoCompositing {
public:
    // Frame indices start at 0, so the default of −1 matches none and no frame fails.
    explicit FakeCompositor(int seed, std::int64_t failAt = -1) : random_(seed), failAt_(failAt) {}
    void startRequest(FrameRequest request,
                      std::function<void(std::optional<ComposedFrame>)> finish) override {
        // Drawn before the work is queued, so the queued block never touches the random generator.
        const int delay = std::uniform_int_distribution<int>(0, 3)(random_);
        // Copies the request and the callback into the block, because both parameters are gone by
        // the time it runs.
        queue_.async([=, this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // Assumes request times in units of 1/48000 s, so 24000 gives index 15.
            const auto index = request.time.value / 1600; // 1/30 s at 48000
            if (index == failAt_) return finish(std::nullopt);
            QImage image(4, 2, QImage::Format_ARGB32_Premultiplied);
            // The index lands in the low colour bits. The colour is opaque, so the premultiplied
            // format stores it unchanged.
            image.fill(QColor::fromRgb(QRgb(index)));
            finish(image);
        });
    }

private:
    SerialQueue queue_{"velmo.compositor"};
    std::mt19937 random_;
    std::int64_t failAt_;
};

// Each compositor gets its own seed, so their delays differ and frames can finish out of order,
// yet every run draws the same delays.
std::vector<std::shared_ptr<VideoCompositing>> compositors(int n, std::int64_t failAt = -1) {
    std::vector<std::shared_ptr<VideoCompositing>> out;
    for (int i = 0; i < n; ++i)
        out.push_back(std::make_shared<FakeCompositor>(i, failAt));
    return out;
}

CompositionVideoReader::Options options(double start, double length) {
    CompositionVideoReader::Options o;
    o.frameDuration = {1, 30};
    o.range = {RationalTime::fromSeconds(start, 600), RationalTime::fromSeconds(length, 600)};
    return o;
}

// One instruction from zero, whose length a test can make shorter than the range it reads.
std::vector<CompositionVideoReader::Instruction> oneInstruction(double length) {
    return {{{RationalTime::zero(), RationalTime::fromSeconds(length, 600)}, {}}};
}

TEST(CompositionVideoReader, DeliversEveryFrameInOrderWhateverTheCompositorCount) {
    // One compositor gives the plain sequential case; four let later frames finish before earlier
    // ones.
    for (int n : {1, 4}) {
        CompositionVideoReader reader(Composition{}, oneInstruction(2), compositors(n),
                                      options(0.5, 1.0));
        EXPECT_EQ(reader.frameCount(), 30);
        // Reading starts at 0.5 s, which is frame 15 at 30 fps; 30 frames later the count stands
        // at 45.
        std::int64_t expected = 15;
        while (auto frame = reader.next()) {
            // The mask drops the alpha bits, leaving only the index.
            EXPECT_EQ(QRgb(frame->image.pixel(0, 0)) & 0xFFFFFF, QRgb(expected));
            // Frame times count from the start of the composition, not of the range: the first is
            // 0.5 s.
            EXPECT_NEAR(frame->time, expected / 30.0, 1e-9);
            ++expected;
        }
        EXPECT_EQ(expected, 45);
        EXPECT_EQ(reader.status(), CompositionVideoReader::Status::completed);
    }
}

TEST(CompositionVideoReader, StopsOnAFailedFrameOrACancelAndNeverHangs) {
    {
        CompositionVideoReader reader(Composition{}, oneInstruction(2), compositors(3, 7),
                                      options(0, 2));
        int got = 0;
        while (reader.next())
            ++got;
        // Frames 0 to 6 arrive before the failed frame 7. Later frames may already be drawn by the
        // other compositors but must not be delivered.
        EXPECT_EQ(got, 7);
        EXPECT_EQ(reader.status(), CompositionVideoReader::Status::failed);
        EXPECT_EQ(reader.error(), "A frame of the finished video couldn't be drawn.");
    }
    {
        CompositionVideoReader reader(Composition{}, oneInstruction(2), compositors(3),
                                      options(0, 2));
        // Takes one frame first, so the cancel comes while reading is under way.
        ASSERT_TRUE(reader.next());
        reader.cancel();
        EXPECT_FALSE(reader.next());
        EXPECT_EQ(reader.status(), CompositionVideoReader::Status::cancelled);
    }
    { // output times that no instruction covers fail instead of waiting
        CompositionVideoReader reader(Composition{}, oneInstruction(1), compositors(2),
                                      options(0, 2));
        int got = 0;
        while (reader.next())
            ++got;
        // The instruction covers 1 s, which is 30 frames; the range asks for 2 s, and the first
        // uncovered frame ends the reading.
        EXPECT_EQ(got, 30);
        EXPECT_EQ(reader.status(), CompositionVideoReader::Status::failed);
    }
}

} // namespace
} // namespace velmo
