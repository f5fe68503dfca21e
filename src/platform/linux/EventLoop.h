#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "platform/CallQueue.h"
#include "platform/MainThread.h"
#include "platform/Result.h"
#include "platform/TimerHost.h"

struct sd_event;
struct sd_event_source;
struct signalfd_siginfo;

namespace quibnet {

namespace detail {
struct EventUnref {
    void operator()(sd_event* e) const;
};
struct SourceUnref {
    void operator()(sd_event_source* s) const;
};
using EventPtr = std::unique_ptr<sd_event, EventUnref>;
using SourcePtr = std::unique_ptr<sd_event_source, SourceUnref>;
}  // namespace detail

class EventLoop;

// The engine thread of the headless engine, as seen from workers. Calls travel through a queue
// and an eventfd watched by the loop; a send from another thread waits until its call has run,
// and gets false (the call never runs) when the loop ends first or the sender is told to stop.
// A send made on the loop thread runs at once.
class EventLoopMainThread final : public MainThread {
public:
    using MainThread::send;

    explicit EventLoopMainThread(const EventLoop& loop);
    ~EventLoopMainThread() override;
    EventLoopMainThread(const EventLoopMainThread&) = delete;
    EventLoopMainThread& operator=(const EventLoopMainThread&) = delete;

    bool send(std::function<void()> fn, std::stop_token stop) override;
    bool post(std::function<void()> fn) override;
    bool onEngineThread() const override;

    // Calls queued and not yet run (for diagnostics and tests).
    std::size_t pendingCalls() const { return queue_.pending(); }
    // From now on every send and post returns false; blocked senders are released. The loop
    // calls it when it ends; a shutdown that joins workers from inside the loop calls it first.
    void close() { queue_.close(); }
    bool closed() const { return queue_.closed(); }

private:
    friend class EventLoop;
    Result<void> attach(sd_event* event);
    static int onWake(sd_event_source* source, int fd, std::uint32_t events, void* self);

    const EventLoop& loop_;
    int eventFd_ = -1;
    detail::SourcePtr source_;
    CallQueue queue_;
};

// Periodic timers on an sd-event loop: one periodic CLOCK_MONOTONIC timerfd each, watched by
// the loop. The kernel re-arms a periodic timerfd by itself, so a tick costs the wake-up and one
// read, and the period does not drift with the handler's run time. Loop thread only. A timer
// whose descriptor or source cannot be made (out of descriptors or memory) simply does not run.
class EventLoopTimerHost final : public TimerHost {
public:
    explicit EventLoopTimerHost(sd_event* event);
    ~EventLoopTimerHost() override;
    EventLoopTimerHost(const EventLoopTimerHost&) = delete;
    EventLoopTimerHost& operator=(const EventLoopTimerHost&) = delete;

    void setHandler(Handler handler) override;
    void start(int id, std::int64_t periodMs) override;
    void stop(int id) override;
    bool running(int id) const override;

private:
    struct Timer {
        EventLoopTimerHost* host = nullptr;
        int id = 0;
        std::int64_t periodMs = 0;
        bool running = false;
        int fd = -1;
        detail::SourcePtr source;
        ~Timer();
    };
    static int onTimerFd(sd_event_source* source, int fd, std::uint32_t events, void* timer);

    sd_event* event_;
    Handler handler_;
    // Entries stay until the host goes: sd-event holds their address as userdata, and a handler
    // that stops its own timer must not free the source it is being called from.
    std::map<int, std::unique_ptr<Timer>> timers_;
};

// The headless engine's event loop: an sd_event with the engine's MainThread and TimerHost on
// it, and hooks for the signals that end or reload the program. Runs once.
class EventLoop {
    struct Key {};

public:
    static Result<std::unique_ptr<EventLoop>> create();

    EventLoop(Key, detail::EventPtr event);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // For the other sources of the engine (sd-bus attaches here).
    sd_event* event() const { return event_.get(); }
    EventLoopMainThread& mainThread() { return mainThread_; }
    EventLoopTimerHost& timers() { return timers_; }

    // Runs fn on the loop thread when signal signo arrives (SIGTERM, SIGINT, SIGHUP, ...); a second
    // hook for the same signal replaces the first. Blocks the signal in the calling thread, which
    // must be the loop thread: call it before any other thread starts, so they inherit the mask
    // and the signal reaches the loop instead of killing the process.
    Result<void> onSignal(int signo, std::function<void(int signo)> fn);

    // Runs the loop on the calling thread, which becomes the engine thread, until exit(). Returns
    // the exit code, or a negative errno when the loop failed. When it returns, the MainThread is
    // closed: late sends and posts return false.
    int run();
    // Ends run() with code; from any thread (another thread's request travels as a post).
    void exit(int code);
    bool onLoopThread() const { return std::this_thread::get_id() == thread_.load(); }

private:
    struct SignalHook {
        std::function<void(int)> fn;
        detail::SourcePtr source;
        bool blockedHere = false;  // we blocked it (it was not blocked before): unblock at the end
    };
    static int onSignalArrived(sd_event_source* source, const ::signalfd_siginfo* info, void* hook);

    detail::EventPtr event_;
    std::atomic<std::thread::id> thread_;
    std::map<int, std::unique_ptr<SignalHook>> signals_;
    EventLoopTimerHost timers_;
    EventLoopMainThread mainThread_;
};

}  // namespace quibnet
