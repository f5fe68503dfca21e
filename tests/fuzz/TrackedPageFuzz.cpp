// Fuzz target for the copy of a downloaded page whose digest and size a page check stores
// (trackedCopyOf): the whole input is the page's body. The copy is rebuilt here byte by byte, by
// a reading of the target's own, and the digest and size must be those of that copy: the page's
// lines, each followed by CR LF, nothing joined, split, lost or added. A copy is not its own copy
// (a CR before an LF stays in the line), so the target checks what a copy's copy must be instead.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Http.h"
#include "web/MD5.h"
#include "web/TrackCheck.h"
#include "web/TrackedPages.h"

namespace {

using namespace quibnet;
using fuzz::check;

// The page check stores the size as a 32-bit number: the largest copy of a page the HTTP client
// accepts (below) must fit.
static_assert(2 * std::uint64_t{kHttpMaxBodyBytes} + 1 <= UINT32_MAX);

// The copy by our own reading: every byte as it is but LF, which becomes CR LF, and a CR LF after
// a last line without its LF.
std::string copyOf(std::string_view page) {
    std::string copy;
    copy.reserve(2 * page.size() + 2);
    for (const char c : page) {
        if (c == '\n') {
            copy += '\r';
        }
        copy += c;
    }
    if (!page.empty() && page.back() != '\n') {
        copy += "\r\n";
    }
    return copy;
}

std::vector<std::string_view> split(std::string_view text, std::string_view end) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t at = text.find(end);
        lines.push_back(text.substr(0, at));
        text.remove_prefix(at == std::string_view::npos ? text.size() : at + end.size());
    }
    return lines;
}

bool isHexDigest(std::string_view text) {
    return text.size() == CMD5::kHexDigits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void checkCopy(const TrackedCopy& got, const std::string& expected, bool md5Usable, std::string_view page) {
    check(got.size == expected.size(), "the size is not that of the copy", page);
    if (md5Usable) {
        check(isHexDigest(got.checksum), "the digest is not 32 lowercase hex digits", got.checksum);
        check(got.checksum == CMD5::digestOf(expected), "the digest is not that of the copy", page);
    } else {
        check(got.checksum == kTrackChecksumFailed, "no digest but not \"Fail\"", got.checksum);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool md5Usable = CMD5().usable();
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const TrackedCopy copy = trackedCopyOf(page);
    const std::string expected = copyOf(page);
    checkCopy(copy, expected, md5Usable, page);

    // The size by counting: a CR before every LF, and CR LF after a last line without one. So a
    // copy is at most twice the page and a byte, and a page within the HTTP client's limit has a
    // size that the check's 32-bit text holds.
    const auto lfs = static_cast<std::uint64_t>(std::count(page.begin(), page.end(), '\n'));
    const bool unended = !page.empty() && page.back() != '\n';
    check(copy.size == page.size() + lfs + (unended ? 2 : 0), "the size is not counted right", page);
    check(copy.size <= 2 * std::uint64_t{page.size()} + 1 && (page.empty() == (copy.size == 0)),
          "a copy of impossible size", page);

    // Every line of the page, in order and byte for byte, is a line of the copy ended by CR LF:
    // the page's lines contain no LF, so CR LF in the copy is only ever a line's end.
    const std::vector<std::string_view> pageLines = split(page, "\n");
    check(expected.empty() || expected.ends_with("\r\n"), "the copy does not end with CR LF", page);
    check(split(expected, "\r\n") == pageLines, "the copy's lines are not the page's", page);

    // The last line's missing LF changes nothing.
    if (unended) {
        const TrackedCopy ended = trackedCopyOf(std::string(page) + '\n');
        check(ended.size == copy.size && ended.checksum == copy.checksum, "a final LF changes the copy", page);
    }

    // A copy's own copy: the same lines, each with one more CR before its end.
    std::string twice;
    for (const std::string_view line : pageLines) {
        twice.append(line).append("\r\r\n");
    }
    checkCopy(trackedCopyOf(expected), twice, md5Usable, page);
    return 0;
}
