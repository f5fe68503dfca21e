#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace quibnet {

// The add dialog of EZTrack: the page's title and URL ("http://" to start with), the focus in the
// title. "Add URL" closes it only with both: an empty URL sends the focus there, then an empty
// title (or one with ']', which a section name of QUIBTRAK.TXT cannot hold: a box says so) to
// the title. Cancel and Escape close it without adding.
class CAddUrlDlg final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kUrlId = 1128;
    static constexpr int kTitleId = 1129;
    static constexpr int kTitleLabelId = 1162;
    static constexpr int kUrlLabelId = 1163;
    static constexpr int kAddId = 1;
    static constexpr int kCancelId = 2;
    static constexpr const char* kFirstUrl = "http://";

    explicit CAddUrlDlg(int language, QWidget* parent = nullptr);

    // What was typed once accepted: the title without its blanks around, the URL as it stands.
    std::string title() const;
    std::string url() const;

    QLineEdit& titleEdit() { return *title_; }
    QLineEdit& urlEdit() { return *url_; }
    QPushButton& addButton() { return *add_; }
    QPushButton& cancelButton() { return *cancel_; }

private:
    void onAdd();

    int language_;
    QLineEdit* title_;
    QLineEdit* url_;
    QPushButton* add_;
    QPushButton* cancel_;
};

}  // namespace quibnet
