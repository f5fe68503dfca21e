#include "platform/linux/EventLoop.h"

#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <systemd/sd-event.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

namespace quibnet {

namespace {

// Arms a timerfd to expire every periodMs, the first time periodMs from now. Setting a
// timerfd also clears the expiries it had gathered.
bool armPeriodic(int fd, std::int64_t periodMs) {
    const timespec period{static_cast<time_t>(periodMs / 1000), static_cast<long>((periodMs % 1000) * 1'000'000)};
    const itimerspec spec{period, period};
    return ::timerfd_settime(fd, 0, &spec, nullptr) == 0;
}

}  // namespace

namespace detail {
void EventUnref::operator()(sd_event* e) const {
    sd_event_unref(e);
}
void SourceUnref::operator()(sd_event_source* s) const {
    sd_event_source_disable_unref(s);
}
}  // namespace detail

// ---- EventLoopMainThread ----------------------------------------------------------------------

EventLoopMainThread::EventLoopMainThread(const EventLoop& loop)
    : loop_(loop), queue_([this] {
          const std::uint64_t one = 1;
          if (eventFd_ >= 0 && ::write(eventFd_, &one, sizeof one) < 0) {
              // EAGAIN: the counter is full, so the loop has a wake-up pending anyway.
          }
      }) {}

EventLoopMainThread::~EventLoopMainThread() {
    // Closing first guarantees no wake-up is being written while the descriptor goes.
    queue_.close();
    source_.reset();
    if (eventFd_ >= 0) {
        ::close(eventFd_);
    }
}

Result<void> EventLoopMainThread::attach(sd_event* event) {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        return errnoError("eventfd", errno);
    }
    sd_event_source* source = nullptr;
    const int r = sd_event_add_io(event, &source, fd, EPOLLIN, &EventLoopMainThread::onWake, this);
    if (r < 0) {
        ::close(fd);
        return errnoError("sd_event_add_io", -r);
    }
    source_.reset(source);
    sd_event_source_set_description(source, "main-thread-calls");
    eventFd_ = fd;
    return {};
}

int EventLoopMainThread::onWake(sd_event_source*, int fd, std::uint32_t, void* self) {
    std::uint64_t count = 0;
    if (::read(fd, &count, sizeof count) < 0) {
        // EAGAIN: an earlier drain took the calls this wake-up was for.
    }
    static_cast<EventLoopMainThread*>(self)->queue_.drain();
    return 0;
}

bool EventLoopMainThread::send(std::function<void()> fn, std::stop_token stop) {
    return queue_.sendOrRun(std::move(fn), std::move(stop), onEngineThread());
}

bool EventLoopMainThread::post(std::function<void()> fn) {
    return queue_.post(std::move(fn));
}

bool EventLoopMainThread::onEngineThread() const {
    return loop_.onLoopThread();
}

// ---- EventLoopTimerHost -----------------------------------------------------------------------

EventLoopTimerHost::EventLoopTimerHost(sd_event* event) : event_(event) {}

EventLoopTimerHost::~EventLoopTimerHost() = default;

EventLoopTimerHost::Timer::~Timer() {
    source.reset();  // off the loop before its descriptor goes
    if (fd >= 0) {
        ::close(fd);
    }
}

void EventLoopTimerHost::setHandler(Handler handler) {
    handler_ = std::move(handler);
}

void EventLoopTimerHost::start(int id, std::int64_t periodMs) {
    auto& slot = timers_[id];
    if (!slot) {
        slot = std::make_unique<Timer>();
        slot->host = this;
        slot->id = id;
    }
    Timer& t = *slot;
    t.running = false;
    if (t.fd < 0) {
        const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0) {
            return;
        }
        sd_event_source* source = nullptr;
        if (sd_event_add_io(event_, &source, fd, EPOLLIN, &EventLoopTimerHost::onTimerFd, &t) < 0) {
            ::close(fd);
            return;
        }
        t.fd = fd;
        t.source.reset(source);
    }
    t.periodMs = std::max(periodMs, kMinTimerPeriodMs);
    t.running = armPeriodic(t.fd, t.periodMs);
}

void EventLoopTimerHost::stop(int id) {
    const auto it = timers_.find(id);
    if (it == timers_.end() || !it->second->running) {
        return;
    }
    it->second->running = false;
    // Disarming also forgets an expiry not yet read, so no tick follows a stop.
    const itimerspec off{};
    ::timerfd_settime(it->second->fd, 0, &off, nullptr);
}

bool EventLoopTimerHost::running(int id) const {
    const auto it = timers_.find(id);
    return it != timers_.end() && it->second->running;
}

int EventLoopTimerHost::onTimerFd(sd_event_source*, int fd, std::uint32_t, void* timer) {
    Timer& t = *static_cast<Timer*>(timer);
    std::uint64_t expiries = 0;
    if (::read(fd, &expiries, sizeof expiries) != static_cast<ssize_t>(sizeof expiries) || !t.running) {
        return 0;  // EAGAIN: restarted or stopped since the wake-up was queued
    }
    if (expiries > 1) {
        // Late by more than a period: one tick now, the next a full period from now, as the
        // contract says, rather than on the old beat.
        t.running = armPeriodic(fd, t.periodMs);
    }
    // A copy, so a handler that replaces the handler does not destroy itself while it runs.
    const Handler handler = t.host->handler_;
    if (handler) {
        handler(t.id);
    }
    return 0;
}

// ---- EventLoop --------------------------------------------------------------------------------

Result<std::unique_ptr<EventLoop>> EventLoop::create() {
    sd_event* event = nullptr;
    const int r = sd_event_new(&event);
    if (r < 0) {
        return errnoError("sd_event_new", -r);
    }
    auto loop = std::make_unique<EventLoop>(Key{}, detail::EventPtr(event));
    if (auto attached = loop->mainThread_.attach(event); !attached) {
        return attached.error();
    }
    return loop;
}

EventLoop::EventLoop(Key, detail::EventPtr event)
    : event_(std::move(event)), thread_(std::this_thread::get_id()), timers_(event_.get()), mainThread_(*this) {}

EventLoop::~EventLoop() {
    mainThread_.close();
    sigset_t ours;
    sigemptyset(&ours);
    for (auto& [signo, hook] : signals_) {
        hook->source.reset();
        if (hook->blockedHere) {
            sigaddset(&ours, signo);
        }
    }
    // An instance that arrived after the loop stopped would take its default action (end the
    // process) the moment it is unblocked: the loop is going away, so it is dropped instead.
    const timespec noWait{};
    while (sigtimedwait(&ours, nullptr, &noWait) > 0) {
    }
    pthread_sigmask(SIG_UNBLOCK, &ours, nullptr);
}

Result<void> EventLoop::onSignal(int signo, std::function<void(int)> fn) {
    if (const auto it = signals_.find(signo); it != signals_.end()) {
        it->second->fn = std::move(fn);
        return {};
    }
    sigset_t set;
    sigset_t before;
    sigemptyset(&set);
    sigaddset(&set, signo);
    if (const int r = pthread_sigmask(SIG_BLOCK, &set, &before); r != 0) {
        return errnoError("pthread_sigmask", r);
    }
    auto hook = std::make_unique<SignalHook>();
    hook->fn = std::move(fn);
    hook->blockedHere = sigismember(&before, signo) == 0;
    sd_event_source* source = nullptr;
    if (const int r = sd_event_add_signal(event_.get(), &source, signo, &EventLoop::onSignalArrived, hook.get());
        r < 0) {
        if (hook->blockedHere) {
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        }
        return errnoError("sd_event_add_signal", -r);
    }
    hook->source.reset(source);
    signals_.emplace(signo, std::move(hook));
    return {};
}

int EventLoop::onSignalArrived(sd_event_source*, const ::signalfd_siginfo* info, void* hook) {
    const auto& h = *static_cast<SignalHook*>(hook);
    const std::function<void(int)> fn = h.fn;
    if (fn) {
        fn(static_cast<int>(info->ssi_signo));
    }
    return 0;
}

int EventLoop::run() {
    thread_.store(std::this_thread::get_id());
    const int r = sd_event_loop(event_.get());
    mainThread_.close();
    return r;
}

void EventLoop::exit(int code) {
    if (onLoopThread()) {
        sd_event_exit(event_.get(), code);
        return;
    }
    mainThread_.post([this, code] { sd_event_exit(event_.get(), code); });
}

}  // namespace quibnet
