#pragma once

#include "config/ui/CfgPage.h"

namespace quibnet {

// The mail page: the mail server, its security and login, the sender and the recipients. Its table is all it needs.
class CCfgSmtp final : public CCfgPage {
public:
    explicit CCfgSmtp(const config::ConfigSheetSetup& setup, QWidget* parent = nullptr)
        : CCfgPage(config::PageId::Smtp, setup, parent) {}
};

}  // namespace quibnet
