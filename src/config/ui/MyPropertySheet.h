#pragma once

#include <array>
#include <memory>

#include "config/ConfigPage.h"
#include "config/ConfigSheetSetup.h"

class QDialog;
class QDialogButtonBox;
class QPushButton;
class QTabWidget;
class QWidget;
class QWizard;

namespace quibnet {

class CCfgPage;

// The configuration sheet: the nine pages in tabs with OK, Cancel and Apply, or, at the very
// first start, the same nine pages as a wizard with Back, Next and Finish. Run modally on the
// window's thread.
//
// Tabs: a page is read from the file each time it is shown and written when it is left; a
// page that holds a field it cannot use is not left (the tab stays, with a message). Apply
// writes the page on view, tells the engine to read the settings again and marks every page
// unchanged; it is enabled while a page is changed. OK writes the page on view and ends the
// sheet: the engine then reads the settings once. Cancel drops what the page on view holds;
// what pages left before wrote stays in the file, and the curve window gets back the opacity
// the file holds if the Look page's slider previewed another.
//
// Wizard: Next and Finish write the page on view (refusing it as above); Finish ends the sheet.
class CMyPropertySheet final {
public:
    explicit CMyPropertySheet(config::ConfigSheetSetup setup, QWidget* parent = nullptr);
    ~CMyPropertySheet();
    CMyPropertySheet(const CMyPropertySheet&) = delete;
    CMyPropertySheet& operator=(const CMyPropertySheet&) = delete;

    // Runs the sheet modally: true when it ended with OK or the wizard's Finish.
    bool run();

    // The window: the tabbed dialog or the wizard.
    QDialog& window() const;
    bool isWizard() const { return wizard_ != nullptr; }
    QTabWidget* tabs() const { return tabs_; }   // null in wizard mode
    QWizard* wizard() const { return wizard_; }  // null in tab mode
    QPushButton* okButton() const;               // tab mode; null in wizard mode
    QPushButton* cancelButton() const;
    QPushButton* applyButton() const;
    CCfgPage& page(config::PageId id) const;
    // The tab on view, or the wizard's page on view.
    CCfgPage& currentPage() const;

private:
    void buildTabs();
    void buildWizard();
    void onTabChanged(int index);
    void onOk();
    void onApply();
    void updateApply();
    void restorePreview();

    config::ConfigSheetSetup setup_;
    std::unique_ptr<QDialog> window_;
    QTabWidget* tabs_ = nullptr;
    QWizard* wizard_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    std::array<CCfgPage*, config::kPageCount> pages_{};
    int current_ = 0;
    bool switching_ = false;
};

}  // namespace quibnet
