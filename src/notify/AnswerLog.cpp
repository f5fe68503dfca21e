/*
 * Splits a server's answer into event lines while keeping two running totals, lines dropped and
 * characters dropped, from which the closing line is made. Lengths are counted in UTF-8
 * characters, not bytes.
 */
#include "notify/AnswerLog.h"

#include <cstdio>

#include "base/FormatText.h"

namespace quibnet {
namespace {

// Continuation bytes (10xxxxxx) are skipped, so "é", stored as C3 A9, counts as one.
std::size_t charCount(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;  // UTF-8 lead bytes
    }
    return n;
}

}  // namespace

std::vector<std::string> AnswerLogLines(std::string_view answer, int language) {
    std::vector<std::string> lines;
    std::size_t linesLeft = 0;
    std::size_t charsLeft = 0;
    std::size_t start = 0;
    while (start < answer.size()) {
        std::size_t end = answer.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? answer.size() : end + 1;
        if (end == std::string_view::npos) {
            end = answer.size();
        }
        std::string_view line = answer.substr(start, end - start);
        // The CR goes only when an LF follows it; a CR that ends an unterminated last line is kept
        // as text.
        if (!line.empty() && line.back() == '\r' && end < answer.size()) {
            line.remove_suffix(1);
        }
        start = next;
        const std::size_t chars = charCount(line);
        // Past the limit the loop still runs to the end, only to count.
        if (lines.size() == kAnswerLogLines) {
            ++linesLeft;
            charsLeft += chars;
            continue;
        }
        std::string shown = cutToChars(line, kAnswerLogLineChars);
        // A line of 300 characters shows 259 and adds 41 here.
        charsLeft += chars - charCount(shown);
        lines.push_back(std::move(shown));
    }
    if (linesLeft > 0 || charsLeft > 0) {
        const char* format = kAnswerCutFormat[language == 0 ? 0 : 1];
        char text[160];
        std::snprintf(text, sizeof text, format, linesLeft, charsLeft);
        lines.emplace_back(text);
    }
    return lines;
}

}  // namespace quibnet
