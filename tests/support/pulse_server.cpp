#include "support/pulse_server.h"

#include "support/test_run.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace velmo::test {

namespace {

std::string readLog(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

std::unique_ptr<PulseServer> PulseServer::start(std::string& skipReason, int sineFrequency) {
    auto program = findProgram("pulseaudio");
    if (!program) {
        skipReason = "pulseaudio is not installed (scripts/deps.sh --test installs it)";
        return nullptr;
    }
    std::unique_ptr<PulseServer> server(new PulseServer);
    const auto& dir = server->dir_.path();
    std::filesystem::create_directories(dir / "runtime");
    std::filesystem::create_directories(dir / "state");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    auto socket = dir / "runtime" / "native";
    auto script = dir / "daemon.pa";
    std::ofstream(script) << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                          << socket.string() << "\n"
                          << "load-module module-null-sink sink_name=" << kSink << "\n"
                          << "load-module module-sine-source source_name=" << kSource
                          << " frequency=" << sineFrequency << "\n"
                          << "set-default-sink " << kSink << "\n"
                          << "set-default-source " << kSource
                          << "\n"
                          // An idle null sink runs ahead by its largest latency (two seconds)
                          // and holds a new stream back that long; suspended, it starts afresh
                          // at the stream's latency, as a desktop's sound server does.
                          << "load-module module-suspend-on-idle timeout=0\n";
    server->server_ = "unix:" + socket.string();
    auto log = dir / "pulseaudio.log";
    // A desktop's sound server runs at real-time priority where the system allows it; so does ours,
    // so a busy machine delays our recorder, not the server whose clock it is measured against.
    std::vector<std::string> argv{program->string(),
                                  "--daemonize=no",
                                  "-n",
                                  "--exit-idle-time=-1",
                                  "--use-pid-file=no",
                                  "--disable-shm=yes",
                                  "--realtime=yes",
                                  "--high-priority=yes",
                                  "--log-target=stderr",
                                  "-F",
                                  script.string()};
    // A root user (CI containers) may run a per-user daemon when its folders are its own.
    if (::geteuid() == 0) argv.insert(argv.begin() + 1, "--system=no");
    server->process_ = std::make_unique<ChildProcess>(
        argv,
        ChildProcess::Options{
            {"HOME=" + dir.string(), "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
             "XDG_CONFIG_HOME=" + (dir / "config").string(),
             "PULSE_RUNTIME_PATH=" + (dir / "runtime").string(),
             "PULSE_STATE_PATH=" + (dir / "state").string(), "DBUS_SESSION_BUS_ADDRESS=disabled:"},
            log,
            {}});
    auto pactl = findProgram("pactl");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (!server->process_->running())
            throw std::runtime_error("pulseaudio ended at start: " + readLog(log));
        if (std::filesystem::exists(socket)) {
            if (!pactl) return server;
            auto info =
                runCapturing({pactl->string(), "info"}, server->env(), std::chrono::seconds(5));
            if (info.status == 0) return server;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("pulseaudio did not answer: " + readLog(log));
}

std::vector<std::string> PulseServer::env() const {
    auto runtime = (dir_.path() / "runtime").string();
    return {"PULSE_SERVER=" + server_, "PULSE_RUNTIME_PATH=" + runtime,
            "PULSE_COOKIE=" + (dir_.path() / "cookie").string()};
}

void PulseServer::stop() {
    if (process_) process_->stop();
    endProcessesWith({"XDG_RUNTIME_DIR=" + (dir_.path() / "runtime").string()});
}

PulseServer::~PulseServer() {
    stop();
}

} // namespace velmo::test
