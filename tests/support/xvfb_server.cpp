#include "support/xvfb_server.h"

#include <chrono>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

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
    // Xvfb picks a free display number and writes it to this pipe once it accepts connections.
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    auto log = server->dir_ / "xvfb.log";
    std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) +
                         "x" + std::to_string(options.depth);
    try {
        server->process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{program->string(), "-displayfd", std::to_string(fds[1]),
                                     "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                                     "+extension", "RANDR",
                                     options.composite ? "+extension" : "-extension", "COMPOSITE"},
            ChildProcess::Options{{}, log, {fds[1]}});
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    std::string number;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.empty() || number.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buffer[32];
        auto n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.empty() || number.back() != '\n')
        throw std::runtime_error("Xvfb did not start: " + readLog(log));
    number.pop_back();
    server->display_ = ":" + number;
    return server;
}

XvfbServer::~XvfbServer() {
    if (process_) process_->stop();
}

} // namespace velmo::test
