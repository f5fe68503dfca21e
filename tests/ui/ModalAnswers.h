#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

// Answering the modal boxes that the code under test runs, from inside their own event loops.
namespace quibnet::test {

// Runs f on the modal widget (message box, chooser) that the code under test is about to run,
// from inside its own event loop: retried every 10 ms until one is up, for at most 2 s.
inline void onNextModal(std::function<void(QWidget*)> f, int triesLeft = 200) {
    QTimer::singleShot(10, qApp, [f = std::move(f), triesLeft]() mutable {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            f(modal);
        } else if (triesLeft > 0) {
            onNextModal(std::move(f), triesLeft - 1);
        } else {
            ADD_FAILURE() << "no modal window showed up";
        }
    });
}

// What the next message box offered.
struct BoxSeen {
    bool shown = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Answers the next message box with a button and records what it offered in *seen.
inline void answerNextBox(QMessageBox::StandardButton answer, BoxSeen* seen) {
    onNextModal([answer, seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen->shown = true;
        seen->caption = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        seen->defaultButton = box->standardButton(box->defaultButton());
        box->button(answer)->click();
    });
}

}  // namespace quibnet::test
