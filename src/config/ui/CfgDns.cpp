#include "config/ui/CfgDns.h"

#include <QGridLayout>
#include <QLabel>

#include "config/ConfigTexts.h"

namespace quibnet {

CCfgDns::CCfgDns(const config::ConfigSheetSetup& setup, QWidget* parent)
    : CCfgPage(config::PageId::Dns, setup, parent) {
    QWidget* list = control(kOfflineList);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid().getItemPosition(grid().indexOf(list), &row, &column, &rowSpan, &columnSpan);
    grid().removeWidget(list);
    grid().addWidget(list, row, 1);
    auto* donators = new QLabel(
        QString::fromUtf8(config::kDonatorsOnly.data(), static_cast<qsizetype>(config::kDonatorsOnly.size())), this);
    registerControl(kDonatorsLabel, donators);
    grid().addWidget(donators, row, 2);
}

}  // namespace quibnet
