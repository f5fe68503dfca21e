#include "config/ui/CfgMisc.h"

#include <QComboBox>

#include "config/MiscPage.h"

namespace quibnet {

CCfgMisc::CCfgMisc(const config::ConfigSheetSetup& setup, QWidget* parent)
    : CCfgPage(config::PageId::Misc, setup, parent) {
    auto* list = static_cast<QComboBox*>(control(kLanguageList));
    connect(list, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!loading()) {
            onLanguage(index);
        }
    });
}

void CCfgMisc::onLanguage(int index) {
    // Written before the page is saved, and kept when the sheet is cancelled. A file that cannot
    // be written is told by the page's save.
    (void)config::writeLanguageNow(env().settingsIni, index);
    gather();
    values_.language = index < 0 ? kLanguageEnglish : index;
    setTexts();
    markChanged();
}

}  // namespace quibnet
