#include "app/Monitor.h"

#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "notify/AboutBox.h"
#include "notify/WebService.h"

namespace quibnet {

// ---------------------------------------------------------------------------------------------
// Version check and user counter (src/notify)

std::unique_ptr<WebServiceJob> CMonitor::webServiceJob() const {
    // Read at each request, as the workers of the notifications read theirs.
    const WebServiceSettings web = readWebServiceSettings(deps_.paths.settingsIni);
    if (web.webService.empty()) {
        return nullptr;
    }
    auto job = std::make_unique<WebServiceJob>();
    job->language = language_;
    job->serviceBase = web.webService;
    job->siteBase = web.webSite;
    job->waitForLink = waitForLink();
    return job;
}

void CMonitor::StartVersionCheck(bool automatic) {
    if ((automatic && !settings_.checkUpdates) || !webService_) {
        return;
    }
    std::unique_ptr<WebServiceJob> job = webServiceJob();
    if (!job) {
        // Asked for in the about box: the user hears why nothing happens. The automatic checks
        // of a program without a web service say nothing.
        if (!automatic) {
            AddLogLine(tr(str::kNoWebService, language_));
        }
        return;
    }
    webService_->StartVersionCheck(std::move(job));
}

void CMonitor::StartGetUsers() {
    if (!settings_.checkUsers || !webService_) {
        return;
    }
    if (std::unique_ptr<WebServiceJob> job = webServiceJob()) {
        webService_->StartGetUsers(std::move(job));
    }
}

void CMonitor::StartAddUser() {
    if (!settings_.checkUsers || !webService_) {
        return;
    }
    if (std::unique_ptr<WebServiceJob> job = webServiceJob()) {
        webService_->StartAddUser(std::move(job));
    }
}

void CMonitor::RunDailyUserCounter(std::time_t now) {
    // Without the counter or a web service to count at, nothing is counted and nothing recorded.
    if (!settings_.checkUsers || !webService_ ||
        keys::readText(deps_.paths.settingsIni, keys::kMiscWebService).empty()) {
        return;
    }
    const std::string day = counterDayOf(deps_.clock, now);
    if (day == lastCounterDay_ || day == keys::readText(deps_.paths.checksIni, keys::kCheckLastDay)) {
        return;
    }
    // Recorded when the request starts: a failed increment is not made again that day.
    lastCounterDay_ = day;
    StartAddUser();
    keys::write(deps_.paths.checksIni, keys::kCheckLastDay, day);
}

void CMonitor::OfferDownload(const std::string& question, const std::string& address) {
    if (deps_.view.askYesNo(question, false)) {
        OpenAddress(address);
    }
}

void CMonitor::OpenAddress(const std::string& address) {
    if (!deps_.view.openUrl(address)) {
        AddLogLine(trWith(str::kOpenAddressFailed, language_, address));
    }
}

void CMonitor::OpenAboutBox() {
    const AboutBox box = aboutBoxFor(readWebServiceSettings(deps_.paths.settingsIni), language_);
    deps_.view.runAboutBox(box, [this](const AboutButton& button) { OnAboutButton(button); });
}

void CMonitor::OnAboutButton(const AboutButton& button) {
    switch (button.action) {
        case AboutAction::OpenAddress:
            if (button.enabled()) {
                OpenAddress(button.address);
            }
            break;
        case AboutAction::CheckVersion:
            // WM_CHECKVERSION to the main window, which this thread is: handled at once.
            (void)messages().checkVersion();
            break;
        case AboutAction::Close:
            break;
    }
}

}  // namespace quibnet
