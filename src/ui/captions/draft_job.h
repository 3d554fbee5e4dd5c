#pragma once

// One draft of a drafting sheet: the language model's work runs on Qt's shared pool and its
// result comes back on the main thread, unless the draft was cancelled (or the sheet that owns
// the job went) first. Failures arrive as the user's sentence.
//
// Threads: main thread; the work runs on a worker.

#include "model/string_table.h"
#include "model/velmo_error.h"
#include "ui/kit/off_main_thread.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velmo::ui {

template <class T> struct Drafted {
    std::optional<T> value;
    std::string error; // set when value is not
};

class DraftJob {
public:
    DraftJob() = default;
    DraftJob(const DraftJob&) = delete;
    DraftJob& operator=(const DraftJob&) = delete;

    template <class T> void start(std::function<T()> work, std::function<void(Drafted<T>)> done) {
        token_ = std::make_shared<bool>(true);
        runOffMainThread(
            token_,
            [work = std::move(work)] {
                Drafted<T> out;
                try {
                    out.value = work();
                } catch (const VelmoError& e) {
                    out.error = e.what();
                } catch (const std::exception&) {
                    out.error = localized("The draft couldn't be made.");
                }
                return out;
            },
            [this, done = std::move(done)](Drafted<T> result) {
                token_.reset();
                done(std::move(result));
            });
    }

    // Drops the running draft's result; the model's work itself ends on its own.
    void cancel() { token_.reset(); }
    bool running() const { return token_ != nullptr; }

private:
    std::shared_ptr<bool> token_;
};

} // namespace velmo::ui
