#pragma once

#include "config/ui/CfgPage.h"

namespace quibnet {

// The DynDNS page: the account, the update's options, and the service's address. Beside the
// offline list stands "(Donators ONLY)".
class CCfgDns final : public CCfgPage {
public:
    explicit CCfgDns(const config::ConfigSheetSetup& setup, QWidget* parent = nullptr);

    static constexpr int kOfflineList = 1170;
    static constexpr int kDonatorsLabel = 1093;
};

}  // namespace quibnet
