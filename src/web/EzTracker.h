#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/MonitorMessages.h"
#include "base/WorkerSet.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/MainThread.h"

namespace quibnet {

// What the page checks reach: the HTTP client, the engine's messages (the event lines), the
// clock of LASTCHECK and the engine thread that WM_TRACKDONE is sent to. All outlive the tracker.
struct TrackServices {
    Http& http;
    MonitorMessages& messages;
    const Clock& clock;
    MainThread& mainThread;
};

// WM_TRACKDONE's receiver: the EZTrack window keeps the one shared pointer and drops it when it
// closes; a check holds only a weak one.
using TrackDoneHandler = std::function<void()>;

// The page checks of QUIBTRAK.TXT, each on a worker of its own, owned by the engine so that a
// check goes on after the window that started it has closed (it then only updates the file) and
// ends with the engine. Used on the engine thread.
class EzTracker {
public:
    EzTracker(TrackServices services, std::filesystem::path file) : services_(services), file_(std::move(file)) {}
    ~EzTracker() = default;  // stops and joins the checks still running
    EzTracker(const EzTracker&) = delete;
    EzTracker& operator=(const EzTracker&) = delete;

    const std::filesystem::path& file() const { return file_; }
    const Clock& clock() const { return services_.clock; }

    // Starts the check of one page (CheckTrackedPage). A failed download sends two event lines,
    // "EZTrack : TITLE" and the error. When the check is over, WM_TRACKDONE: done runs on the
    // engine thread if it still exists by then, so a check never reaches a window that has
    // closed (the window drops its pointer on the engine thread, where done would run).
    void StartCheck(std::string title, int language, std::weak_ptr<const TrackDoneHandler> done);

    std::size_t running() const { return workers_.running(); }
    // Tells every check to stop (a download ends within the HTTP client's progress period, and
    // nothing is written) and waits for them.
    void stopAll() { workers_.stopAll(); }

private:
    TrackServices services_;
    std::filesystem::path file_;
    WorkerSet workers_;  // last: the workers end before what they use goes
};

// The first of a failed check's two event lines: "EZTrack : %s" with the title.
inline constexpr const char* kTrackFailureLineFormat = "EZTrack : %s";

}  // namespace quibnet
