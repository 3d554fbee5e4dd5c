/*
 * Starts private X and PulseAudio servers and queries them with xdpyinfo and pactl, run as child
 * processes under each server's own environment entries.
 */
#include "support/child_process.h"
#include "support/pulse_server.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

TEST(TestServers, XvfbAcceptsClientsOnItsOwnDisplay) {
    std::string skip;
    auto x = XvfbServer::start({640, 480, 24}, skip);
    if (!x) GTEST_SKIP() << skip;
    // The first server is still running, so both displays must coexist; a failure now fails the
    // test instead of skipping it.
    auto other = XvfbServer::start({320, 200, 24}, skip);
    ASSERT_TRUE(other);
    EXPECT_NE(x->display(), other->display());
    if (!findProgram("xdpyinfo")) GTEST_SKIP() << "xdpyinfo is not installed";
    auto info = runCapturing({"xdpyinfo"}, {x->envEntry()});
    EXPECT_EQ(info.status, 0) << info.output;
    // The other server is 320x200, so this size shows which one answered.
    EXPECT_NE(info.output.find("640x480 pixels"), std::string::npos) << info.output;
}

TEST(TestServers, PulseOffersNullSinkAndSineSource) {
    std::string skip;
    auto pulse = PulseServer::start(skip);
    if (!pulse) GTEST_SKIP() << skip;
    if (!findProgram("pactl")) GTEST_SKIP() << "pactl is not installed";
    auto sources = runCapturing({"pactl", "list", "short", "sources"}, pulse->env());
    EXPECT_EQ(sources.status, 0) << sources.output;
    EXPECT_NE(sources.output.find(PulseServer::kSource), std::string::npos);
    // PulseAudio lists a sink's monitor as a source, which proves the sink exists too.
    EXPECT_NE(sources.output.find(std::string(PulseServer::kSink) + ".monitor"), std::string::npos);
    pulse->stop();
    EXPECT_NE(runCapturing({"pactl", "info"}, pulse->env()).status, 0);
}

} // namespace
} // namespace velmo::test
