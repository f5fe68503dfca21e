/*
 * Builds the DynDNS page from its table, then adds one fixed label to the offline list's row,
 * which the base constructor must already have created.
 */
#include "config/ui/CfgDns.h"

#include <QHBoxLayout>
#include <QLabel>

#include "config/ConfigTexts.h"

namespace quibnet {

CCfgDns::CCfgDns(const config::ConfigSheetSetup& setup, QWidget* parent)
    : CCfgPage(config::PageId::Dns, setup, parent) {
    auto* donators = new QLabel(
        QString::fromUtf8(config::kDonatorsOnly.data(), static_cast<qsizetype>(config::kDonatorsOnly.size())), this);
    registerControl(kDonatorsLabel, donators);
    rowOf(kOfflineList)->insertWidget(1, donators);  // beside the list, before the row's stretch
}

}  // namespace quibnet
