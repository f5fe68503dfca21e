/*
 * Reads the profile file of tracked pages into records, turns each record into display strings,
 * and carries out the window's edits to that file. loadTrackedPages yields the records, trackRowOf
 * makes four texts of one, and sortTrackRows orders those texts without going back to the records.
 * No page data is kept between calls, so a caller that wants fresh data loads again. The one state
 * held is the direction in TrackSortOrder, which the caller passes on to sortTrackRows.
 */
#include "web/TrackedPages.h"

#include <algorithm>
#include <system_error>

#include "base/FormatText.h"
#include "base/ProfileStore.h"
#include "base/StringTable.h"

namespace quibnet {
namespace {

// Compared by hand rather than with isspace, whose result depends on the locale and which is
// undefined for negative char values such as UTF-8 bytes. LF is not in the set.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A missing key gives 0, which the display functions show as "never". A signed read of -1294967296
// becomes 3000000000 again through the cast.
std::uint32_t readTime(const std::filesystem::path& file, std::string_view title, std::string_view key) {
    // A "%u" text read back as the same bits.
    return static_cast<std::uint32_t>(profile::readInt(file, title, key, 0));
}

}  // namespace

std::vector<TrackedPage> loadTrackedPages(const std::filesystem::path& file) {
    std::error_code error;
    // Asked before anything is read or written, and with an error_code, so a failing query counts
    // as "not there" instead of throwing.
    const bool existed = std::filesystem::exists(file, error);
    std::vector<TrackedPage> pages;
    for (std::string& title : profile::sectionNames(file, kTrackSectionBytes)) {
        TrackedPage page;
        page.url = profile::readString(file, title, trackkey::kUrl, "");
        page.failed = profile::readInt(file, title, trackkey::kError, 0) != 0;
        page.errorMessage = profile::readString(file, title, trackkey::kErrorMsg, "");
        page.lastCheck = readTime(file, title, trackkey::kLastCheck);
        page.lastChange = readTime(file, title, trackkey::kLastChange);
        // Moved only after the reads above, which still need title as their section name.
        page.title = std::move(title);
        pages.push_back(std::move(page));
    }
    // The result is dropped on purpose: where the file cannot be created, the caller still gets
    // its list.
    if (!existed) {
        (void)profile::writeString(file, kTrackOwnSection, kTrackOwnKey, "");
    }
    return pages;
}

bool isTrackedPage(const std::filesystem::path& file, std::string_view title) {
    const std::vector<std::string> titles = profile::sectionNames(file, kTrackSectionBytes);
    return std::any_of(titles.begin(), titles.end(), [&](const std::string& t) { return profile::sameName(t, title); });
}

// Only the view shrinks until the final copy: "  My page " gives "My page", and blanks alone give
// an empty string.
std::string trackTitleOf(std::string_view typed) {
    while (!typed.empty() && isBlank(typed.front())) {
        typed.remove_prefix(1);
    }
    while (!typed.empty() && isBlank(typed.back())) {
        typed.remove_suffix(1);
    }
    return std::string(typed);
}

bool titleHasBracket(std::string_view title) {
    return title.find(']') != std::string_view::npos;
}

bool addTrackedPage(const std::filesystem::path& file, std::string_view title, std::string_view url) {
    return profile::writeString(file, title, trackkey::kUrl, url);
}

bool removeTrackedPage(const std::filesystem::path& file, std::string_view title) {
    return profile::deleteSection(file, title);
}

// The arguments must follow the order of kTrackTimeFormat, day first: 5, 3, 2024, 14, 7, 9 gives
// "05/03/2024 @ 14:07:09".
std::string trackTimeText(std::uint32_t secondsSinceEpoch, const Clock& clock) {
    const CalendarTime t = clock.localTime(static_cast<std::time_t>(secondsSinceEpoch));
    return formatText(kTrackTimeFormat, t.day, t.month, t.year, t.hour, t.minute, t.second);
}

std::string lastCheckText(const TrackedPage& page, const Clock& clock, int language) {
    return page.lastCheck != 0 ? trackTimeText(page.lastCheck, clock) : tr(str::kNotYetChecked, language);
}

std::string lastChangeText(const TrackedPage& page, const Clock& clock, int language) {
    return page.lastChange != 0 ? trackTimeText(page.lastChange, clock) : tr(str::kNotYetDownloaded, language);
}

// The column indices must match the order of trackHeadings, because a heading's index is also the
// sort column.
TrackRow trackRowOf(const TrackedPage& page, const Clock& clock, int language) {
    TrackRow row;
    row.columns[0] = page.title;
    row.columns[1] = page.url;
    row.columns[2] = lastChangeText(page, clock, language);
    row.columns[3] = page.failed ? page.errorMessage : lastCheckText(page, clock, language);
    return row;
}

std::vector<std::string> trackHeadings(int language) {
    return {tr(str::kColumnWebSite, language), std::string(kTrackUrlHeading), tr(str::kColumnLastChange, language),
            tr(str::kColumnLastCheck, language)};
}

std::string trackButtonText(std::size_t running, int language) {
    if (running == 0) {
        return tr(str::kEzTrack, language);
    }
    // The table's third text is a format with one "%u", hence the narrowing to unsigned below; the
    // std::string provides the terminating NUL that c_str() needs.
    const std::string format(StringTable::builtIn().third(str::kEzTrack));
    return formatText(format.c_str(), static_cast<unsigned>(running));
}

void sortTrackRows(std::vector<TrackRow>& rows, int column, bool descending) {
    if (column < 0 || column >= TrackRow::kColumns) {
        return;
    }
    const auto index = static_cast<std::size_t>(column);
    // std::string compares as unsigned bytes (char_traits<char>), as the classic byte compare.
    std::stable_sort(rows.begin(), rows.end(), [&](const TrackRow& a, const TrackRow& b) {
        // Descending swaps the operands instead of negating the result: a negated "less" would be
        // true for equal texts, which breaks the ordering std::stable_sort requires.
        return descending ? b.columns[index] < a.columns[index] : a.columns[index] < b.columns[index];
    });
}

// From a new object, clicks on columns 2, 2, 0, 0 return true, false, false, true.
bool TrackSortOrder::click(int column) {
    if (column == lastColumn_) {
        descending_ = !descending_;
    }
    lastColumn_ = column;
    return descending_;
}

}  // namespace quibnet
