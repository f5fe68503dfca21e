#pragma once

#include "config/ui/CfgPage.h"

namespace quibnet {

// The FTP page: the IP page published by FTP. Its table is all it needs.
class CCfgFtp final : public CCfgPage {
public:
    explicit CCfgFtp(const config::ConfigSheetSetup& setup, QWidget* parent = nullptr)
        : CCfgPage(config::PageId::Ftp, setup, parent) {}
};

}  // namespace quibnet
