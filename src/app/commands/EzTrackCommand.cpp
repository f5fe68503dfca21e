#include "app/commands/EzTrackCommand.h"

#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/CurlHttp.h"
#include "platform/linux/SystemClock.h"
#include "web/TrackCheck.h"
#include "web/TrackedPages.h"

namespace quibnet {
namespace {

int runEzTrack(const ToolInvocation&, ToolContext& context) {
    CurlHttp http;
    const SystemClock clock;
    return runTrackCheck(context, http, clock);
}

}  // namespace

int runTrackCheck(ToolContext& context, Http& http, const Clock& clock) {
    const std::filesystem::path file = context.paths.appDir / kTrackedPagesFileName;
    // The window reads the list when it opens and again when its check starts: a missing file
    // is made at the first reading and its own section is checked.
    (void)loadTrackedPages(file);
    const std::vector<TrackedPage> pages = loadTrackedPages(file);

    std::vector<TrackCheckOutcome> outcomes(pages.size());
    std::vector<std::jthread> checks;
    checks.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        checks.emplace_back([&, i](std::stop_token stop) {
            outcomes[i] = CheckTrackedPage(file, pages[i].title, context.language, http, clock, stop);
        });
    }
    // Waited for to their end: a jthread that goes would first ask its check to stop.
    for (std::jthread& check : checks) {
        check.join();
    }

    std::vector<TrackedPage> now = loadTrackedPages(file);
    bool allGood = true;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        TrackedPage shown = pages[i];
        for (const TrackedPage& page : now) {
            if (page.title == shown.title) {
                shown = page;
            }
        }
        const bool failed = !outcomes[i].error.empty();
        allGood = allGood && !failed;
        context.out << shown.title << '\t' << lastCheckText(shown, clock, context.language) << '\t'
                    << lastChangeText(shown, clock, context.language) << '\t'
                    << (failed ? outcomes[i].error : std::string(kTrackOk)) << '\n';
    }
    context.out << std::flush;
    return allGood ? 0 : 1;
}

ToolCommand ezTrackCommand() {
    return ToolCommand{.option = "--eztrack",
                       .synopsis = "",
                       .help = "check the pages of QUIBTRAK.TXT once, print them and exit",
                       .minArguments = 0,
                       .maxArguments = 0,
                       .flags = {},
                       .run = runEzTrack};
}

}  // namespace quibnet
