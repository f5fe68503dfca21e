#include "platform/qt/QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

namespace quibnet {

QtMainThread::QtMainThread()
    : context_(std::make_unique<QObject>()), queue_([this] {
          // Runs under the queue's lock: posting an event only signals, it never waits for the
          // GUI thread, and close() holding the same lock means context_ is alive here.
          QMetaObject::invokeMethod(
              context_.get(), [this] { queue_.drain(); }, Qt::QueuedConnection);
      }) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, context_.get(), [this] { close(); });
        QObject::connect(app, &QObject::destroyed, context_.get(), [this] { close(); });
    }
}

QtMainThread::~QtMainThread() {
    // Before context_ goes: afterwards no wake-up is posted to it and no sender waits.
    queue_.close();
}

bool QtMainThread::send(std::function<void()> fn, std::stop_token stop) {
    return queue_.sendOrRun(std::move(fn), std::move(stop), onEngineThread());
}

bool QtMainThread::post(std::function<void()> fn) {
    return queue_.post(std::move(fn));
}

bool QtMainThread::onEngineThread() const {
    return QThread::currentThread() == context_->thread();
}

}  // namespace quibnet
