#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Http.h"

namespace quibnet {

// The digest and size of a downloaded page as they are stored and compared: those of the copy
// the page checks have always made, each line of the page (up to its LF, without it) followed by
// CR LF. A CR before an LF is kept, so "a\r\n" counts as "a\r\r\n"; a last line without its LF
// still gets CR LF; an empty page is an empty copy. Computed from the bytes in memory, so no
// file is written and the page's title never becomes part of a path: the digests and sizes of
// files written by older runs compare the same.
struct TrackedCopy {
    std::string checksum;  // CMD5, 32 lowercase hexadecimal digits, or "Fail" without a digest
    std::uint64_t size = 0;
};
TrackedCopy trackedCopyOf(std::string_view page);

// What one check of a page did.
struct TrackCheckOutcome {
    enum class Kind {
        Good,     // downloaded: ERROR 0, OK, digest, size and last check written (and the last change)
        Failed,   // not downloaded: ERROR 1 and the message written, nothing else touched
        Stopped,  // told to stop during the download: nothing written
        Dropped,  // the page was removed or given another URL meanwhile: nothing written
    };
    Kind kind = Kind::Good;
    std::string url;       // as read at the start
    std::string error;     // Failed (and a Dropped failure): the text of ERRORMSG
    bool changed = false;  // Good: LASTCHANGE moved to LASTCHECK
};

// The error text a check stores and logs: CR, LF and NUL as blanks (the file refuses them), at
// most 259 characters.
inline constexpr std::size_t kTrackErrorMaxChars = 259;

// One check of the page title of file (a worker's whole job but its reports), on the calling
// thread: reads the page's URL and downloads it afresh through http. A transport failure, a
// status other than 2xx, or a page over the HTTP client's limit fails the check: ERRORMSG takes
// the library's text, the status's ("HTTP 404 (address not found on the server)") or the
// limit's line in the language, and ERROR "1"; the stored digest, size and dates stay. A good
// download writes ERROR "0", ERRORMSG "OK", CHECKSUM, PAGESIZE and LASTCHECK (now), and also
// LASTCHANGE (the same time) when both the digest and the size differ from the stored ones as
// texts; so a first download counts as a change and a change at the same size does not. Every
// key is its own write through the profile store, which serialises the checks that run at once.
// Before writing, the page must still be in the file with the URL it was downloaded from: a page
// removed meanwhile is not brought back by its check.
TrackCheckOutcome CheckTrackedPage(const std::filesystem::path& file, const std::string& title, int language,
                                   Http& http, const Clock& clock, std::stop_token stop);

}  // namespace quibnet
