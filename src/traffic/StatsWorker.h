#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>

#include "base/StringTable.h"
#include "platform/MainThread.h"

namespace quibnet {

// Whether the user asked a slow step to stop (the progress dialog's Cancel), looked at between
// files and, in the export, between hours.
using CancelCheck = std::function<bool()>;

// How far a slow step of the statistics is: written by its worker, read by the window that
// shows the progress dialog. The text is the step's (loading, calculating, exporting).
class WorkProgress {
public:
    struct Snapshot {
        StringId text{0};
        std::size_t done = 0;
        std::size_t total = 0;
    };

    // StartProgress: a new step of `total` parts, none done yet.
    void start(StringId text, std::size_t total) {
        done_.store(0);
        total_.store(total);
        text_.store(text);
    }
    // StepProgress: one more part done.
    void step() { done_.fetch_add(1); }
    Snapshot snapshot() const { return Snapshot{text_.load(), done_.load(), total_.load()}; }

private:
    std::atomic<StringId> text_{Snapshot{}.text};
    std::atomic<std::size_t> done_{0};
    std::atomic<std::size_t> total_{0};
};

// A slow step of the statistics (reading the daily files, an export) on a thread of its own, so
// the window that started it, and every other window, stays responsive.
//
// job(cancelled, progress) runs on the worker and returns its result, which finished(result)
// receives on the window's thread (a post of mainThread). cancel() is the progress dialog's
// Cancel: the job stops where it is and what it did so far is still handed over. The destructor
// stops the job too but hands nothing over: a result posted and not yet delivered is dropped, so
// finished never runs after the window went, and it may itself destroy the worker. No wait is
// longer than the job's current file.
template <class R>
class StatsWorker {
public:
    using Job = std::function<R(const CancelCheck& cancelled, WorkProgress& progress)>;

    StatsWorker(MainThread& mainThread, Job job, std::function<void(R)> finished) : state_(std::make_shared<State>()) {
        state_->finished = std::move(finished);
        thread_ = std::jthread([this, &mainThread, job = std::move(job)](std::stop_token stop) {
            // The window going stops the job as its Cancel does.
            const std::stop_callback teardown(stop, [this] { cancel_.request_stop(); });
            const std::stop_token cancel = cancel_.get_token();
            R result = job([&cancel] { return cancel.stop_requested(); }, progress_);
            const std::shared_ptr<State> state = state_;
            mainThread.post([state, result = std::move(result)]() mutable {
                if (state->alive) {
                    state->alive = false;  // handed over once
                    state->done = true;
                    state->finished(std::move(result));
                }
            });
        });
    }
    ~StatsWorker() {
        state_->alive = false;  // on the window's thread, where the result would be delivered
        cancel_.request_stop();
    }
    StatsWorker(const StatsWorker&) = delete;
    StatsWorker& operator=(const StatsWorker&) = delete;

    void cancel() { cancel_.request_stop(); }
    bool cancelled() const { return cancel_.stop_requested(); }
    // Whether the result has been handed over.
    bool done() const { return state_->done; }
    WorkProgress::Snapshot progress() const { return progress_.snapshot(); }

private:
    // What the posted result needs, kept alive by it: the worker may be gone when it runs.
    struct State {
        std::function<void(R)> finished;
        bool alive = true;  // read and written on the window's thread only
        bool done = false;
    };

    std::shared_ptr<State> state_;
    WorkProgress progress_;
    std::stop_source cancel_;
    std::jthread thread_;  // last: joined first, before what it uses goes
};

}  // namespace quibnet
