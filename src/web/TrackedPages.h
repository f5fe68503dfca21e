#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"

namespace quibnet {

// QUIBTRAK.TXT in the app folder: one section per tracked page, named by the page's title as the
// user typed it. Names match without regard to case; the checks write the keys in these
// capitals, the window reads them in any spelling.
inline constexpr const char* kTrackedPagesFileName = "QUIBTRAK.TXT";
namespace trackkey {
inline constexpr std::string_view kUrl = "URL";                // written by the add dialog
inline constexpr std::string_view kError = "ERROR";            // "1" after a failed download, "0" after a good one
inline constexpr std::string_view kErrorMsg = "ERRORMSG";      // the download's error text, or "OK"
inline constexpr std::string_view kChecksum = "CHECKSUM";      // MD5 of the downloaded copy (32 hex digits)
inline constexpr std::string_view kPageSize = "PAGESIZE";      // size of the downloaded copy, "%u"
inline constexpr std::string_view kLastCheck = "LASTCHECK";    // last good download, seconds since 1970 UTC, "%u"
inline constexpr std::string_view kLastChange = "LASTCHANGE";  // last download found changed, same form
}  // namespace trackkey
inline constexpr std::string_view kTrackOk = "OK";
// CHECKSUM when no digest could be made (the TLS library gives no MD5 on a FIPS-only system).
inline constexpr std::string_view kTrackChecksumFailed = "Fail";
// The file's own section, written when the window finds no file: listed and checked like a page
// (it has no URL, so its check fails).
inline constexpr std::string_view kTrackOwnSection = "QuibTrak";
inline constexpr std::string_view kTrackOwnKey = "Initialization";
// The room of the classic section list: pages beyond it are not listed, so never checked.
inline constexpr std::size_t kTrackSectionBytes = 26000;

// One page as the file holds it now.
struct TrackedPage {
    std::string title;
    std::string url;
    bool failed = false;  // Error not 0
    std::string errorMessage;
    std::uint32_t lastCheck = 0;   // 0: never
    std::uint32_t lastChange = 0;  // 0: never
};

// Loading the list: every page of the file in file order. When the file does not exist, it is
// created afterwards with the file's own section, which the next load lists.
std::vector<TrackedPage> loadTrackedPages(const std::filesystem::path& file);

// Whether title names a page of the list (without regard to case, as the file matches names).
bool isTrackedPage(const std::filesystem::path& file, std::string_view title);

// The add dialog's title as a section name: the blanks around it dropped (the file would drop
// them anyway). A title that is empty then, or that holds ']' (a section header cannot), is
// refused by addTrackedPage.
std::string trackTitleOf(std::string_view typed);
bool titleHasBracket(std::string_view title);

// Adding: writes URL into the section of the title (an existing one keeps its other keys).
// Removing: deletes the whole section. False when the file could not be written.
bool addTrackedPage(const std::filesystem::path& file, std::string_view title, std::string_view url);
bool removeTrackedPage(const std::filesystem::path& file, std::string_view title);

// ---- What the window shows ----

// The four columns of a row: the title, the URL, the last change (a local date, or "Not yet
// downloaded" when there is none) and the last check (the error text while the last download
// failed; otherwise a local date, or "Not yet checked").
struct TrackRow {
    static constexpr int kColumns = 4;
    std::string columns[kColumns];
    const std::string& title() const { return columns[0]; }
    const std::string& url() const { return columns[1]; }
};
TrackRow trackRowOf(const TrackedPage& page, const Clock& clock, int language);
// The dates of a row alone: the last good download or "Not yet checked", the last change found
// or "Not yet downloaded".
std::string lastCheckText(const TrackedPage& page, const Clock& clock, int language);
std::string lastChangeText(const TrackedPage& page, const Clock& clock, int language);
// A time of the file as a local date: "%02d/%02d/%04d @ %02d:%02d:%02d".
inline constexpr const char* kTrackTimeFormat = "%02d/%02d/%04d @ %02d:%02d:%02d";
std::string trackTimeText(std::uint32_t secondsSinceEpoch, const Clock& clock);
// The headings of the four columns in the language; the URL's is the same in both.
inline constexpr std::string_view kTrackUrlHeading = "URL";
std::vector<std::string> trackHeadings(int language);

// The check button: "EZTrack", or "EZTrack (%u)" with the number of checks running.
std::string trackButtonText(std::size_t running, int language);

// Sorting by a heading: the rows by the text of the column, byte by byte (as unsigned bytes),
// descending or ascending; rows of equal text keep their order.
void sortTrackRows(std::vector<TrackRow>& rows, int column, bool descending);
// The direction of each sort: a click on the column of the last sort reverses it, a click on
// another column keeps it; it starts descending, so a first click sorts a column descending and
// a second one ascending.
class TrackSortOrder {
public:
    // A click on the heading of column: whether the sort it asks for is descending.
    bool click(int column);
    int lastColumn() const { return lastColumn_; }

private:
    int lastColumn_ = -1;
    bool descending_ = true;
};

}  // namespace quibnet
