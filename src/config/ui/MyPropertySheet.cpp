/*
 * Runs the configuration pages in one modal window, as tabs or as a wizard, chosen once from
 * setup_.wizard. In tab mode the sheet drives the pages: it loads the first, and on a tab change,
 * OK or Apply it asks the page on view to leave before going on. In wizard mode QWizard drives
 * them through the pages' own initializePage and validatePage, and the tab handlers are not
 * connected. Both modes fill pages_ and end in run, which undoes an opacity preview unless the
 * window was accepted.
 */
#include "config/ui/MyPropertySheet.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWizard>

#include "base/SettingsKeys.h"
#include "config/ConfigTexts.h"
#include "config/ui/CfgDns.h"
#include "config/ui/CfgFtp.h"
#include "config/ui/CfgLook.h"
#include "config/ui/CfgMisc.h"
#include "config/ui/CfgNet.h"
#include "config/ui/CfgNoIp.h"
#include "config/ui/CfgRas.h"
#include "config/ui/CfgSmtp.h"
#include "config/ui/CfgSnd.h"

namespace quibnet {
namespace {

using config::PageId;

constexpr int kMinimumWidth = 700;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The page belongs to its Qt parent, so pages_ keeps plain pointers. The builders use the result
// without a null check, so a new PageId needs a case here.
CCfgPage* makePage(PageId id, const config::ConfigSheetSetup& setup, QWidget* parent) {
    switch (id) {
        case PageId::Ras:
            return new CCfgRas(setup, parent);
        case PageId::Net:
            return new CCfgNet(setup, parent);
        case PageId::Ftp:
            return new CCfgFtp(setup, parent);
        case PageId::Smtp:
            return new CCfgSmtp(setup, parent);
        case PageId::Snd:
            return new CCfgSnd(setup, parent);
        case PageId::Dns:
            return new CCfgDns(setup, parent);
        case PageId::NoIp:
            return new CCfgNoIp(setup, parent);
        case PageId::Look:
            return new CCfgLook(setup, parent);
        case PageId::Misc:
            return new CCfgMisc(setup, parent);
    }
    return nullptr;
}

}  // namespace

// The pages keep a reference to the setup, so they are given the member, not the moved-from
// parameter. setup_ is declared before window_ and therefore outlives the window and its pages
// when the sheet is destroyed.
CMyPropertySheet::CMyPropertySheet(config::ConfigSheetSetup setup, QWidget* parent) : setup_(std::move(setup)) {
    if (setup_.wizard) {
        auto wizard = std::make_unique<QWizard>(parent);
        wizard_ = wizard.get();
        window_ = std::move(wizard);
        buildWizard();
    } else {
        window_ = std::make_unique<QDialog>(parent);
        buildTabs();
    }
    window_->setWindowTitle(
        QString::fromUtf8(config::kSheetCaption.data(), static_cast<qsizetype>(config::kSheetCaption.size())));
    window_->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Wide enough for an interface's details line and the longest labels of both languages.
    window_->setMinimumWidth(kMinimumWidth);
}

// Defined here because the header only declares QDialog, and unique_ptr needs the complete type to
// delete it.
CMyPropertySheet::~CMyPropertySheet() = default;

void CMyPropertySheet::buildTabs() {
    auto* layout = new QVBoxLayout(window_.get());
    tabs_ = new QTabWidget(window_.get());
    layout->addWidget(tabs_);
    for (const config::PageTable& table : config::pageTables()) {
        CCfgPage* page = makePage(table.id, setup_, tabs_);
        // Tab indexes are later used directly as indexes into pages_, so config::pageTables() must
        // list the pages in the order of their PageId values: tab 2 has to lead to pages_[2].
        pages_[static_cast<std::size_t>(table.id)] = page;
        tabs_->addTab(page,
                      QString::fromUtf8(table.tabCaption.data(), static_cast<qsizetype>(table.tabCaption.size())));
        QObject::connect(page, &CCfgPage::changedStateChanged, window_.get(), [this] { updateApply(); });
    }
    buttons_ =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, window_.get());
    layout->addWidget(buttons_);
    // The sheet's own words on its buttons, whatever the toolkit's translations hold.
    okButton()->setText(qs(quibnet::tr(str::kOk, setup_.language)));
    cancelButton()->setText(qs(quibnet::tr(str::kCancel, setup_.language)));
    applyButton()->setText(qs(quibnet::tr(str::kApply, setup_.language)));
    okButton()->setDefault(true);
    QObject::connect(okButton(), &QPushButton::clicked, window_.get(), [this] { onOk(); });
    QObject::connect(cancelButton(), &QPushButton::clicked, window_.get(), [this] { window_->reject(); });
    QObject::connect(applyButton(), &QPushButton::clicked, window_.get(), [this] { onApply(); });
    QObject::connect(tabs_, &QTabWidget::currentChanged, window_.get(), [this](int index) { onTabChanged(index); });

    // The first tab became current while the tabs were being added, before currentChanged was
    // connected, so its page has to be loaded by hand.
    current_ = 0;
    pages_[0]->load();
    updateApply();
}

void CMyPropertySheet::buildWizard() {
    for (const config::PageTable& table : config::pageTables()) {
        CCfgPage* page = makePage(table.id, setup_, wizard_);
        pages_[static_cast<std::size_t>(table.id)] = page;
        wizard_->addPage(page);
    }
    wizard_->setWizardStyle(QWizard::ClassicStyle);
    wizard_->setOption(QWizard::NoBackButtonOnStartPage, true);
    wizard_->setButtonText(QWizard::BackButton, qs(quibnet::tr(str::kBack, setup_.language)));
    wizard_->setButtonText(QWizard::NextButton, qs(quibnet::tr(str::kNext, setup_.language)));
    wizard_->setButtonText(QWizard::FinishButton, qs(quibnet::tr(str::kFinish, setup_.language)));
    wizard_->setButtonText(QWizard::CancelButton, qs(quibnet::tr(str::kCancel, setup_.language)));
}

QDialog& CMyPropertySheet::window() const {
    return *window_;
}

QPushButton* CMyPropertySheet::okButton() const {
    return buttons_ != nullptr ? buttons_->button(QDialogButtonBox::Ok) : nullptr;
}

QPushButton* CMyPropertySheet::cancelButton() const {
    return buttons_ != nullptr ? buttons_->button(QDialogButtonBox::Cancel) : nullptr;
}

QPushButton* CMyPropertySheet::applyButton() const {
    return buttons_ != nullptr ? buttons_->button(QDialogButtonBox::Apply) : nullptr;
}

CCfgPage& CMyPropertySheet::page(PageId id) const {
    return *pages_[static_cast<std::size_t>(id)];
}

// The wizard has no current page until it is started, so in that mode call this only while it is
// on view. The cast holds because buildWizard adds nothing but CCfgPage objects.
CCfgPage& CMyPropertySheet::currentPage() const {
    if (wizard_ != nullptr) {
        return *static_cast<CCfgPage*>(wizard_->currentPage());
    }
    return *pages_[static_cast<std::size_t>(current_)];
}

bool CMyPropertySheet::run() {
    const bool accepted = window_->exec() == QDialog::Accepted;
    if (!accepted) {
        restorePreview();
    }
    return accepted;
}

// QTabWidget has already switched when this runs, while current_ still names the page being left.
// Going from tab 0 to tab 3, page 0 is asked to leave. If it refuses, setCurrentIndex(0) calls
// this again and switching_ ends that inner call at once; otherwise current_ becomes 3 and page 3
// is loaded.
void CMyPropertySheet::onTabChanged(int index) {
    if (switching_ || index == current_ || index < 0) {
        return;
    }
    if (!pages_[static_cast<std::size_t>(current_)]->leave()) {
        // Refused: the tab of the page with the field to mend comes back.
        switching_ = true;
        tabs_->setCurrentIndex(current_);
        switching_ = false;
        return;
    }
    current_ = index;
    pages_[static_cast<std::size_t>(current_)]->load();
}

void CMyPropertySheet::onOk() {
    if (!currentPage().leave()) {
        return;
    }
    window_->accept();
}

void CMyPropertySheet::onApply() {
    if (!currentPage().leave()) {
        return;
    }
    if (setup_.messages != nullptr) {
        (void)setup_.messages->reloadConfig();
    }
    for (CCfgPage* page : pages_) {
        page->setChanged(false);
    }
    updateApply();
}

void CMyPropertySheet::updateApply() {
    if (QPushButton* apply = applyButton()) {
        apply->setEnabled(std::any_of(pages_.begin(), pages_.end(), [](const CCfgPage* p) { return p->changed(); }));
    }
}

// The opacity is read from the file now, not remembered from the opening of the sheet, so a value
// the Look page stored before Cancel stays in effect.
void CMyPropertySheet::restorePreview() {
    auto& look = static_cast<CCfgLook&>(page(PageId::Look));
    if (look.previewed() && setup_.previewAlpha) {
        setup_.previewAlpha(keys::readNumber(setup_.settingsIni, keys::kColorsTransparency));
    }
}

}  // namespace quibnet
