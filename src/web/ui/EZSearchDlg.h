#pragma once

#include <QDialog>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/UrlOpener.h"
#include "web/EzSearch.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quibnet {

// EZSearch: one phrase sent to one search engine of QUIBSRCH.TXT, or to all of them at once, by
// opening each engine's result page in the desktop's browser (each on a launch worker of its
// own). The list is loaded when the window opens and on "Reload the configuration"; "Set up the
// engines" opens the file in the desktop's editor for it. Enter searches and the window stays;
// Escape and Close close it. Nothing goes to the event list.
class CEZSearchDlg final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kBannerId = 1151;
    static constexpr int kPhraseLabelId = 1148;
    static constexpr int kPhraseId = 1149;
    static constexpr int kEnginesLabelId = 1150;
    static constexpr int kEnginesId = 1147;
    static constexpr int kSetUpId = 1022;
    static constexpr int kReloadId = 1157;
    static constexpr int kSearchId = 1146;
    static constexpr int kCloseId = 1005;

    CEZSearchDlg(std::filesystem::path engineFile, int language, UrlOpener& opener, QWidget* parent = nullptr);
    ~CEZSearchDlg() override;  // waits for the launch workers still running

    // Loading the engines (button 1157): the file's sections, then the all-engines entry, the
    // first selected; the texts in the window's language.
    void LoadEngines();
    // Searching (button 1146, Enter): the selected engine's page, or every engine's.
    void Search();
    // Button 1022: QUIBSRCH.TXT in the desktop's application for it.
    void SetUpEngines();

    QLineEdit& phrase() { return *phrase_; }
    QComboBox& engines() { return *engines_; }
    QPushButton* button(int id) const;

private:
    std::filesystem::path file_;
    int language_;
    UrlOpener& opener_;
    std::vector<std::string> entries_;  // the list as shown: the engines, then the all-engines entry
    QLabel* phraseLabel_;
    QLineEdit* phrase_;
    QLabel* enginesLabel_;
    QComboBox* engines_;
    QPushButton* setUp_;
    QPushButton* reload_;
    QPushButton* search_;
    QPushButton* close_;
    SearchLauncher launcher_;  // last: its workers end first
};

}  // namespace quibnet
