/*
 * Fills and steers the RAS page on top of the common page class, which holds the controls and
 * values_. Once the controls are filled, afterShow starts a listing of the dial-up entries if
 * there is a dialer and a lister; the answer comes back through onEntriesListed, which merges it
 * into values_ and refills the list. A selection in the list takes the shorter path of gather and
 * enableRouterLanControls. showStatus derives the line under the list from the state these steps
 * leave, so it must run after that state changes.
 */
#include "config/ui/CfgRas.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

#include "config/RasPage.h"

namespace quibnet {

CCfgRas::CCfgRas(const config::ConfigSheetSetup& setup, QWidget* parent)
    : CCfgPage(config::PageId::Ras, setup, parent) {
    auto* entries = static_cast<QComboBox*>(control(config::kEntryList));
    connect(entries, &QComboBox::currentIndexChanged, this, [this] {
        // Filling the list can emit this signal too; the guard keeps half-filled controls from
        // being gathered over values_.
        if (!loading()) {
            gather();
            enableRouterLanControls();
        }
    });
}

void CCfgRas::afterShow() {
    static_cast<QPlainTextEdit*>(control(config::kAdapterDetails))
        ->setPlainText(QString::fromStdString(config::adapterDetails(values_.adapters)));
    enableRouterLanControls();
    listingProblem_.clear();
    listing_.reset();  // an answer to an earlier load is of no use now
    if (setup_.dialer == nullptr) {
        noDialUpLayer_ = true;  // nothing to ask: only the router/LAN entry can work here
    } else if (setup_.entryLister != nullptr) {
        listing_ = setup_.entryLister->list(
            [this](const config::DialEntryLister::Answer& answer) { onEntriesListed(answer); });
    }
    showStatus();
}

void CCfgRas::onEntriesListed(const config::DialEntryLister::Answer& answer) {
    // The ticket goes first, since showStatus takes a held ticket to mean that the listing still
    // runs.
    listing_.reset();
    if (!answer.ok()) {
        listingProblem_ = answer.error().text;
        showStatus();
        return;
    }
    gather();  // the user's choice meanwhile is the entry to keep
    config::showListedEntries(values_, answer);
    fillList(*config::findField(table(), config::kEntryList));
    enableRouterLanControls();
    showStatus();
}

void CCfgRas::enableRouterLanControls() {
    const bool routerLan = config::routerLanSelected(values_);
    for (const config::Field& field : table().fields) {
        if (!field.routerLan) {
            continue;
        }
        // The NetBIOS check has a rule of its own, which also takes the system family; the other
        // marked fields follow the router/LAN choice alone.
        const bool on =
            field.control == config::kNoNetBiosCheck ? config::noNetBiosEnabled(values_, env().osFamily1) : routerLan;
        control(field.control)->setEnabled(on);
        if (QLabel* label = labelOf(field.control)) {
            label->setEnabled(on);
        }
    }
    control(config::kAdapterDetails)->setEnabled(routerLan);
}

void CCfgRas::showStatus() {
    auto* status = labelOf(kEntriesStatusLabel);
    const int language = values_.language;
    if (noDialUpLayer_) {
        status->setText(QString::fromStdString(quibnet::tr(str::kNoDialUpLayerHere, language)));
    } else if (!listingProblem_.empty()) {
        status->setText(QString::fromStdString(trWith(str::kEntriesNotListed, language, listingProblem_)));
    } else if (listing_) {
        status->setText(QString::fromStdString(quibnet::tr(str::kEntriesListing, language)));
    } else {
        status->clear();
    }
    status->setVisible(!status->text().isEmpty());
}

void CCfgRas::retranslate() {
    if (labelOf(kEntriesStatusLabel) != nullptr) {
        showStatus();
    }
}

}  // namespace quibnet
