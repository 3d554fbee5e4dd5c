// The real velmo reads settings.json again before it acts on a link: links turned off in the file
// by hand while it runs are refused at once, and a start that fails at once is an error for
// `velmo --cli record start`.

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "recording_app.h"
#include "support/record_command.h"
#include "test_paths.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

class LinkSettingsApp : public RecordingAppTest {
protected:
    void SetUp() override { startSession(); }

    RunResult recordStart() { return recordCommand("start", session->env()); }
};

TEST_F(LinkSettingsApp, LinksFollowTheFileAndAStartThatFailsSaysSo) {
    if (!session) return;
    x11::Connection x(session->display());
    const std::uint32_t display = x11::Desktop(x).monitors().front().id;
    // The last request names an area no screen has.
    const std::string lastCapture = R"("velmo.lastCapture":{"source":{"area":{"_0":)" +
                                    std::to_string(display) +
                                    R"(,"_1":[[5000000,0],[400,300]]}},"mic":false,)"
                                    R"("systemAudio":false,"camera":false,"countdown":false})";
    writeSettings(R"({"velmo.allowLinks":true,)" + lastCapture + "}");
    ASSERT_TRUE(launchVelmo());

    auto r = recordStart();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output, "velmo: That area is not valid. Choose the area again.\n");

    // The user turns links off in the file, as a text editor writes it in place.
    writeSettings(R"({"velmo.allowLinks":false,)" + lastCapture + "}");
    r = recordStart();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("doesn't let links control recording"), std::string::npos) << r.output;
    EXPECT_TRUE(takeFolders(session->library()).empty());
    EXPECT_TRUE(velmo->running());
    quit();
}

} // namespace
} // namespace velmo::test
