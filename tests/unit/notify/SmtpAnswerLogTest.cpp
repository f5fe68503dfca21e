#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notify/AnswerLog.h"

namespace quibnet {
namespace {

using Lines = std::vector<std::string>;

TEST(AnswerLogLines, OneEventLinePerAnswerLine) {
    struct Case {
        std::string answer;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"good 192.0.2.7", {"good 192.0.2.7"}},
        {"good 192.0.2.7\r\n", {"good 192.0.2.7"}},
        {"nochg 192.0.2.7\n", {"nochg 192.0.2.7"}},
        {"a\r\nb\nc", {"a", "b", "c"}},
        {"a\n\nb\n", {"a", "", "b"}},  // an empty line inside the answer is a line too
        {"\n", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(AnswerLogLines(c.answer, 1), c.lines);
    }
}

TEST(AnswerLogLines, KeepsFiftyLinesOfAtMost259CharactersAndSaysWhatWasLeftOut) {
    // 50 lines fit whole.
    std::string fifty;
    for (int i = 0; i < 50; ++i) {
        fifty += "line " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(AnswerLogLines(fifty, 1).size(), 50U);

    // 53 lines: 3 left out (their characters counted), one closing line.
    const std::string answer = fifty + "abc\nde\nf";
    Lines lines = AnswerLogLines(answer, 1);
    ASSERT_EQ(lines.size(), 51U);
    EXPECT_EQ(lines[49], "line 49");
    EXPECT_EQ(lines[50], "Answer cut: 3 lines and 6 characters not shown");
    EXPECT_EQ(AnswerLogLines(answer, 0)[50], "Réponse tronquée : 3 lignes et 6 caractères non affichés");

    // A long line is cut to 259 characters, counted in characters, never in the middle of one.
    const std::string accents(300, 'x');
    std::string wide;
    for (int i = 0; i < 260; ++i) {
        wide += "é";
    }
    lines = AnswerLogLines(accents + "\n" + wide, 1);
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], std::string(259, 'x'));
    EXPECT_EQ(lines[1].size(), 259U * 2);
    EXPECT_EQ(lines[2], "Answer cut: 0 lines and 42 characters not shown");
}

}  // namespace
}  // namespace quibnet
