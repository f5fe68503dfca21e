#include "notify/SmtpMail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quibnet {
namespace {

using Pieces = std::vector<std::string>;

TEST(SplitList, KeepsEveryPieceAsItIs) {
    struct Case {
        const char* text;
        Pieces pieces;
    };
    const std::vector<Case> cases = {
        {"a,b", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"a,", {"a", ""}},
        {",", {"", ""}},
        {"", {""}},
        {" a, b ", {" a", " b "}},  // nothing is trimmed
        {"solo@example.com", {"solo@example.com"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitList(c.text, ","), c.pieces);
    }
    EXPECT_EQ(SplitList("a;;b;c", ";;"), (Pieces{"a", "b;c"}));
}

// The reverse of the encoder, to check every bit of it.
std::string decodeBase64(const std::vector<std::string>& lines) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const std::string& line : lines) {
        for (const char c : line) {
            if (c == '=') {
                continue;
            }
            bits = (bits << 6) | static_cast<std::uint32_t>(alphabet.find(c));
            count += 6;
            if (count >= 8) {
                count -= 8;
                out += static_cast<char>((bits >> count) & 0xFF);
            }
        }
    }
    return out;
}

TEST(EncodeBase64Lines, MatchesTheStandardVectors) {
    struct Case {
        const char* data;
        const char* encoded;
    };
    const std::vector<Case> cases = {{"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
                                     {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(EncodeBase64Lines(c.data), (Pieces{c.encoded}));
    }
    EXPECT_TRUE(EncodeBase64Lines("").empty());
    EXPECT_EQ(EncodeBase64Lines(std::string("\xff\xfe\x00", 3)), (Pieces{"//4A"}));
}

TEST(EncodeBase64Lines, BreaksLinesAfterSixtyCharacters) {
    struct Case {
        std::size_t bytes;
        std::vector<std::size_t> lineLengths;
        const char* lastEnd;
    };
    const std::vector<Case> cases = {
        {44, {60}, "="},      // 14 blocks and 2 bytes: one line of 60 ending in "="
        {45, {60}, ""},       // exactly 15 blocks: one full line
        {46, {60, 4}, "=="},  // one byte more: a second line of one block
        {47, {60, 4}, "="},   //
        {90, {60, 60}, ""},   //
        {91, {60, 60, 4}, "=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string data(c.bytes, 'x');
        const Pieces lines = EncodeBase64Lines(data);
        std::vector<std::size_t> lengths;
        for (const std::string& line : lines) {
            lengths.push_back(line.size());
        }
        EXPECT_EQ(lengths, c.lineLengths);
        const std::string last = lines.back();
        const std::string end = c.lastEnd;
        EXPECT_EQ(last.substr(last.size() - end.size()), end);
        EXPECT_NE(last[last.size() - end.size() - 1], '=');
        EXPECT_EQ(decodeBase64(lines), data);
    }
}

TEST(EncodeBase64Lines, RoundTripsEveryByteValue) {
    std::string data;
    for (int i = 0; i < 256 * 3 + 2; ++i) {
        data += static_cast<char>((i * 37 + 11) & 0xFF);
    }
    for (std::size_t size = 0; size <= data.size(); size += 7) {
        SCOPED_TRACE(size);
        EXPECT_EQ(decodeBase64(EncodeBase64Lines(data.substr(0, size))), data.substr(0, size));
    }
}

TEST(SanitizeHeaderValue, RemovesLineEndsAndNul) {
    struct Case {
        std::string value;
        std::string clean;
    };
    const std::vector<Case> cases = {
        {"Quibnet Alerts", "Quibnet Alerts"},
        {"Eve\r\nBcc: evil@example.com", "EveBcc: evil@example.com"},
        {"a@example.com\nRCPT TO: evil@example.com", "a@example.comRCPT TO: evil@example.com"},
        {"a@example.com\r", "a@example.com"},
        {std::string("a@exa\0mple.com", 14), "a@example.com"},
        {"\r\n\r\n", ""},
        {"Adresse changée\t(tab kept)", "Adresse changée\t(tab kept)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clean);
        EXPECT_EQ(SanitizeHeaderValue(c.value), c.clean);
    }
}

TEST(MailSettings, CompleteNeedsServerSenderAndRecipients) {
    const MailSettings full{"smtp.example.net", "me@example.net", "", "you@example.net"};
    EXPECT_TRUE(full.complete());  // the display name may be empty
    MailSettings s = full;
    s.server.clear();
    EXPECT_FALSE(s.complete());
    s = full;
    s.fromAddress.clear();
    EXPECT_FALSE(s.complete());
    s = full;
    s.toList.clear();
    EXPECT_FALSE(s.complete());
}

}  // namespace
}  // namespace quibnet
