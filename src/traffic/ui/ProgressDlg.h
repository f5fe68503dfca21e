#pragma once

#include <QDialog>

#include <cstddef>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quibnet {

// The small progress dialog of the statistics' slow steps (loading the day list, an export): a
// centred pop-up without caption, on top, with the step's text, a bar that turns from red to green
// and the Cancel button ("Annuler / Cancel" in both languages). It is modal to the window that
// opened it, so that window cannot start a second step meanwhile; every other window stays usable.
//
// Cancel (the button or Escape) only sets the flag and says so through cancelRequested(): the
// dialog stays until the step that uses it sees the flag, stops and closes it.
class CProgressDlg final : public QDialog {
    Q_OBJECT

public:
    explicit CProgressDlg(QWidget* owner);

    // A new step: its text, `total` parts, none done; the dialog is shown on top.
    void StartProgress(const QString& text, std::size_t total);
    // One part more.
    void StepProgress();
    // The worker's count of parts done, with the bar's colours of that position.
    void setProgress(std::size_t done);

    bool cancelled() const { return cancelled_; }
    QLabel* text() const { return text_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }
    std::size_t position() const { return position_; }

signals:
    void cancelRequested();

protected:
    // Escape and the window manager's close are the Cancel button.
    void reject() override;

private:
    void cancel();
    void showPosition();

    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::size_t total_ = 0;
    std::size_t position_ = 0;
    bool cancelled_ = false;
};

}  // namespace quibnet
