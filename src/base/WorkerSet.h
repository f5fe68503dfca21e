#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace quibnet {

// The worker threads of one kind of job (a notification, a page check, a launch), owned by the
// object that starts them.
// Nothing waits for a worker while it runs; the destructor tells every worker to stop and joins
// them, so none outlives what it uses. Used on the engine thread only.
class WorkerSet {
public:
    WorkerSet() = default;
    ~WorkerSet() { stopAll(); }
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;

    // Runs work(stop_token) on a thread of its own. Threads that have ended are joined first.
    template <class Work>
    void start(Work work) {
        reap();
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread([done, work = std::move(work)](std::stop_token stop) mutable {
            work(std::move(stop));
            done->store(true);
        });
        workers_.push_back(Worker{std::move(thread), std::move(done)});
    }
    // Workers started and not yet ended.
    std::size_t running() const;
    // Asks every worker to stop and waits for them all.
    void stopAll();

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reap();

    std::vector<Worker> workers_;
};

}  // namespace quibnet
