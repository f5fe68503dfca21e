#pragma once

#include "config/ui/CfgPage.h"

class QPushButton;

namespace quibnet {

// The Look page: the six colours, the background picture and the curve window's transparency,
// which the curve shows at once while the slider moves. "Restore default colors" gives the
// built-in look back (written when the page is saved).
class CCfgLook final : public CCfgPage {
    Q_OBJECT

public:
    explicit CCfgLook(const config::ConfigSheetSetup& setup, QWidget* parent = nullptr);

    // Whether the curve window was given an opacity that the file does not hold.
    bool previewed() const { return previewed_; }

protected:
    void afterShow() override;
    void retranslate() override;

private:
    void onSlider(int value);

    QPushButton* restore_ = nullptr;
    bool previewed_ = false;
};

}  // namespace quibnet
