#pragma once

#include <QDialog>
#include <QPixmap>

#include <functional>
#include <map>

#include "notify/AboutBox.h"

class QLabel;
class QPushButton;

namespace quibnet {

// The about box (dialog 100): the program's icon, "Quibnet version 0.99 build 2351", the author's
// notice, the six buttons of the links and the version check in two columns, and OK. A button
// whose address is empty is disabled. Pressing a button hands it to `pressed` (which does its
// action) and then closes the box as OK does; Escape and the window's close button close it
// without an action. All it shows comes from the AboutBox the engine made.
class CAboutDlg final : public QDialog {
    Q_OBJECT

public:
    using Pressed = std::function<void(const AboutButton&)>;

    CAboutDlg(const AboutBox& box, const QPixmap& icon, Pressed pressed, QWidget* parent = nullptr);

    // The button of an id (ids::kAbout...), null when the box has none.
    QPushButton* button(int id) const;
    QLabel& iconLabel() const { return *icon_; }
    QLabel& versionLabel() const { return *version_; }
    QLabel& noticeLabel() const { return *notice_; }

private:
    AboutBox box_;
    Pressed pressed_;
    QLabel* icon_;
    QLabel* version_;
    QLabel* notice_;
    std::map<int, QPushButton*> buttons_;
};

}  // namespace quibnet
