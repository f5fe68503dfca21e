/*
 * Adds up the byte counts in the SMB client's statistics text, line by line. Each line is tried
 * against the SMB2/3 tags first and the SMB1 tags after, and whatever number follows a matching
 * tag goes into the running totals.
 */
#include "support/CifsStatsText.h"

#include <cstddef>
#include <optional>

namespace quibnet::support {
namespace {

constexpr std::string_view kBytesReadTag = "Bytes read:";
constexpr std::string_view kBytesWrittenTag = "Bytes written:";
constexpr std::string_view kSmb1ReadsTag = "Reads:";
constexpr std::string_view kSmb1WritesTag = "Writes:";
constexpr std::string_view kSmb1BytesTag = "Bytes:";

// The decimal number that follows `tag` in `line` (blanks skipped), if there is one.
std::optional<unsigned long long> numberAfter(std::string_view line, std::string_view tag) {
    const std::size_t at = line.find(tag);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t i = at + tag.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    // A tag without a digit after it gives no value, which callers can tell from a genuine 0.
    if (i >= line.size() || line[i] < '0' || line[i] > '9') {
        return std::nullopt;
    }
    unsigned long long value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned long long>(line[i] - '0');
    }
    return value;
}

std::string_view trimmedLeft(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

void addLine(std::string_view line, CifsTotals& totals) {
    // Returning once an SMB2/3 tag has matched keeps the line from being counted again by the SMB1
    // tests below.
    if (const auto read = numberAfter(line, kBytesReadTag)) {
        totals.read += *read;
        if (const auto written = numberAfter(line, kBytesWrittenTag)) {
            totals.written += *written;
        }
        return;
    }
    if (const auto written = numberAfter(line, kBytesWrittenTag)) {
        totals.written += *written;
        return;
    }
    const std::string_view text = trimmedLeft(line);
    // "Reads:  12 Bytes: 123" adds 123, since the number is looked for after "Bytes:"; "Reads: 12
    // total 0 failed" has no such tag and adds nothing.
    if (text.starts_with(kSmb1ReadsTag)) {
        if (const auto bytes = numberAfter(text, kSmb1BytesTag)) {
            totals.read += *bytes;
        }
    } else if (text.starts_with(kSmb1WritesTag)) {
        if (const auto bytes = numberAfter(text, kSmb1BytesTag)) {
            totals.written += *bytes;
        }
    }
}

}  // namespace

CifsTotals sumCifsStats(std::string_view text) {
    CifsTotals totals;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        addLine(text.substr(0, end), totals);
        // A last line without LF has been taken whole by the substr above, so the text is emptied
        // to end the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return totals;
}

}  // namespace quibnet::support
