#pragma once

#include "config/DialEntryLister.h"
#include "config/ui/CfgPage.h"

namespace quibnet {

// The RAS page: the dial-up entry to watch with its login, or the router/LAN entry with the
// address page, the interface to count and the NetBIOS rule. The entries come from the dial-up
// layer on a worker: until it answers, the stored entry stands in the list, and the page says it
// is looking; the router/LAN controls are enabled with the router/LAN entry only.
class CCfgRas final : public CCfgPage {
    Q_OBJECT

public:
    explicit CCfgRas(const config::ConfigSheetSetup& setup, QWidget* parent = nullptr);

    // Whether the dial-up layer's answer to the last load has come.
    bool entriesListed() const { return values_.entriesListed; }

protected:
    void afterShow() override;
    void retranslate() override;

private:
    void onEntriesListed(const config::DialEntryLister::Answer& answer);
    void enableRouterLanControls();
    void showStatus();

    config::DialEntryLister::Ticket listing_;
    std::string listingProblem_;  // the platform's words for a failed listing
    bool noDialUpLayer_ = false;  // the system has none: no entry to list
};

}  // namespace quibnet
