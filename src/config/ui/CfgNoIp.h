#pragma once

#include "config/ui/CfgPage.h"

namespace quibnet {

// The No-IP page: the No-IP account. Its table is all it needs.
class CCfgNoIp final : public CCfgPage {
public:
    explicit CCfgNoIp(const config::ConfigSheetSetup& setup, QWidget* parent = nullptr)
        : CCfgPage(config::PageId::NoIp, setup, parent) {}
};

}  // namespace quibnet
