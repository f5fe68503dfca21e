/*
 * Runs each page check on a worker, which then logs a failure and signals the engine thread. The
 * worker reaches file_ and services_ through this, so the tracker must outlive it.
 */
#include "web/EzTracker.h"

#include <utility>

#include "base/FormatText.h"
#include "web/TrackCheck.h"

namespace quibnet {

void EzTracker::StartCheck(std::string title, int language, std::weak_ptr<const TrackDoneHandler> done) {
    workers_.start([this, title = std::move(title), language, done = std::move(done)](std::stop_token stop) {
        const TrackCheckOutcome outcome =
            CheckTrackedPage(file_, title, language, services_.http, services_.clock, stop);
        if (outcome.kind == TrackCheckOutcome::Kind::Stopped) {
            return;
        }
        if (!outcome.error.empty()) {
            // The title line goes first; once a line is refused, neither the other line nor the
            // done signal follows.
            if (!services_.messages.logLine(formatText(kTrackFailureLineFormat, title.c_str())) ||
                !services_.messages.logLine(outcome.error)) {
                return;  // the engine is going
            }
        }
        (void)services_.mainThread.send(
            [done] {
                // Locking here, on the engine thread, keeps the handler alive throughout its call.
                if (const std::shared_ptr<const TrackDoneHandler> handler = done.lock()) {
                    (*handler)();
                }
            },
            stop);
    });
}

}  // namespace quibnet
