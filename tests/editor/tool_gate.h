#pragma once

// A stand-in for a tool run of the editor model (transcription, voice cleanup).

#include "editor/editor_model.h"
#include "model/cancelled.h"
#include "model/velmo_error.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmo::test {

// A stand-in for a tool run: each call blocks until the test lets it finish with a result, a
// failure, or by honouring the cancel flag.
template <class Result> class Gate {
public:
    struct Call {
        EditorServices::Progress progress;
        const Flag* cancelled = nullptr;
    };

    Result operator()(const EditorServices::Progress& progress, const Flag& cancelled) {
        std::unique_lock lock(mutex_);
        const std::size_t index = calls_.size();
        calls_.push_back({progress, &cancelled});
        changed_.notify_all();
        changed_.wait(lock, [&] { return outcomes_.size() > index; });
        const Outcome outcome = outcomes_[index];
        lock.unlock();
        if (outcome.failure) throw VelmoError(*outcome.failure);
        if (outcome.cancel) throw Cancelled();
        return outcome.result;
    }

    void finish(Result result) { decide({std::move(result), {}, false}); }
    void fail(std::string message) { decide({Result{}, std::move(message), false}); }
    void cancel() { decide({Result{}, {}, true}); }
    std::size_t calls() const {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    Call call(std::size_t n) const {
        std::lock_guard lock(mutex_);
        return calls_.at(n - 1);
    }

private:
    struct Outcome {
        Result result;
        std::optional<std::string> failure;
        bool cancel = false;
    };
    void decide(Outcome outcome) {
        std::lock_guard lock(mutex_);
        outcomes_.push_back(std::move(outcome));
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    std::vector<Outcome> outcomes_;
};

} // namespace velmo::test
