#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/MainThread.h"

namespace quibnet {

// The worker of one tool window. Its job reports to the window through `report`, which runs the
// given function on the engine thread unless the job has been stopped meanwhile: a job that was
// superseded (a new start) or whose window went (the destructor) never reaches the window again,
// even with a report already on its way. report returns false from then on, so the job ends.
//
// A superseded job is told to stop and left to end on its own (it may sit in a resolver call
// that nothing interrupts); the destructor stops and joins every job, so none outlives the
// window's services. Start, stop and the destructor run on the engine thread.
class ToolWorker {
public:
    using Report = std::function<bool(std::function<void()>)>;
    using Job = std::function<void(std::stop_token, const Report&)>;

    explicit ToolWorker(MainThread& mainThread) : mainThread_(mainThread) {}
    ~ToolWorker() {
        for (Run& run : runs_) {
            run.thread.request_stop();
        }
        runs_.clear();  // joins each
    }
    ToolWorker(const ToolWorker&) = delete;
    ToolWorker& operator=(const ToolWorker&) = delete;

    // Stops the running job (its later reports are dropped) and starts job on a thread of its own.
    void start(Job job) {
        stop();
        forgetEnded();
        auto done = std::make_shared<std::atomic<bool>>(false);
        MainThread& mainThread = mainThread_;
        runs_.push_back(Run{std::jthread([&mainThread, job = std::move(job), done](std::stop_token stop) {
                                const Report report = [&mainThread, stop](std::function<void()> fn) {
                                    // Looked at on the engine thread, where stops are requested:
                                    // once stopped, nothing more runs.
                                    const bool sent = mainThread.send(
                                        [&] {
                                            if (!stop.stop_requested()) {
                                                fn();
                                            }
                                        },
                                        stop);
                                    return sent && !stop.stop_requested();
                                };
                                job(stop, report);
                                done->store(true);
                            }),
                            done});
    }
    // The running job's reports are dropped from now on and it is told to end.
    void stop() {
        if (!runs_.empty()) {
            runs_.back().thread.request_stop();
        }
    }
    // A job started and not yet ended (stopped or not).
    bool running() const { return !runs_.empty() && !runs_.back().done->load(); }
    // Jobs whose threads have not ended yet, superseded ones included.
    std::size_t threads() const {
        std::size_t count = 0;
        for (const Run& run : runs_) {
            count += run.done->load() ? 0 : 1;
        }
        return count;
    }

private:
    struct Run {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void forgetEnded() {
        std::erase_if(runs_, [](const Run& run) { return run.done->load(); });  // ended: joins at once
    }

    MainThread& mainThread_;
    std::vector<Run> runs_;
};

}  // namespace quibnet
