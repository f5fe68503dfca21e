#pragma once

#include <QWizardPage>

#include <map>
#include <optional>
#include <string>

#include "config/ConfigPage.h"
#include "config/ConfigSheetSetup.h"

class QGridLayout;
class QHBoxLayout;
class QLabel;

namespace quibnet {

// One page of the configuration sheet, and one step of the first-run wizard: the same object
// serves both (a wizard page is a plain widget in a tab). It builds a control per field of its
// table (config/PageTables.cpp), fills them from the file each time it is shown and writes them
// back when it is left. The rules live in config/ConfigPage.h; this class binds controls to them.
//
// Controls are named by their numbers (objectName), so tests and screenshots find them.
class CCfgPage : public QWizardPage {
    Q_OBJECT

public:
    CCfgPage(config::PageId id, const config::ConfigSheetSetup& setup, QWidget* parent = nullptr);
    ~CCfgPage() override;

    config::PageId pageId() const { return table_.id; }
    const config::PageTable& table() const { return table_; }
    // The page's language, as its last load read it.
    int language() const { return values_.language; }

    // Each time the page is shown: LANGUAGE, then every control from the file, and the page is
    // marked unchanged.
    void load();
    bool loaded() const { return loaded_; }
    // Leaving the page (another tab, OK, Apply, the wizard's Next and Finish): a field that cannot
    // be used keeps the page on view with a message naming it, and nothing is written; otherwise
    // the page is written, and what could not be stored is told. False: the page stays.
    bool leave();

    // Any change made by the user since the last load or Apply.
    bool changed() const { return changed_; }
    void setChanged(bool on);

    // The controls by number: the field's control, its label, a browse button, or a label of the
    // page's own (title, help).
    QWidget* control(int id) const;
    QLabel* labelOf(int control) const;
    // The values as the controls hold them now.
    const config::PageValues& values();
    const config::PageEnv& env() const { return env_; }

    // The number given to the title and help labels.
    static constexpr int kTitleLabel = 1;
    static constexpr int kHelpLabel = 2;
    static constexpr int kRouterLanTitleLabel = 3;
    static constexpr int kEntriesStatusLabel = 4;  // RAS page: under the entry list

Q_SIGNALS:
    // The changed state went on or off.
    void changedStateChanged();

protected:
    // Wizard: the page is entered by Next (load) and left by Next or Finish (leave).
    void initializePage() override;
    bool validatePage() override;

    // What a page adds to the common behaviour: after its controls are filled, before they are
    // read back, when the language changed, and one more row of its own.
    virtual void afterShow() {}
    virtual void retranslate() {}
    // A control changed by the user.
    void markChanged();
    // Shows values_ in the controls (the loading guard on).
    void showValues();
    // Reads the controls into values_.
    void gather();
    void setTexts();
    void fillList(const config::Field& field);
    bool loading() const { return loading_; }

    // A row of the page's own below the fields, and the row of a field's control (to add a
    // widget beside it).
    void addRowWidget(QWidget* widget, Qt::Alignment alignment = {});
    QHBoxLayout* rowOf(int control) const;
    void registerControl(int id, QWidget* widget);

    config::PageValues values_;
    config::PageEnv env_;
    const config::ConfigSheetSetup& setup_;

private:
    void build();
    // next: the field after it, which may stand on the same row.
    void buildField(const config::Field& field, const config::Field* next);
    void browse(const config::Field& field);
    void showProblem(const config::FieldProblem& problem);
    void tell(const std::string& text);

    const config::PageTable& table_;
    QGridLayout* grid_ = nullptr;  // label, then the control's row
    int row_ = 0;
    bool lastRowIsCheck_ = false;
    std::map<int, QWidget*> controls_;
    std::map<int, QLabel*> labels_;
    std::map<int, QHBoxLayout*> rows_;
    QHBoxLayout* lastRow_ = nullptr;
    bool loading_ = false;
    bool loaded_ = false;
    bool changed_ = false;
};

}  // namespace quibnet
