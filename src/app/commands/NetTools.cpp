/*
 * Wraps four network tools as one-shot terminal commands: each factory at the end pairs an option
 * and its argument limits with a run function whose return value becomes the exit status. A run
 * function builds its own NetToolsLinux, hands its members to the shared tool code and formats
 * what comes back. Results go to context.out and reasons for failure to context.err, so the output
 * can be redirected by itself. Ping and traceroute flush line by line, while netstat and whois
 * gather their whole text first.
 */
#include "app/commands/NetTools.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "platform/linux/NetToolsLinux.h"
#include "platform/linux/SystemClock.h"
#include "tools/IcmpEcho.h"
#include "tools/TcpConnections.h"
#include "tools/TraceRoute.h"
#include "tools/Whois.h"

namespace quibnet {
namespace {

// The help text of pingCommand names this number as well, so change both together.
constexpr int kDefaultPingCount = 5;
constexpr std::string_view kResolveFlag = "--resolve";
constexpr std::string_view kColumnGap = "  ";
constexpr const char* kBadCount = "COUNT must be a whole number from 1";
constexpr const char* kRetryPrompt = " [r = Retry, c = Cancel] ";

// Returns the status for bad arguments, so a run function can end with a plain "return
// usage(...)".
int usage(ToolContext& context, std::string_view option, const std::string& text) {
    context.err << option << ": " << text << '\n' << std::flush;
    return 2;
}

// Flushes after each line, so a reader at the end of a pipe sees an echo or hop as soon as it is
// known.
void printLine(ToolContext& context, const std::string& line) {
    context.out << line << '\n' << std::flush;
}

// Characters, not bytes: the headings of the French table hold accents.
std::size_t displayWidth(const std::string& text) {
    // Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 are the ones that
    // continue a character. "é" is C3 A9: C3 counts, A9 does not, so its width is 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

int runNetstat(const ToolInvocation& invocation, ToolContext& context) {
    NetToolsLinux tools;
    Result<std::vector<TcpRow>> table = tools.tcpTable.read();
    if (!table) {
        context.err << trWith(str::kTcpTableUnreadable, context.language, table.error().text) << '\n' << std::flush;
        return 1;
    }
    // Sort before building the rows: from here on rows, remotes and names share one index.
    sortTcpTable(*table);
    const std::vector<ConnectionRow> rows = connectionRows(*table, context.language);
    // One empty name per row, so without --resolve the last column still has its heading and blank
    // cells.
    std::vector<std::string> names(rows.size());
    if (invocation.hasFlag(kResolveFlag)) {
        std::vector<IpAddress> remotes;
        remotes.reserve(rows.size());
        for (const ConnectionRow& row : rows) {
            remotes.push_back(row.remote);
        }
        // The index handed to the callback is a position in remotes, which was filled in row
        // order, so it also selects the right entry of names.
        lookUpRemoteNames(remotes, tools.resolver,
                          [&](std::size_t index, const std::string& name) {
                              names[index] = name;
                              return true;
                          },
                          {});
    }
    std::vector<std::vector<std::string>> lines;
    // The headings go in as the first line, so they take part in the width calculation like any
    // row.
    lines.push_back({tr(str::kColumnLocalIp, context.language), tr(str::kColumnLocalPort, context.language),
                     tr(str::kColumnRemoteIp, context.language), tr(str::kColumnRemotePort, context.language),
                     tr(str::kColumnState, context.language), tr(str::kColumnResolution, context.language)});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& c = rows[i].columns;
        lines.push_back({c[0], c[1], c[2], c[3], c[4], names[i]});
    }
    // Six widths for the six cells of each line; a new column needs a change here, in the headings
    // and in the rows.
    std::vector<std::size_t> widths(6, 0);
    for (const auto& line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            widths[i] = std::max(widths[i], displayWidth(line[i]));
        }
    }
    std::string text;
    for (const auto& line : lines) {
        std::string out;
        for (std::size_t i = 0; i < line.size(); ++i) {
            out += line[i];
            if (i + 1 < line.size()) {
                out.append(widths[i] - displayWidth(line[i]), ' ');
                out += kColumnGap;
            }
        }
        // A row without a name would end in the padding of the state column. Were a line all
        // blanks, npos + 1 would wrap to 0 and the whole line would be erased.
        out.erase(out.find_last_not_of(' ') + 1);
        text += out;
        text += '\n';
    }
    context.out << text << std::flush;
    return 0;
}

// Accepts plain decimal digits only: an empty text, a sign or a blank fails, so "-3" and "+5" are
// refused.
bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A code that means the tool could not run at all: no ICMP socket, or no address to ask.
bool cannotRun(int code) {
    return code == icmpstatus::kNotPermitted || code == icmpstatus::kHostNotFound;
}

int runPingCommand(const ToolInvocation& invocation, ToolContext& context) {
    int count = kDefaultPingCount;
    if (invocation.arguments.size() > 1) {
        const std::string& text = invocation.arguments[1];
        // The order matters: parseAttempts sees only texts of one to six digits, at most 999999,
        // which fits an int. "0" passes the first two tests and is refused by the last.
        if (!allDigits(text) || text.size() > 6 || parseAttempts(text) < 1) {
            return usage(context, invocation.option, kBadCount);
        }
        count = parseAttempts(text);
    }
    NetToolsLinux tools;
    SystemClock clock;
    // Declared after tools and clock, so it is destroyed before the objects it was given.
    CIcmpEcho echo(tools.icmp, tools.resolver, clock);
    int lastFailure = 0;
    int failures = 0;
    // The worker's own loop, with the line check of each attempt to know how it went.
    for (int attempt = 0; attempt < count; ++attempt) {
        Result<EchoReply> reply = echo.echo(invocation.arguments[0], kPingTimeToLive, kPingTimeoutMs, kPingDataSize);
        if (reply) {
            printLine(context, replyLine(*reply, tools.resolver.reverse(reply->address), context.language));
        } else {
            // A failed attempt does not end the loop; its error line takes the place of the reply
            // line.
            ++failures;
            lastFailure = reply.error().code;
            printLine(context, errorLine(lastFailure, context.language));
        }
    }
    // Status 1 needs every attempt to fail and the last one with a code from cannotRun. Five
    // failures with another code, or four failures and one reply, still give 0. As count is at
    // least 1, lastFailure is set whenever this holds.
    if (failures == count && cannotRun(lastFailure)) {
        context.err << invocation.option << ": " << errorLine(lastFailure, context.language) << '\n' << std::flush;
        return 1;
    }
    return 0;
}

int runTracerouteCommand(const ToolInvocation& invocation, ToolContext& context) {
    NetToolsLinux tools;
    SystemClock clock;
    std::string last;
    // The callback keeps a copy of the latest line because the outcome is judged by it once the
    // trace has returned.
    runTrace(invocation.arguments[0], tools.icmp, tools.resolver, clock, context.language,
             [&](const std::string& line) {
                 printLine(context, line);
                 last = line;
                 return true;
             },
             {});
    // Any last line other than the completion text is taken as the reason. It has already gone to
    // standard output and is repeated on standard error with the option's name.
    if (last != kTraceCompleteLine) {
        context.err << invocation.option << ": " << last << '\n' << std::flush;
        return 1;
    }
    return 0;
}

// The question of a silent server on the terminal; Cancel without one.
bool askOnTerminal(ToolContext& context) {
    // A pipe or file on standard input cannot answer, so the question is not even printed.
    if (::isatty(STDIN_FILENO) == 0) {
        return false;
    }
    // The prompt goes to standard error to keep it out of a redirected record.
    context.err << kNoAnswerCaption << ": " << kNoAnswerQuestion << kRetryPrompt << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        return false;
    }
    // Only the first character decides: "r" and "Retry" try again, while an empty line or any
    // other answer cancels.
    return !answer.empty() && (answer[0] == 'r' || answer[0] == 'R');
}

int runWhoisCommand(const ToolInvocation& invocation, ToolContext& context) {
    NetToolsLinux tools;
    const std::string server = keys::readText(context.paths.settingsIni, keys::kMiscWhoisServer);
    const WhoisOutcome outcome = runWhois(
        invocation.arguments[0], server, tools.resolver, [&context] { return askOnTerminal(context); },
        context.language);
    std::string text = outcome.text;
    // Lines end with a CR LF in the window's text; a terminal wants a bare LF.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only when an LF follows; a lone CR stays. "a\r\nb\rc" becomes "a\nb\rc".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out.push_back(text[i]);
    }
    // When the query did not run, the text holds the reason and goes to standard error.
    if (!outcome.ran) {
        context.err << invocation.option << ": " << out << '\n' << std::flush;
        return 1;
    }
    // Ends the output with a line break, but adds none to an empty text, which prints nothing.
    if (!out.empty() && out.back() != '\n') {
        out.push_back('\n');
    }
    context.out << out << std::flush;
    return 0;
}

}  // namespace

ToolCommand netstatCommand() {
    return ToolCommand{.option = "--netstat",
                       .synopsis = "[--resolve]",
                       .help = "print the TCP connections (--resolve: with the remote names) and exit",
                       .minArguments = 0,
                       .maxArguments = 0,
                       .flags = {kResolveFlag},
                       .run = runNetstat};
}

// runPingCommand reads arguments[0] unchecked and so relies on the minimum of 1; the optional
// COUNT it tests for itself.
ToolCommand pingCommand() {
    return ToolCommand{.option = "--ping",
                       .synopsis = "HOST [COUNT]",
                       .help = "send COUNT ICMP echoes to HOST (5 by default), one line each, and exit",
                       .minArguments = 1,
                       .maxArguments = 2,
                       .flags = {},
                       .run = runPingCommand};
}

ToolCommand tracerouteCommand() {
    return ToolCommand{.option = "--traceroute",
                       .synopsis = "HOST",
                       .help = "print the route to HOST, one line per hop, and exit",
                       .minArguments = 1,
                       .maxArguments = 1,
                       .flags = {},
                       .run = runTracerouteCommand};
}

// The minimum of 1 covers the unchecked arguments[0] in runWhoisCommand.
ToolCommand whoisCommand() {
    return ToolCommand{.option = "--whois",
                       .synopsis = "QUERY",
                       .help = "print the whois record of QUERY's address (MISCELLANEOUS/WHOISSERVER) and exit",
                       .minArguments = 1,
                       .maxArguments = 1,
                       .flags = {},
                       .run = runWhoisCommand};
}

}  // namespace quibnet
