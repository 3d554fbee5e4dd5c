#include "support/xvfb_server.h"

#include "support/test_run.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace velmo::test {

namespace {

std::string readLog(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

std::unique_ptr<XvfbServer> XvfbServer::start(const Options& options, std::string& skipReason) {
    auto program = findProgram("Xvfb");
    if (!program) {
        skipReason = "Xvfb is not installed (scripts/deps.sh --test installs it)";
        return nullptr;
    }
    std::unique_ptr<XvfbServer> server(new XvfbServer);
    // Xvfb picks a free display number and writes it to the pipe once it accepts connections.
    auto log = server->dir_ / "xvfb.log";
    std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) +
                         "x" + std::to_string(options.depth);
    auto number = startAndAwaitLine(server->process_,
                                    {program->string(), "-displayfd", "{fd}", "-screen", "0",
                                     screen, "-nolisten", "tcp", "-noreset", "+extension", "RANDR",
                                     options.composite ? "+extension" : "-extension", "COMPOSITE"},
                                    {{}, log, {}}, std::chrono::seconds(20));
    if (!number) throw std::runtime_error("Xvfb did not start: " + readLog(log));
    server->display_ = ":" + *number;
    return server;
}

XvfbServer::~XvfbServer() {
    // Nothing started on this display outlives it: the number goes to the next server.
    if (!display_.empty()) endProcessesWith({"DISPLAY=" + display_});
    if (process_) process_->stop();
}

} // namespace velmo::test
