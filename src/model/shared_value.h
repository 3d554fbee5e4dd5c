#pragma once

#include <memory>
#include <utility>

namespace velmo {

// A value shared immutably between copies: copying costs a reference count, whatever the size,
// and a write through mutate() first gives this copy a private value when others share it.
// Copies may be read on any thread; mutate() is for the copy's owner alone.
template <class T> class Shared {
public:
    Shared() : value_(std::make_shared<T>()) {}
    Shared(T value) : value_(std::make_shared<T>(std::move(value))) {} // NOLINT: implicit

    Shared& operator=(T value) {
        value_ = std::make_shared<T>(std::move(value));
        return *this;
    }

    const T& get() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    operator const T&() const { return *value_; } // NOLINT: reads pass it as the plain value
    std::shared_ptr<const T> pointer() const { return value_; }

    // A private, writable value: copied first when another copy shares it.
    T& mutate() {
        if (value_.use_count() != 1) value_ = std::make_shared<T>(std::as_const(*value_));
        return *value_;
    }

private:
    std::shared_ptr<T> value_; // never null; written only through mutate()
};

} // namespace velmo
