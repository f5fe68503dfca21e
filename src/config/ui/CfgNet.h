#pragma once

#include "config/ui/CfgPage.h"

namespace quibnet {

// The Net page: the line's excluded addresses and bandwidths. Its table is all it needs.
class CCfgNet final : public CCfgPage {
public:
    explicit CCfgNet(const config::ConfigSheetSetup& setup, QWidget* parent = nullptr)
        : CCfgPage(config::PageId::Net, setup, parent) {}
};

}  // namespace quibnet
