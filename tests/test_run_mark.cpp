// Every test program marks its run before main, so whatever it starts carries the mark and the
// suite's end can tell whether any of it is left.

#include "support/test_run.h"

namespace {
[[maybe_unused]] const bool marked = (velmo::test::markTestRun(), true);
} // namespace
