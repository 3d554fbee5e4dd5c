#include "app/cli_run.h"
#include "model/project.h"
#include "support/export_take.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

class ExportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
        const auto take = test::makeExportTake(library / "Demo take");
        Project project(take.folder, take.recording, take.edit);
        project.title = "Demo: part 1/2";
        project.save();
        fs::create_directories(home / "Videos");
        fs::create_directories(dir / "out");
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all);
    }
    std::vector<std::string> env() const {
        return {"VELMO_LIBRARY=" + library.string(),
                "VELMO_CONFIG_DIR=" + (dir / "config").string(),
                "XDG_DATA_HOME=" + (dir / "data").string(),
                "XDG_CONFIG_HOME=" + (home / ".config").string(),
                "HOME=" + home.string(),
                "QT_QPA_PLATFORM=offscreen",
                "TMPDIR=" + (dir / "out").string(),
                "XDG_RUNTIME_DIR=" + (dir / "runtime").string()};
    }
    test::CliResult run(const std::vector<std::string>& args) {
        return test::runCli(args, env(), dir.path());
    }
    test::TempDir dir;
    fs::path library = dir / "lib";
    fs::path home = dir / "home";
};

TEST_F(ExportCommand, NamesTheMovieAfterTheTakeAndNeverReplacesAFile) {
    const auto first = run({"export", "latest", "--preset", "small"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, (home / "Videos" / "Demo. part 1-2.mp4").string() + "\n");
    EXPECT_EQ(first.err, ""); // standard error is no terminal: no progress line
    const auto second = run({"export", "latest", "--preset", "small"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, (home / "Videos" / "Demo. part 1-2 2.mp4").string() + "\n");
    EXPECT_EQ(test::namesIn(home / "Videos"),
              (std::vector<std::string>{"Demo. part 1-2 2.mp4", "Demo. part 1-2.mp4"}));
}

TEST_F(ExportCommand, UnknownLooksAndPresetsFailBeforeAnythingIsWritten) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"export", "latest", "--preset", "4K"},
         1,
         "velmo: There's no export preset called “4K”.\n"},
        {{"export", "latest", "--look", "Nope"},
         1,
         "velmo: No look called “Nope”. Try `velmo looks`.\n"},
        {{"export", "--look"}, 2, "velmo: --look needs a value.\n"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(fs::is_empty(home / "Videos"));
}

TEST_F(ExportCommand, AFullDiskGivesAClearErrorAndLeavesNoPartialFile) {
    // The child may write only 64 KiB per file, as on a disk that fills up.
    const fs::path target = dir / "out" / "full.mp4";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& e : env()) {
            const auto eq = e.find('=');
            ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        if (!std::freopen((dir / "err.txt").c_str(), "w", stderr)) ::_exit(127);
        if (!std::freopen((dir / "stdout.txt").c_str(), "w", stdout)) ::_exit(127);
        const rlimit limit{64 << 10, 64 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
        ::execl(VELMO_BINARY, VELMO_BINARY, "--cli", "export", "latest", "--preset", "web", "--out",
                target.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(dir / "err.txt");
    const std::string err{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(err.rfind("velmo: ", 0), 0u) << err;
    EXPECT_NE(err.find("“full.mp4”"), std::string::npos)
        << err; // names the movie, not a temporary file
    EXPECT_TRUE(fs::is_empty(dir / "out")) << test::namesIn(dir / "out").front();
}

TEST_F(ExportCommand, RenderSelfTestRendersAPortraitDemonstrationAndCleansUp) {
    const fs::path input = dir / "in.mov";
    test::MovieSpec spec;
    spec.video = VideoSettings{VideoCodec::h264, 320, 200, 30, 0, 30, true, ColorTags::bt709, 2};
    spec.frames = 60;
    test::writePatternMovie(input, spec);
    const fs::path output = dir / "demo.mp4";
    std::fflush(nullptr);
    auto run = [&](const fs::path& in) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const auto& e : env()) {
                const auto eq = e.find('=');
                ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            if (!std::freopen((dir / "stdout.txt").c_str(), "w", stdout)) ::_exit(127);
            ::execl(VELMO_BINARY, VELMO_BINARY, "--render-test", in.c_str(), output.c_str(), "9:16",
                    nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::ifstream text(dir / "stdout.txt");
        return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                         std::string{std::istreambuf_iterator<char>(text), {}}};
    };
    const auto [status, out] = run(input);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(std::regex_match(out, std::regex("zooms: 5\\.5-6\\.8@2\\.0\nrendered 2\\.0s of "
                                                 "video in [0-9]+\\.[0-9]s → .*demo\\.mp4\n")))
        << out;
    const fs::path probe = dir / "probe.txt";
    ASSERT_EQ(std::system(("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                           "-of csv=p=0 '" +
                           output.string() + "' > '" + probe.string() + "'")
                              .c_str()),
              0);
    std::ifstream size(probe);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(size), {}), "1080,1920\n");
    for (const auto& name : test::namesIn(dir / "out"))
        EXPECT_NE(name.rfind("velmo-render-test-", 0), 0u) << name;

    test::MovieSpec sound;
    sound.withVideo = false;
    test::writePatternMovie(dir / "tone.mov", sound);
    const auto [failed, message] = run(dir / "tone.mov");
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(message, "render-test failed: no video\n");
}

} // namespace
} // namespace velmo
