#pragma once

// Change notices of the editor model: a list of callbacks, each kept registered for as long as
// its Subscription lives. An observer may subscribe or unsubscribe others (or itself) while a
// notice is being delivered; those changes take effect from the next notice.
//
// Threads: one thread (the main thread) subscribes, notifies and releases subscriptions.

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace velmo {

// Keeps one observer registered; releasing it (or destroying it) unsubscribes.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            release();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { release(); }

    void release() {
        if (auto cancel = std::exchange(cancel_, {})) cancel();
    }

private:
    std::function<void()> cancel_;
};

template <class... Args> class ObserverList {
public:
    using Observer = std::function<void(Args...)>;

    [[nodiscard]] Subscription add(Observer observer) {
        int id = state_->next++;
        state_->observers.emplace(id, std::make_shared<Observer>(std::move(observer)));
        return Subscription([weak = std::weak_ptr<State>(state_), id] {
            if (auto state = weak.lock()) state->observers.erase(id);
        });
    }

    void notify(const Args&... args) const {
        if (state_->observers.empty()) return;
        std::vector<std::pair<int, std::shared_ptr<Observer>>> now(state_->observers.begin(),
                                                                   state_->observers.end());
        std::weak_ptr<State> weak = state_;
        for (const auto& [id, observer] : now) {
            auto state = weak.lock();
            // An observer released by an earlier one in this round hears nothing more.
            if (!state || !state->observers.count(id)) continue;
            (*observer)(args...);
        }
    }

    bool empty() const { return state_->observers.empty(); }

private:
    struct State {
        std::map<int, std::shared_ptr<Observer>> observers;
        int next = 1;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace velmo
