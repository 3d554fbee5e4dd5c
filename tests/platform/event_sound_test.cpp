// The desktop's event sounds through the sound server, and a clear no when none can play.

#include "platform/sound/event_sound.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

TEST(EventSoundTest, PlaysOnTheSoundServerAndSaysNoWhenItCannot) {
    {
        // No sound server: no sound, and the caller hears so at once.
        ScopedEnv gone({"PULSE_SERVER=unix:/nonexistent/velmo-sound-server"});
        EXPECT_FALSE(playEventSound("complete", "Test"));
    }
    std::string skip;
    auto pulse = PulseServer::start(skip);
    if (!pulse) GTEST_SKIP() << skip;
    ScopedEnv env(pulse->env());
    // A server that came up after a failure is found.
    EXPECT_TRUE(playEventSound("complete", "Test"));
    EXPECT_TRUE(playEventSound("bell", "Test")); // the kept context plays again
    EXPECT_FALSE(playEventSound("velmo-no-such-sound", "Test"));
    EXPECT_TRUE(playEventSound("complete", "Test"));
}

} // namespace
} // namespace velmo::test
