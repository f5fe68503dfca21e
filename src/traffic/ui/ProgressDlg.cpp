/*
 * Shows how far a slow step has come and passes on the wish to stop it. StartProgress resets the
 * count and the cancel flag; StepProgress and setProgress then move the position, and showPosition
 * draws value and colours from it. The dialog does no work and never closes itself: its user hides
 * it.
 */
#include "traffic/ui/ProgressDlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "base/StringTable.h"
#include "traffic/StatsTable.h"
#include "traffic/ui/NamedFont.h"

namespace quibnet {
namespace {

constexpr int kFontCellHeight = 11;  // Tahoma 7
constexpr int kWidth = 450;          // 300 dialog units

QString rgb(const Rgb& c) {
    return QStringLiteral("rgb(%1, %2, %3)").arg(c.red).arg(c.green).arg(c.blue);
}

}  // namespace

CProgressDlg::CProgressDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowModality(Qt::WindowModal);
    setFont(namedFont(QLatin1String(kFaceTahoma), kFontCellHeight));
    setFixedWidth(kWidth);
    // A frameless window needs its own edge to be seen against the window below.
    setObjectName(QStringLiteral("progress"));
    setStyleSheet(QStringLiteral("QDialog#progress { border: 1px solid palette(dark); }"));

    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    cancel_ = new QPushButton(QString::fromStdString(quibnet::tr(str::kProgressCancel, kLanguageFrench)), this);
    // Push buttons in a dialog are auto-default, so without this Enter could press Cancel.
    cancel_->setAutoDefault(false);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    connect(cancel_, &QPushButton::clicked, this, &CProgressDlg::cancel);
}

void CProgressDlg::StartProgress(const QString& text, std::size_t total) {
    cancelled_ = false;
    total_ = total;
    // Set directly: setProgress(0) would return early on an unchanged position and leave the bar
    // undrawn.
    position_ = 0;
    text_->setText(text);
    // The bar counts in int, so larger totals are capped. A total of 0 gives the range 0 to 0,
    // which Qt shows as a busy bar.
    bar_->setRange(0, static_cast<int>(std::min<std::size_t>(total, std::numeric_limits<int>::max())));
    showPosition();
    adjustSize();
    // Placed only while hidden, so a second step in the open dialog does not move it.
    if (!isVisible()) {
        // Centred over the window that opened it, or on the screen.
        const QWidget* over = parentWidget();
        const QRect area = over != nullptr                    ? over->frameGeometry()
                           : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                              : QRect();
        move(area.center() - rect().center());
        show();
    }
    raise();
}

void CProgressDlg::StepProgress() {
    setProgress(position_ + 1);
}

void CProgressDlg::setProgress(std::size_t done) {
    if (done == position_) {
        return;
    }
    // Never past the total: 7 done of 5 is held as 5.
    position_ = std::min(done, total_);
    showPosition();
}

void CProgressDlg::showPosition() {
    bar_->setValue(static_cast<int>(std::min<std::size_t>(position_, std::numeric_limits<int>::max())));
    const ProgressColours colours = progressColoursAt(position_, total_);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background-color: %1; border: 1px solid gray; }"
                                       "QProgressBar::chunk { background-color: %2; }")
                            .arg(rgb(colours.background), rgb(colours.bar)));
}

// QDialog::reject is left out on purpose, as it would hide the dialog.
void CProgressDlg::reject() {
    cancel();
}

void CProgressDlg::cancel() {
    // One signal for each step, however often Cancel is pressed.
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    emit cancelRequested();
}

}  // namespace quibnet
