/*
 * Turns stop signals into Qt events. Blocked signals stay pending until the signalfd is read; its
 * readiness fires the notifier, and readSignals passes each number to the handler. create() blocks
 * nothing itself, so blockStopSignals has to come first.
 */
#include "platform/qt/StopSignalWatch.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace quibnet {
namespace {

constexpr std::array kStopSignals = {SIGTERM, SIGINT, SIGHUP};

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signo : kStopSignals) {
        sigaddset(&set, signo);
    }
    return set;
}

}  // namespace

Result<void> StopSignalWatch::blockStopSignals() {
    const sigset_t set = stopSignalSet();
    // The error number is the return value here, not errno.
    if (const int r = pthread_sigmask(SIG_BLOCK, &set, nullptr); r != 0) {
        return errnoError("pthread_sigmask", r);
    }
    return {};
}

Result<std::unique_ptr<StopSignalWatch>> StopSignalWatch::create(std::function<void(int)> onStop) {
    const sigset_t set = stopSignalSet();
    // Non-blocking, so the loop in readSignals ends when nothing is pending instead of stalling
    // the event loop.
    const int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        return errnoError("signalfd", errno);
    }
    return std::make_unique<StopSignalWatch>(Key{}, fd, std::move(onStop));
}

StopSignalWatch::StopSignalWatch(Key /*key*/, int fd, std::function<void(int)> onStop)
    : fd_(fd), onStop_(std::move(onStop)), notifier_(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)) {
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSignals(); });
}

StopSignalWatch::~StopSignalWatch() {
    // The notifier goes first, so it never watches a closed descriptor.
    notifier_.reset();
    ::close(fd_);
}

void StopSignalWatch::readSignals() {
    signalfd_siginfo info{};
    // Equal signals pending together arrive as one.
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (onStop_) {
            onStop_(static_cast<int>(info.ssi_signo));
        }
    }
}

}  // namespace quibnet
