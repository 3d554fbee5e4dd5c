#include "support/record_command.h"

#include "test_paths.h"

namespace velmo::test {

RunResult recordCommand(const std::string& verb, const std::vector<std::string>& env) {
    RunResult r;
    // Bounded only so that an app that never answers ends the test.
    for (int attempt = 0; attempt < 30; ++attempt) {
        // Past the command's own waits for an app it starts to take the request and tell how
        // it went.
        r = runCapturing({VELMO_BINARY, "--cli", "record", verb}, env, std::chrono::minutes(4));
        if (r.status == 0 || r.output.find("didn't answer") == std::string::npos) break;
    }
    return r;
}

} // namespace velmo::test
