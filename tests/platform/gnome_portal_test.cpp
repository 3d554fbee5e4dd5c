// GNOME's own screen-cast portal (xdg-desktop-portal-gnome on gnome-shell), on a private headless
// GNOME desktop: what it offers, its share dialog, and a kept choice restored without asking.

#include "platform/wayland/portal_screen_cast.h"
#include "support/gnome_session.h"
#include "support/scoped_env.h"

#include <chrono>
#include <gtest/gtest.h>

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

} // namespace
} // namespace velmo::test
