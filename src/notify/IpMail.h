#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/MonitorMessages.h"
#include "notify/NotifyCommon.h"
#include "notify/SmtpMail.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"

namespace quibnet {

// What one IP mail needs, copied when it is started: the worker owns it and the engine may
// change its settings or addresses meanwhile.
struct CIpMailJob {
    MailSettings mail;       // EMAIL SERVER, FROMADDRESS, FROMNAME, TOADDRESS
    std::string oldAddress;  // the address recorded before the change ("<NULL>": none ever was)
    std::string newAddress;  // the current public address (may be empty for a forced mail)
    int language = 1;        // 0 French, 1 English
    // Empty: the worker goes on line at once.
    WaitForLinkFn waitForLink;
};

// What the IP mail workers use. Everything here outlives the IpMailSender.
struct IpMailDeps {
    MonitorMessages& messages;
    const Clock& clock;
    MainThread& mainThread;  // the no-answer question is asked on the engine thread
    // Asks str::kNoAnswerQuestion on the engine thread: true for Retry. Empty: Cancel (the daemon).
    std::function<bool()> askNoAnswer;
};

// "IP address changed (ADDRESS)" in the job's language.
std::string IpMailSubject(std::string_view newAddress, int language);
// The notification page of an address change: the new address as summary, then three rows
// (new address, previous address, the time t of composing, "Le DD/MM/YYYY @ HH:MM:SS").
std::string IpMailBody(std::string_view oldAddress, std::string_view newAddress, int language, const CalendarTime& t);

// The IP mail worker, on the calling thread: announces the attempt, waits for the link, composes
// the mail (its time taken after the wait), sends it to every recipient and reports each one as
// soon as its message is done.
void IpMailThread(std::unique_ptr<CIpMailJob> job, const IpMailDeps& deps, std::stop_token stop);

// The IP mails under way: each SendIpMail runs on a worker of its own; the sender keeps the
// threads and, when it goes, stops them and waits for them, so no worker outlives the engine.
// Used on the engine thread.
class IpMailSender {
public:
    explicit IpMailSender(IpMailDeps deps);
    ~IpMailSender();
    IpMailSender(const IpMailSender&) = delete;
    IpMailSender& operator=(const IpMailSender&) = delete;

    // SendIpMail: with a server, a sender and a recipient list, starts IpMailThread with a job of
    // copies; otherwise does nothing and writes nothing. True when a worker started.
    bool SendIpMail(const MailSettings& mail, std::string oldAddress, std::string newAddress, int language,
                    WaitForLinkFn waitForLink);

    // Workers not finished yet.
    std::size_t running() const { return workers_.running(); }
    // Tells every worker to stop and waits until all have ended.
    void stopAll() { workers_.stopAll(); }

private:
    IpMailDeps deps_;
    WorkerSet workers_;  // last: its workers end before the members they use go
};

}  // namespace quibnet
