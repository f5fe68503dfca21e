/*
 * Prints the saved traffic as one row per day, or as the hours of one chosen day, in either case
 * as an aligned table or a JSON array. runStats loads the whole history first; a date argument
 * then selects printHours instead of printDays, and the JSON flag selects the form inside them.
 * The tables take their cells from the text functions of the statistics code, while the JSON is
 * written from the raw figures. A text that is no date, or a date with no row, gives status 2.
 */
#include "app/commands/Stats.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "base/FormatText.h"
#include "base/StringTable.h"
#include "traffic/DayHistory.h"
#include "traffic/StatsLoader.h"
#include "traffic/StatsTable.h"

namespace quibnet {
namespace {

constexpr std::string_view kJsonFlag = "--json";
constexpr std::size_t kColumnGap = 2;
// JSON member names and the averages as the dialog rounds them.
constexpr const char* kJsonAverageFormat = "%.2f";

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long,
// counts as 1 and accented titles stay aligned.
std::size_t charsOf(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A table as the dialog's list shows it: the titles, then the rows; the first column to the left,
// the figures to the right, so their units line up.
void printTable(std::ostream& out, const std::vector<std::string>& titles,
                const std::vector<std::vector<std::string>>& rows) {
    // There is one width per title, and rows index into it without a check, so a row must not have
    // more cells than there are titles.
    std::vector<std::size_t> widths;
    for (const std::string& title : titles) {
        widths.push_back(charsOf(title));
    }
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], charsOf(row[c]));
        }
    }
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // The widths are maxima over these same cells, so this difference cannot go below
            // zero.
            const std::string pad(widths[c] - charsOf(cells[c]), ' ');
            if (c > 0) {
                text += std::string(kColumnGap, ' ');
            }
            // The first cell is padded after its text, the others before it: in a column 8 wide,
            // "512 KB" gets 2 blanks in front. A first cell that is also the last gets no padding,
            // so no line ends in blanks added here.
            text += c == 0 ? cells[c] + (c + 1 < cells.size() ? pad : "") : pad + cells[c];
        }
        out << text << '\n';
    };
    line(titles);
    for (const auto& row : rows) {
        line(row);
    }
}

// A JSON string: quotes, backslashes and control characters escaped; bytes that are not UTF-8
// (a file name may hold any) become U+FFFD so the output stays valid JSON.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    // The loop head does not advance i; each branch must step over exactly the bytes it used, or
    // the loop would stall or skip text.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            out += formatText("\\u%04x", c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            const std::size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            // A sequence cut off by the end of the text is refused here, which also keeps text[i +
            // k] below in range.
            bool valid = length > 0 && i + length <= text.size();
            for (std::size_t k = 1; valid && k < length; ++k) {
                valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            }
            if (valid) {
                out.append(text.substr(i, length));
                i += length;
            } else {
                out += "\\ufffd";
                ++i;
            }
        }
    }
    return out + "\"";
}

// The conversion to double comes before the division, so fractions survive: 8640 kilobytes over
// 86400 seconds give "0.10". The seconds must not be zero; the callers pass the day and hour
// constants.
std::string average(std::uint64_t kilobytes, int seconds) {
    return formatText(kJsonAverageFormat, static_cast<double>(kilobytes) / seconds);
}

// The five titles of a list, from dayColumnTitle or hourColumnTitle.
template <class TitleOf>
std::vector<std::string> titlesOf(TitleOf title, int language) {
    // Runs over the same kStatsColumns as the cell loops below, which gives printTable as many
    // titles as cells.
    std::vector<std::string> titles;
    for (int c = 0; c < kStatsColumns; ++c) {
        titles.push_back(tr(title(c), language));
    }
    return titles;
}

void printDays(ToolContext& context, const std::vector<DayRow>& rows, bool json) {
    if (json) {
        context.out << '[';
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const DayRow& row = rows[i];
            // The comma goes before each object except the first, so none is left hanging before
            // the closing bracket. A row without a date gets null and is told apart by its file
            // name.
            context.out << (i == 0 ? "" : ",") << "\n  {\"date\": " << (row.date ? std::to_string(*row.date) : "null")
                        << ", \"file\": " << jsonString(row.fileName) << ", \"download_kb\": " << row.downKB
                        << ", \"upload_kb\": " << row.upKB
                        << ", \"average_download_kb_s\": " << average(row.downKB, kSecondsPerDay)
                        << ", \"average_upload_kb_s\": " << average(row.upKB, kSecondsPerDay) << '}';
        }
        // With no rows the bracket closes at once and the output is "[]"; otherwise it stands on
        // its own line.
        context.out << (rows.empty() ? "]\n" : "\n]\n");
        return;
    }
    std::vector<std::vector<std::string>> cells;
    for (const DayRow& row : rows) {
        std::vector<std::string> line;
        for (int c = 0; c < kStatsColumns; ++c) {
            line.push_back(dayCellText(row, c));
        }
        cells.push_back(std::move(line));
    }
    printTable(context.out, titlesOf(dayColumnTitle, context.language), cells);
}

// Prints a row for every hour, including those without traffic, so the number of rows does not
// depend on the data.
void printHours(ToolContext& context, int date, const DayTraffic& day, bool json) {
    if (json) {
        context.out << '[';
        for (int h = 0; h < kHoursPerDay; ++h) {
            const std::uint32_t down = day.down[static_cast<std::size_t>(h)];
            const std::uint32_t up = day.up[static_cast<std::size_t>(h)];
            context.out << (h == 0 ? "" : ",") << "\n  {\"date\": " << date << ", \"hour\": " << h
                        << ", \"download_kb\": " << down << ", \"upload_kb\": " << up
                        << ", \"average_download_kb_s\": " << average(down, kSecondsPerHour)
                        << ", \"average_upload_kb_s\": " << average(up, kSecondsPerHour) << '}';
        }
        context.out << "\n]\n";
        return;
    }
    std::vector<std::vector<std::string>> cells;
    for (int h = 0; h < kHoursPerDay; ++h) {
        std::vector<std::string> line;
        for (int c = 0; c < kStatsColumns; ++c) {
            line.push_back(hourCellText(h, day, c));
        }
        cells.push_back(std::move(line));
    }
    printTable(context.out, titlesOf(hourColumnTitle, context.language), cells);
}

int runStats(const ToolInvocation& invocation, ToolContext& context) {
    const bool json = invocation.hasFlag(kJsonFlag);
    const std::filesystem::path folder = dayLogFolderOf(context.paths);
    // The loader's signature asks for this; nothing here reads it.
    WorkProgress progress;
    // The rows the dialog would show, read the same way.
    const LoadedHistory history = StatsThreadProc(
        folder, [] { return false; }, progress);
    // Without a date, an empty history is no error: the table shows its titles alone, the JSON an
    // empty array, and the status is 0.
    if (invocation.arguments.empty()) {
        printDays(context, history.rows, json);
        context.out << std::flush;
        return 0;
    }
    const std::string& text = invocation.arguments.front();
    const std::optional<int> date = parseDate(text);
    if (!date) {
        context.err << "--stats: '" << text << "' is not a date: give the day as YYYYMMDD\n" << std::flush;
        return 2;
    }
    // r.date is optional, and an empty one never equals a number, so rows without a date are
    // passed over.
    const auto row =
        std::find_if(history.rows.begin(), history.rows.end(), [&](const DayRow& r) { return r.date == *date; });
    if (row == history.rows.end()) {
        context.err << "--stats: no traffic was saved on " << displayDate(*date) << " (no "
                    << (folder / dayLogNameOf(*date)).string() << ")\n"
                    << std::flush;
        // A day without traffic is an empty range of one day, as for --export.
        return 2;
    }
    // The hours come from the day's own file, opened under the name the row found above gives
    // rather than one rebuilt from the date.
    const Result<DayLogFolder> logs = DayLogFolder::open(folder);
    printHours(context, *date, logs ? logs->readDay(row->fileName) : DayTraffic{}, json);
    context.out << std::flush;
    return 0;
}

}  // namespace

// The date is the single optional argument; runStats tells the two modes apart by whether it is
// there.
ToolCommand statsCommand() {
    return ToolCommand{.option = "--stats",
                       .synopsis = "[YYYYMMDD] [--json]",
                       .help = "print the traffic of every day, or of one day's hours, and exit",
                       .minArguments = 0,
                       .maxArguments = 1,
                       .flags = {kJsonFlag},
                       .run = runStats};
}

}  // namespace quibnet
