#include "app/Monitor.h"

#include "base/SettingsKeys.h"
#include "base/StringTable.h"

namespace quibnet {

// ---------------------------------------------------------------------------------------------
// IP-change notifications (src/notify)

WaitForLinkFn CMonitor::waitForLink() const {
    // The supervisor outlives every notification worker (the destructor ends them first).
    const LinkSupervisor* supervisor = supervisor_.get();
    if (supervisor == nullptr) {
        return {};
    }
    return [supervisor](std::stop_token stop) { (void)supervisor->WaitForLink(stop); };
}

MailSettings CMonitor::mailSettings() const {
    return MailSettings{settings_.mailServer,   settings_.mailFrom, settings_.mailFromName, settings_.mailTo,
                        settings_.mailSecurity, settings_.mailUser, settings_.mailPassword};
}

// Before the first address check no previous address is known: the notifications say "<NULL>",
// as after a check that found none recorded.
std::string CMonitor::previousForNotice() const {
    return previousAddress_.empty() ? std::string(keys::kCheckIpAddress.defaultText) : previousAddress_;
}

bool CMonitor::askNoAnswer() {
    return deps_.view.askRetryCancel(tr(str::kNoAnswerCaption, language_), tr(str::kNoAnswerQuestion, language_));
}

void CMonitor::SendIpMail() {
    (void)ipMail_->SendIpMail(mailSettings(), previousForNotice(), currentAddress_, language_, waitForLink());
}

void CMonitor::UpdateDynDns() {
    if (!dnsUpdater_) {
        return;
    }
    // The accounts are read from the file at each update, the passwords through the secret settings.
    dnsUpdater_->UpdateDynDns(DnsUpdateContext{deps_.paths.settingsIni, deps_.paths.checksIni, *secrets_,
                                               currentAddress_, language_, mailSettings(), waitForLink(),
                                               [this](std::string_view line) { AddLogLine(line); }});
}

void CMonitor::PublishIpPage() {
    if (!ipPage_) {
        return;
    }
    ipPage_->PublishIpPage(
        IpPageContext{deps_.clock,
                      FtpSettings{settings_.ftpHost, settings_.ftpUser, settings_.ftpPassword, settings_.ftpDir,
                                  settings_.ftpOwner, settings_.ftpFile, settings_.ftpSecurity},
                      mailSettings(), deps_.paths.ipPageTemplate, deps_.paths.checksIni, previousForNotice(),
                      currentAddress_, language_, waitForLink()});
}

void CMonitor::RunUserUrls() {
    if (userUrls_) {
        userUrls_->RunUserUrls(deps_.paths.appDir, currentAddress_, language_, waitForLink());
    }
}

std::size_t CMonitor::notificationsRunning() const {
    return ipMail_->running() + (dnsUpdater_ ? dnsUpdater_->running() : 0) + (userUrls_ ? userUrls_->running() : 0) +
           (ipPage_ ? ipPage_->running() : 0);
}

}  // namespace quibnet
