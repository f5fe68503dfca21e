#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/HttpStatus.h"
#include "base/MonitorMessages.h"
#include "base/WorkerSet.h"
#include "notify/SmtpMail.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"

namespace quibnet {

// What the notification workers share: the link wait, the failure alert, the answer logging and
// the owner of their threads. The mail settings are MailSettings of the mail client.

// Returns once the link is up (at once in router/LAN mode) or when stop is requested; the worker
// looks at its stop token afterwards.
using WaitForLinkFn = std::function<void(std::stop_token)>;

// A failure alert: the mail client sends it as a failure page with the subject as its heading
// and the detail (the error message) below it. It does nothing itself when the mail settings
// are incomplete, so the workers hand every failure over.
struct FailureAlert {
    MailSettings mail;
    std::string subject;
    std::string detail;
    int language = 1;  // of the mail client's own failure lines
};
// Runs on the worker's thread and may block (an SMTP dialogue); stop asks it to give up.
using FailureAlertHook = std::function<void(const FailureAlert& alert, std::stop_token stop)>;

// The hook that mails the alert: SendAlertMail of a failure page, the question of a silent
// server asked on the engine thread (askNoAnswer empty: Cancel, as the daemon answers). The
// references outlive every worker that uses the hook.
FailureAlertHook mailFailureAlerts(MonitorMessages& messages, const Clock& clock, MainThread& mainThread,
                                   std::function<bool()> askNoAnswer);

// The event lines of a service's answer: AnswerLogLines (at most 50 lines of at most 259
// characters, then one line saying how much was left out), each answer line preceded by label
// when label is not empty; the closing line goes alone.
std::vector<std::string> labelledAnswerLines(std::string_view body, std::string_view label, int language);

// A password as event lines show it: the same length for every password, so none gives its own away.
inline constexpr std::string_view kMaskedSecret = "********";

// A secret inside a longer text ("pass=s3cret" in a URL) and how it is shown ("pass=********").
struct TextMask {
    std::string secret;
    std::string shown;
};

// A text made fit for a status record and an event line: each masked secret replaced (an error
// text may quote the URL, and a No-IP URL holds the password), CR, LF and NUL made blanks (a
// status record refuses them), blanks around it dropped, at most kRecordMaxChars characters.
inline constexpr std::size_t kRecordMaxChars = 259;
std::string recordText(std::string_view text, const std::vector<TextMask>& masks = {});

// The URL with the password of its user-information part ("scheme://user:password@host/...")
// shown as kMaskedSecret; any other URL unchanged.
std::string maskUrlPassword(std::string_view url);

}  // namespace quibnet
