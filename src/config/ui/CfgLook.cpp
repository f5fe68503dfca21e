/*
 * Adds to the table-built Look page a button that restores the default look and a slider that
 * previews the curve window's opacity. Slider moves pass through onSlider, which updates the
 * label, calls the preview and marks the page changed; saving is left to the base class.
 */
#include "config/ui/CfgLook.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "config/LookPage.h"

namespace quibnet {
namespace {
constexpr int kSlider = 1170;
}  // namespace

CCfgLook::CCfgLook(const config::ConfigSheetSetup& setup, QWidget* parent)
    : CCfgPage(config::PageId::Look, setup, parent) {
    restore_ = new QPushButton(this);
    restore_->setAutoDefault(false);
    registerControl(config::kRestoreDefaultsButton, restore_);
    addRowWidget(restore_, Qt::AlignLeft);
    connect(restore_, &QPushButton::clicked, this, [this] {
        // showValues rewrites every control from values_, so the current contents are gathered
        // first.
        gather();
        config::restoreDefaultLook(values_);
        showValues();
        markChanged();
    });
    auto* slider = static_cast<QSlider*>(control(kSlider));
    connect(slider, &QSlider::valueChanged, this, [this](int value) {
        if (!loading()) {
            onSlider(value);
        }
    });
}

void CCfgLook::afterShow() {
    // Only the platform family 1 has a layered curve window: elsewhere the slider stays off.
    const bool on = env().osFamily1;
    control(kSlider)->setEnabled(on);
    labelOf(kSlider)->setEnabled(on);
}

void CCfgLook::retranslate() {
    restore_->setText(QString::fromStdString(quibnet::tr(str::kRestoreDefaultColors, values_.language)));
    // The number comes from values_ because showValues sets the texts before it moves the slider.
    labelOf(kSlider)->setText(
        QString::fromStdString(config::transparencyText(values_.sliders[kSlider], false, values_.language)));
}

void CCfgLook::onSlider(int value) {
    labelOf(kSlider)->setText(QString::fromStdString(config::transparencyText(value, true, values_.language)));
    // The callback is optional; without it previewed_ stays false.
    if (setup_.previewAlpha) {
        setup_.previewAlpha(value);
        previewed_ = true;
    }
    markChanged();
}

}  // namespace quibnet
