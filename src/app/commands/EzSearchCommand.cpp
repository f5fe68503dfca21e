/*
 * Prints the addresses a web search would open, one per engine. The engine names are loaded and
 * the all-engines label is appended as a last entry, then an index into that list picks one engine
 * or all of them, and searchLaunches turns the index and the phrase into addresses.
 */
#include "app/commands/EzSearchCommand.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "base/FormatText.h"
#include "base/ProfileStore.h"
#include "base/StringTable.h"
#include "web/EzSearch.h"

namespace quibnet {
namespace {

int runEzSearch(const ToolInvocation& invocation, ToolContext& context) {
    const std::filesystem::path file = context.paths.appDir / kSearchEnginesFileName;
    std::vector<std::string> entries = loadSearchEngines(file, context.language);
    const std::size_t engines = entries.size();
    entries.push_back(tr(str::kAllSearchEngines, context.language));

    // The label sits just after the real engines: with 3 engines they hold indexes 0 to 2 and the
    // label holds 3, which stays selected when no engine is named.
    std::size_t selected = engines;  // the all-engines entry
    if (invocation.arguments.size() > 1) {
        const std::string& wanted = invocation.arguments[1];
        // The search stops before the label, so its text is not accepted as an engine name unless
        // an engine bears it too. Of several matching names the first wins.
        const auto it = std::find_if(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(engines),
                                     [&](const std::string& name) { return profile::sameName(name, wanted); });
        if (it == entries.begin() + static_cast<std::ptrdiff_t>(engines)) {
            context.err << formatText(tr(str::kUnknownSearchEngine, context.language).c_str(), wanted.c_str(),
                                      file.c_str())
                        << '\n'
                        << std::flush;
            return 2;
        }
        selected = static_cast<std::size_t>(it - entries.begin());
    }
    const std::vector<SearchLaunch> launches = searchLaunches(file, entries, selected, invocation.arguments[0]);
    // Reached with a valid selection that still yields no page, hence status 1 and not the 2 of a
    // wrong argument.
    if (launches.empty()) {
        context.err << trWith(str::kNoSearchEngine, context.language, file.string()) << '\n' << std::flush;
        return 1;
    }
    for (const SearchLaunch& launch : launches) {
        context.out << launch.engine << '\t' << launch.url << '\n';
    }
    context.out << std::flush;
    return 0;
}

}  // namespace

ToolCommand ezSearchCommand() {
    return ToolCommand{.option = "--ezsearch",
                       .synopsis = "PHRASE [ENGINE]",
                       .help = "print the pages a search of PHRASE opens (ENGINE or all) and exit",
                       .minArguments = 1,
                       .maxArguments = 2,
                       .flags = {},
                       .run = runEzSearch};
}

}  // namespace quibnet
