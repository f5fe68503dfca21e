#pragma once

#include "config/ui/CfgPage.h"

namespace quibnet {

// The Misc page: the language, the start with the session, the program launched at each
// connection, the start-up delay, the scheduled actions, the low-traffic power-off, the splash
// and the curve at start, the clock, and the servers and addresses of the program. A change of
// the language is written at once and the page takes it at once; the other pages take it when
// they are next shown.
class CCfgMisc final : public CCfgPage {
    Q_OBJECT

public:
    explicit CCfgMisc(const config::ConfigSheetSetup& setup, QWidget* parent = nullptr);

    static constexpr int kLanguageList = 1089;

private:
    void onLanguage(int index);
};

}  // namespace quibnet
