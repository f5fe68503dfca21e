/*
 * Mails the new and previous public address to the configured recipients without holding up the
 * caller. SendIpMail gathers what the mail needs into a job and gives it to a worker, where
 * IpMailThread logs the attempt, waits for the link, composes and sends. The workers use the
 * sender's deps_ by reference, so they have to end before it goes.
 */
#include "notify/IpMail.h"

#include <utility>
#include <vector>

#include "base/FormatText.h"
#include "base/StringTable.h"
#include "notify/NotificationPage.h"

namespace quibnet {

// An empty newAddress still leaves the parentheses: the subject then ends in " ()".
std::string IpMailSubject(std::string_view newAddress, int language) {
    std::string subject = tr(str::kIpAddressChanged, language);
    subject.append(" (").append(newAddress).append(")");
    return subject;
}

std::string IpMailBody(std::string_view oldAddress, std::string_view newAddress, int language, const CalendarTime& t) {
    std::string rows = TableRow(tr(str::kNewIpAddress, language), newAddress);
    rows += TableRow(tr(str::kPreviousIpAddress, language), oldAddress);
    rows += TableRow(tr(str::kIpAddressChangeTime, language), formatAddressChangeTime(t));
    return TablePage(tr(str::kIpAddressChanged, language), newAddress, rows);
}

void IpMailThread(std::unique_ptr<CIpMailJob> job, const IpMailDeps& deps, std::stop_token stop) {
    const int language = job->language;
    (void)deps.messages.logLine(tr(str::kIpMailAttempt, language));
    if (job->waitForLink) {
        job->waitForLink(stop);
    }
    // The wait may have ended because of a stop request: leave before composing, with no mail and
    // no result line.
    if (stop.stop_requested()) {
        return;
    }
    const std::string subject = IpMailSubject(job->newAddress, language);
    // The clock is read only here, so a long wait for the link doesn't put an outdated time in the
    // mail.
    const std::string body = IpMailBody(job->oldAddress, job->newAddress, language, deps.clock.localNow());
    const MailContext context{deps.messages, deps.clock, askOnEngineThread(deps.mainThread, deps.askNoAnswer, stop),
                              stop, language};
    // Each recipient's line follows its own message, so a failure's "Error : " line comes
    // right before the line of the recipient it belongs to.
    (void)SendAlertMail(context, job->mail, subject, body, [&](const RecipientResult& r) {
        (void)deps.messages.logLine(tr(r.result == CSmtpMail::kSent ? str::kIpMailSent : str::kIpMailFailed, language));
    });
}

IpMailSender::IpMailSender(IpMailDeps deps) : deps_(std::move(deps)) {}

IpMailSender::~IpMailSender() {
    stopAll();
}

bool IpMailSender::SendIpMail(const MailSettings& mail, std::string oldAddress, std::string newAddress, int language,
                              WaitForLinkFn waitForLink) {
    if (!mail.complete()) {
        return false;
    }
    auto job = std::make_unique<CIpMailJob>();
    job->mail = mail;
    job->oldAddress = std::move(oldAddress);
    job->newAddress = std::move(newAddress);
    job->language = language;
    job->waitForLink = std::move(waitForLink);
    // The job is moved out of the closure, hence mutable; the closure can't be copied and can run
    // only once.
    workers_.start([this, job = std::move(job)](std::stop_token stop) mutable {
        IpMailThread(std::move(job), deps_, std::move(stop));
    });
    return true;
}

}  // namespace quibnet
