#include "platform/qt/SessionEndWatch.h"

#include <QGuiApplication>
#include <QSessionManager>

#include <utility>

namespace quibnet {

SessionEndWatch::SessionEndWatch(QGuiApplication& app, std::function<void()> onCommit,
                                 std::function<void()> onSessionEnd)
    : onCommit_(std::move(onCommit)), onSessionEnd_(std::move(onSessionEnd)) {
    connect(&app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { commitRequested(); });
    connect(&app, &QCoreApplication::aboutToQuit, this, [this] { quitting(); });
}

void SessionEndWatch::commitRequested() {
    committed_ = true;
    if (onCommit_) {
        onCommit_();
    }
}

void SessionEndWatch::quitting() {
    // A quit of our own (the engine's close-down, then its quit) comes with no commit request.
    if (committed_ && onSessionEnd_) {
        onSessionEnd_();
    }
}

}  // namespace quibnet
