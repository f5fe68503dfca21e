#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Dialer.h"
#include "platform/MainThread.h"
#include "platform/Result.h"

namespace quibnet::config {

// Lists the dial-up layer's entries for the RAS page on a worker thread: the layer may wait on
// the system bus for seconds, which the window's thread must never do. The answer is handed to
// the engine thread (a post), where the page fills its list.
//
// Made once by the front end and kept as long as its window: a listing still running when the
// sheet closes ends on its own and its answer is dropped, so closing never waits for the bus.
// The destructor waits for the workers; the dialer and the main thread outlive this object.
class DialEntryLister {
public:
    using Answer = Result<std::vector<std::string>>;
    using Done = std::function<void(const Answer&)>;
    // Held by whoever wants the answer: dropping it drops the answer that has not come yet.
    using Ticket = std::shared_ptr<void>;

    // A null dialer (no dial-up layer on this system) answers at once, by a post, with an error.
    DialEntryLister(Dialer* dialer, MainThread& mainThread);
    ~DialEntryLister();
    DialEntryLister(const DialEntryLister&) = delete;
    DialEntryLister& operator=(const DialEntryLister&) = delete;

    // Starts one listing; done runs on the engine thread with the answer, unless the ticket has
    // gone by then.
    Ticket list(Done done);
    // Listings whose worker has not ended yet.
    std::size_t running() const;

private:
    struct Worker;
    void reapFinished();

    Dialer* dialer_;
    MainThread& mainThread_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace quibnet::config
