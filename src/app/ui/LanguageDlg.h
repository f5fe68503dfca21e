#pragma once

#include <QDialog>

#include <optional>

class QComboBox;
class QPushButton;

namespace quibnet {

// The first-run language chooser: a drop-down list with "Français" and "English" (the language
// index is the position), the first item selected, and a default button "Go !!!". The engine
// writes the choice into the settings.
class CLanguageDlg final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kListId = 1153;
    static constexpr int kGoButtonId = 1;  // the dialog's default (OK) button

    explicit CLanguageDlg(QWidget* parent = nullptr);

    // Runs the dialog modally: the chosen position on "Go !!!", nullopt when it was closed any
    // other way (the caller then keeps its default language).
    std::optional<int> run();
    // The position chosen when the dialog was accepted.
    std::optional<int> result() const { return result_; }

    QComboBox& list() { return *list_; }
    QPushButton& goButton() { return *go_; }

private:
    QComboBox* list_;
    QPushButton* go_;
    std::optional<int> result_;
};

}  // namespace quibnet
