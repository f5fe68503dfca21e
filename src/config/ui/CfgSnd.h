#pragma once

#include "config/ui/CfgPage.h"

namespace quibnet {

// The sounds page: the sounds of the connection, the disconnection and the hourly save. Its table is all it needs.
class CCfgSnd final : public CCfgPage {
public:
    explicit CCfgSnd(const config::ConfigSheetSetup& setup, QWidget* parent = nullptr)
        : CCfgPage(config::PageId::Snd, setup, parent) {}
};

}  // namespace quibnet
