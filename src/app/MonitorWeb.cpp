/*
 * Opens the two web tool windows through the view, in the monitor's current language; without an
 * ezTrack_ object the tracking request does nothing.
 */
#include "app/Monitor.h"

#include "web/EzSearch.h"
#include "web/TrackedPages.h"

namespace quibnet {

// ---------------------------------------------------------------------------------------------
// Web helpers (src/web)

void CMonitor::ShowEzSearch() {
    deps_.view.runEzSearch(deps_.paths.appDir / kSearchEnginesFileName, language_);
}

void CMonitor::ShowEzTrack() {
    if (ezTrack_) {
        deps_.view.runEzTrack(*ezTrack_, language_);
    }
}

}  // namespace quibnet
