#pragma once

// A two-way link to a value that a control edits: how to read it now and how to write it. The
// owner of the value (a model, the settings) stays the truth; controls re-read it on refresh.

#include <functional>

namespace velmo::ui {

template <class T> struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

} // namespace velmo::ui
