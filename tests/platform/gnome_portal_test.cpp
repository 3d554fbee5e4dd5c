// GNOME's own screen-cast portal (xdg-desktop-portal-gnome on gnome-shell), on a private headless
// GNOME desktop: what it offers, its share dialog, and a kept choice restored without asking.

#include "platform/capture/screen_stream.h"
#include "platform/process/clock.h"
#include "platform/wayland/pipewire_frames.h"
#include "platform/wayland/portal_screen_cast.h"
#include "support/gnome_session.h"
#include "support/scoped_env.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace velmo::test {
namespace {

using wayland::PortalScreenCast;

class GnomePortal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip;
        gnome_ = GnomeSession::start(skip, {});
        if (!gnome_) GTEST_SKIP() << skip;
        env_ = std::make_unique<ScopedEnv>(gnome_->env());
    }

    std::unique_ptr<GnomeSession> gnome_;
    std::unique_ptr<ScopedEnv> env_;
};

TEST_F(GnomePortal, SharesTheMonitorChosenInItsDialogAndRestoresTheChoiceWithoutAsking) {
    auto offer = PortalScreenCast::offer();
    EXPECT_TRUE(offer.available && offer.monitors && offer.cursorData && offer.restorable);
    EXPECT_TRUE(offer.windows) << "gnome-shell lists its windows for the portal";

    std::string token;
    {
        auto answer = gnome_->answerShareDialog(GnomeSession::Answer::share);
        PortalScreenCast portal;
        auto started = portal.start(PortalScreenCast::Source::monitor, {});
        ASSERT_EQ(answer->wait(std::chrono::seconds(30)), 0) << gnome_->logs();
        EXPECT_GT(started.node, 0u);
        EXPECT_EQ(started.width, 1280);
        EXPECT_EQ(started.height, 720);
        EXPECT_TRUE(started.cursorData);
        token = started.restoreToken;
        ASSERT_FALSE(token.empty());
    }
    // Asked again with the token, the portal shows no dialog (one would be cancelled here, and
    // the start declined).
    auto guard = gnome_->answerShareDialog(GnomeSession::Answer::cancel);
    PortalScreenCast portal;
    auto again = portal.start(PortalScreenCast::Source::monitor, token);
    EXPECT_GT(again.node, 0u);
    EXPECT_TRUE(guard->running()) << gnome_->logs();
}

// GNOME sends a picture only when the screen changes; a stream paused and resumed gets the
// screen as it is now (a take then opens with a picture made after our windows left).
TEST_F(GnomePortal, ARefreshedStreamSendsTheStillScreenAgain) {
    auto answer = gnome_->answerShareDialog(GnomeSession::Answer::share);
    PortalScreenCast portal;
    auto started = portal.start(PortalScreenCast::Source::monitor, {});
    ASSERT_EQ(answer->wait(std::chrono::seconds(30)), 0) << gnome_->logs();
    std::atomic<HostTime> last{0};
    std::atomic<int> count{0};
    wayland::PipeWireFrames frames(
        [&](const wayland::RawPicture& p) {
            last = p.time;
            ++count;
        },
        [](const wayland::StreamPointer&) {}, [](const std::string&) {});
    frames.start(portal.openPipeWireRemote(), started.node);
    // Still: no picture for half a second.
    auto still = [&] {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
             std::chrono::steady_clock::now() < until;) {
            int before = count;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (count > 0 && count == before) return true;
        }
        return false;
    };
    ASSERT_TRUE(still());
    auto asked = Clock::monotonic().now();
    frames.refresh();
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         last < asked && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(last, asked) << "no picture came after the refresh";
    frames.stop();
}

// The dialog opens over the window that asked (ours run on XWayland), not behind it.
TEST_F(GnomePortal, OpensItsShareDialogOverTheWindowThatAsked) {
    auto asking = gnome_->launch({"xmessage", "-name", "asking", "Record"}, "asking.log");
    std::string window;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         window.empty() && std::chrono::steady_clock::now() < until;) {
        auto found = runCapturing({"xdotool", "search", "--classname", "^asking$"}, gnome_->env());
        window = found.output.substr(0, found.output.find('\n'));
    }
    ASSERT_FALSE(window.empty()) << gnome_->logs();
    const auto id = std::stoull(window);

    PortalScreenCast::Started started;
    std::string failure;
    std::thread asker([&] {
        try {
            PortalScreenCast portal;
            started = portal.start(PortalScreenCast::Source::monitor, {}, x11WindowHandle(id));
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    std::string parent;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         parent.empty() && std::chrono::steady_clock::now() < until;)
        parent = gnome_->shareDialogParent();
    auto answer = gnome_->answerShareDialog(GnomeSession::Answer::share);
    EXPECT_EQ(answer->wait(std::chrono::minutes(2)), 0) << gnome_->logs();
    asker.join();
    ASSERT_FALSE(parent.empty()) << "the dialog was not tied to the asking window\n"
                                 << gnome_->logs();
    EXPECT_EQ(std::stoull(parent, nullptr, 16), id);
    EXPECT_EQ(failure, "");
    EXPECT_GT(started.node, 0u);
}

} // namespace
} // namespace velmo::test
