/*
 * Counts, stops and drops workers, telling the ended ones by the flag each thread sets after its
 * work returns.
 */
#include "base/WorkerSet.h"

#include <algorithm>

namespace quibnet {

std::size_t WorkerSet::running() const {
    return static_cast<std::size_t>(
        std::count_if(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.done->load(); }));
}

void WorkerSet::stopAll() {
    // All are asked before the first join, so they wind down side by side.
    for (Worker& w : workers_) {
        w.thread.request_stop();
    }
    workers_.clear();  // each jthread joins as it goes
}

void WorkerSet::reap() {
    std::erase_if(workers_, [](const Worker& w) { return w.done->load(); });
}

}  // namespace quibnet
