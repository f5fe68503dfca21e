#include "config/DialEntryLister.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>

namespace quibnet::config {
namespace {
constexpr const char* kNoDialUpLayer = "no dial-up layer on this system";
}  // namespace

struct DialEntryLister::Worker {
    std::atomic<bool> finished{false};
    std::jthread thread;
};

DialEntryLister::DialEntryLister(Dialer* dialer, MainThread& mainThread) : dialer_(dialer), mainThread_(mainThread) {}

DialEntryLister::~DialEntryLister() {
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    workers.clear();  // joins: the dialer's calls are bounded by its own timeouts
}

DialEntryLister::Ticket DialEntryLister::list(Done done) {
    auto ticket = std::make_shared<int>(0);
    std::weak_ptr<int> wanted = ticket;
    // Runs on the engine thread: the answer reaches the page only while it still waits for it.
    auto deliver = [wanted, done = std::move(done)](const Answer& answer) {
        if (wanted.lock()) {
            done(answer);
        }
    };
    if (dialer_ == nullptr) {
        (void)mainThread_.post([deliver] { deliver(Answer(Error{kNoDialUpLayer, ENOENT})); });
        return ticket;
    }
    reapFinished();
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    raw->thread = std::jthread([this, raw, deliver](std::stop_token) {
        Answer answer = dialer_->entries();
        // A post, not a send: the window's thread never waits for this one, nor this one for it.
        (void)mainThread_.post([deliver, answer = std::move(answer)] { deliver(answer); });
        raw->finished = true;
    });
    std::lock_guard lock(mutex_);
    workers_.push_back(std::move(worker));
    return ticket;
}

std::size_t DialEntryLister::running() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(workers_.begin(), workers_.end(), [](const auto& w) { return !w->finished.load(); }));
}

void DialEntryLister::reapFinished() {
    std::vector<std::unique_ptr<Worker>> done;
    {
        std::lock_guard lock(mutex_);
        auto keep = std::partition(workers_.begin(), workers_.end(), [](const auto& w) { return !w->finished.load(); });
        std::move(keep, workers_.end(), std::back_inserter(done));
        workers_.erase(keep, workers_.end());
    }
    done.clear();  // their threads have ended or are about to: the join is immediate
}

}  // namespace quibnet::config
