#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quibnet {

// A server's answer goes to the event list one line per line, but a page of megabytes must not
// flood it: at most kAnswerLogLines lines of at most kAnswerLogLineChars characters, then one
// line saying how much was left out.
inline constexpr std::size_t kAnswerLogLines = 50;
inline constexpr std::size_t kAnswerLogLineChars = 259;
// The closing line of a cut answer, French and English: lines not shown, then characters left out
// in all (those of the lines not shown and the ends of the lines cut).
inline constexpr std::array<const char*, 2> kAnswerCutFormat = {
    "Réponse tronquée : %zu lignes et %zu caractères non affichés",
    "Answer cut: %zu lines and %zu characters not shown",
};

// The event lines of an answer: its lines (ended by LF or CR LF; a last line without an end
// counts, an empty answer has none), each cut to kAnswerLogLineChars characters, at most
// kAnswerLogLines of them, then the closing line when anything was left out.
std::vector<std::string> AnswerLogLines(std::string_view answer, int language);

}  // namespace quibnet
