// The suite's own end: no process that the tests of this run started is left. ctest runs it after
// every test (the cleanup of a fixture they all require); it names what it finds, ends it and
// fails.

#include "support/test_run.h"

#include <chrono>
#include <cstdio>

int main() {
    using namespace velmo::test;
    const std::string mark = testRunEntry();
    // What a test ended as it finished may still be on its way out.
    auto left = stillRunning(processesWith({mark}), std::chrono::seconds(30));
    if (left.empty()) {
        std::printf("No process that the tests started is left (%s).\n", mark.c_str());
        return 0;
    }
    std::printf("The tests left %zu processes running (%s); they are ended now:\n", left.size(),
                mark.c_str());
    for (const auto& p : left)
        std::printf("  %s\n", p.name.c_str());
    endProcessesWith({mark});
    return 1;
}
