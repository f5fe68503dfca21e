/*
 * Runs one clock synchronisation from the first log line to the outcome, and turns each failure
 * into text in the request's language. The worker waits for the link, queries the server, logs
 * what was measured, checks the size of the step and only then sets the clock. A stop noticed
 * before the clock is set ends the run without a failure line.
 */
#include "sntp/TimeSync.h"

#include <cstdint>
#include <utility>

#include "base/FormatText.h"
#include "base/StringTable.h"

namespace quibnet {
namespace {

// Only kinds whose text has a place for a number pass rejection.value through formatText; the kiss
// of death inserts its code as text, and the others are fixed sentences.
std::string rejectionLine(const ReplyRejection& rejection, int language) {
    using Kind = ReplyRejection::Kind;
    switch (rejection.kind) {
        case Kind::Short:
            return formatText(tr(str::kSntpReplyShort, language).c_str(), rejection.value);
        case Kind::NotServer:
            return formatText(tr(str::kSntpReplyNotServer, language).c_str(), rejection.value);
        case Kind::BadVersion:
            return formatText(tr(str::kSntpReplyBadVersion, language).c_str(), rejection.value);
        case Kind::KissOfDeath:
            return trWith(str::kSntpKissOfDeath, language, rejection.kissCode);
        case Kind::Unsynchronised:
            return tr(str::kSntpReplyUnsynchronized, language);
        case Kind::BadStratum:
            return formatText(tr(str::kSntpReplyBadStratum, language).c_str(), rejection.value);
        case Kind::ZeroTransmit:
            return tr(str::kSntpReplyZeroTransmit, language);
        case Kind::NotOurRequest:
            return tr(str::kSntpReplyNotOurs, language);
    }
    return tr(str::kSntpTimeNotReceived, language);
}

std::string secondsLine(StringId label, NtpDuration span, int language) {
    return formatText(kSecondsLineFormat, tr(label, language).c_str(), span.seconds());
}

}  // namespace

std::string failureLine(const SntpFailure& failure, int language) {
    switch (failure.kind) {
        case SntpFailure::Kind::NoReply:
            return tr(str::kSntpTimeNotReceived, language);
        case SntpFailure::Kind::Rejected:
            return rejectionLine(failure.rejection, language);
        case SntpFailure::Kind::WrongSource:
            return formatText(tr(str::kSntpReplyWrongSource, language).c_str(), endpointText(failure.from).c_str(),
                              endpointText(failure.expected).c_str());
        case SntpFailure::Kind::Stopped:
            break;
    }
    // Stopped gives an empty string; TimeSyncThread returns before asking for a line in that case.
    return {};
}

TimeSyncOutcome TimeSyncThread(std::unique_ptr<TimeSyncRequest> request, const TimeSyncDeps& deps,
                               std::stop_token stop) {
    const int language = request->language;
    deps.logLine(tr(str::kSynchronizeClock, language));
    if (request->waitForLink) {
        request->waitForLink(stop);
    }
    // waitForLink returns on a stop as well as on a usable link, so only the token tells the two
    // apart. Without this test a stopped worker would go on to open a socket.
    if (stop.stop_requested()) {
        return TimeSyncOutcome::Stopped;
    }

    CSntpClient client(deps.clock, deps.udp, deps.clockSetter);
    const auto answer = client.query(request->server, request->port, stop);
    if (const auto* failure = std::get_if<SntpFailure>(&answer)) {
        if (failure->kind == SntpFailure::Kind::Stopped) {
            return TimeSyncOutcome::Stopped;
        }
        deps.logLine(failureLine(*failure, language));
        // WrongSource and Rejected share one outcome; only the logged line tells them apart.
        return failure->kind == SntpFailure::Kind::NoReply ? TimeSyncOutcome::NotReceived : TimeSyncOutcome::Rejected;
    }
    const SntpReply& reply = std::get<SntpReply>(answer);
    deps.logLine(tr(str::kSntpTimeReceived, language));
    deps.logLine(secondsLine(str::kClockOffset, reply.offset, language));
    deps.logLine(secondsLine(str::kClockRoundTrip, reply.roundTrip, language));

    // 3600 s itself is refused; 3599.999 s is applied. Judged on the step in whole microseconds,
    // as it is applied: an offset a fraction of a microsecond short of an hour is a step of one.
    constexpr std::int64_t kMaxStepMicros = kMaxAppliedOffsetSeconds * 1'000'000;
    // The limit is 3'600'000'000, excluded at both ends: a step of 3'599'999'999 goes on, one of
    // -3'600'000'000 is refused.
    const std::int64_t step = reply.offset.micros();
    if (step >= kMaxStepMicros || step <= -kMaxStepMicros) {
        deps.logLine(tr(str::kClockOffsetTooLarge, language));
        return TimeSyncOutcome::OffsetTooLarge;
    }
    // An active time service only adds a line and does not prevent the step; a failure to find out
    // counts as not active.
    if (deps.clockSetter.timeServiceActive(stop).value_or(false)) {
        deps.logLine(tr(str::kSystemTimeServiceActive, language));
    }
    const Result<std::int64_t> set = client.setClock(reply.offset, stop);
    if (set) {
        deps.logLine(tr(str::kClockSynchronized, language));
        return TimeSyncOutcome::Set;
    }
    // Tested after success, so a clock that was stepped is reported as Set even if a stop came
    // meanwhile.
    if (stop.stop_requested()) {
        return TimeSyncOutcome::Stopped;
    }
    std::string reason = set.error().text;
    if (set.error().code == ClockSetter::kNoPrivilege) {
        // The separator is added only when the error has a text of its own; otherwise the
        // privilege sentence stands alone.
        reason += (reason.empty() ? "" : "; ") + tr(str::kNoClockPrivilege, language);
    }
    deps.logLine(formatText(kReasonLineFormat, tr(str::kClockSyncFailed, language).c_str(), reason.c_str()));
    return TimeSyncOutcome::SetFailed;
}

}  // namespace quibnet
