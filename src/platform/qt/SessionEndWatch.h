#pragma once

#include <QObject>

#include <functional>

class QGuiApplication;

namespace quibnet {

// The end of a desktop session as its session manager tells it. The manager first asks every
// program to save (the commit request) and may still cancel the log-out after that (a program
// that objects, the user's own "Cancel"); only when the session really ends does it tell the
// program to quit. So the commit request runs onCommit and ends nothing, and the quit that
// follows a commit request runs onSessionEnd; a cancelled log-out leaves the program running.
class SessionEndWatch final : public QObject {
    Q_OBJECT

public:
    SessionEndWatch(QGuiApplication& app, std::function<void()> onCommit, std::function<void()> onSessionEnd);

    // What the commit request and the application's aboutToQuit run.
    void commitRequested();
    void quitting();
    // A commit request came (the session may be ending).
    bool committed() const { return committed_; }

private:
    std::function<void()> onCommit_;
    std::function<void()> onSessionEnd_;
    bool committed_ = false;
};

}  // namespace quibnet
