#pragma once

// What the window benchmarks share: one offscreen application for the whole program, and the
// 95th percentile of a set of timings.

#include "ui/kit/theme.h"

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace velmo {

// The program's application on the offscreen platform, made on first use with `name` as its
// program name; `themed` applies the light appearance as the app would.
inline QApplication& offscreenApp(const char* name, bool themed = true) {
    static QApplication* app = [&] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(name), nullptr};
        auto* made = new QApplication(argc, argv);
        if (themed) ui::Theme::apply(*made, ui::Appearance::light);
        return made;
    }();
    return *app;
}

inline double p95(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(0.95 * static_cast<double>(v.size() - 1))];
}

} // namespace velmo
