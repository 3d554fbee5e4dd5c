#pragma once

// A stand-in for the on-device language model: a chosen availability, scripted answers or
// failures, a record of every call, and an optional hold that keeps a call waiting (on its
// worker thread) until the test releases it.

#include "model/velmo_error.h"
#include "platform/recognition/language_model.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmo::test {

class ScriptedLanguageModel final : public LanguageModel {
public:
    struct Call {
        std::string instructions;
        std::string prompt;
        std::vector<Field> fields;
    };

    Availability availability() const override {
        std::lock_guard lock(mutex_);
        ++asked_;
        return state_;
    }
    std::string respond(const std::string& instructions, const std::string& prompt) override {
        auto answer = called({instructions, prompt, {}});
        return answer.empty() ? std::string() : answer.front();
    }
    std::vector<std::string> respond(const std::string& instructions, const std::string& prompt,
                                     const std::vector<Field>& fields) override {
        return called({instructions, prompt, fields});
    }

    // The script; set between calls.
    void setState(Availability state) {
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    void answer(std::vector<std::string> values) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(values);
        failWith_.reset();
    }
    void fail(std::string message) {
        std::lock_guard lock(mutex_);
        failWith_ = std::move(message);
    }
    // Calls from now on wait until release().
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::vector<std::string> called(Call call) {
        std::unique_lock lock(mutex_);
        calls_.push_back(std::move(call));
        changed_.wait(lock, [&] { return !held_; });
        if (failWith_) throw VelmoError(*failWith_);
        return answer_;
    }

    mutable std::mutex mutex_; // guards every field
    std::condition_variable changed_;
    Availability state_ = Availability::available;
    std::vector<std::string> answer_;
    std::optional<std::string> failWith_;
    bool held_ = false;
    std::vector<Call> calls_;
    mutable int asked_ = 0;
};

} // namespace velmo::test
