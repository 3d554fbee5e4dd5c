#pragma once

// The playhead's stem of a real velmo's timeline, once it has settled after keys or clicks.

#include "ui_test_support.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace velmo::test {

// The stem once it stands still somewhere other than `previous` (or at all): at the same place in
// two looks 400 ms apart, so a key still on its way does not leave it half way. `capture` takes a
// picture of the window.
template <class Capture>
std::optional<Stem> settledStem(Capture&& capture, const std::optional<Stem>& previous) {
    std::optional<Stem> now = findStem(capture()), before;
    waitFor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        before = std::exchange(now, findStem(capture()));
        return now && before && now->x == before->x && (!previous || now->x != previous->x);
    });
    return now;
}

} // namespace velmo::test
