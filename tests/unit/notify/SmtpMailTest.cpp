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

// The decoder's side of RFC 2047 B words, to check the encoder against.
std::string decodeHeaderText(const std::string& header) {
    std::string out;
    std::size_t at = 0;
    while ((at = header.find("=?UTF-8?B?", at)) != std::string::npos) {
        const std::size_t start = at + 10;
        const std::size_t end = header.find("?=", start);
        out += decodeBase64({header.substr(start, end - start)});
        at = end + 2;
    }
    return out;
}

TEST(EncodeHeaderText, KeepsAsciiAndEncodesTheRestInWordsOfAtMost75Characters) {
    EXPECT_EQ(EncodeHeaderText("IP address changed (192.0.2.7)"), "IP address changed (192.0.2.7)");
    EXPECT_EQ(EncodeHeaderText("a\r\nBcc: x"), "aBcc: x");
    const std::string french = "Echec de la mise à jour FTP";
    const std::string encoded = EncodeHeaderText(french);
    EXPECT_EQ(encoded, "=?UTF-8?B?RWNoZWMgZGUgbGEgbWlzZSDDoCBqb3VyIEZUUA==?=");
    // A long text: several words on folded lines, none cutting "é" (two bytes) in two.
    std::string long_;
    for (int i = 0; i < 40; ++i) {
        long_ += "é";
    }
    long_ += " fin";
    const std::string folded = EncodeHeaderText(long_);
    std::size_t start = 0;
    int words = 0;
    while (start < folded.size()) {
        std::size_t end = folded.find("\r\n ", start);
        const std::string word = folded.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_LE(word.size(), 75u);
        EXPECT_EQ(word.rfind("=?UTF-8?B?", 0), 0u);
        const std::string text = decodeHeaderText(word);
        EXPECT_FALSE(text.empty());
        EXPECT_NE(static_cast<unsigned char>(text[0]) & 0xC0, 0x80) << "a word starts inside a character";
        ++words;
        start = end == std::string::npos ? folded.size() : end + 3;
    }
    EXPECT_GE(words, 2);
    EXPECT_EQ(decodeHeaderText(folded), long_);
}

TEST(FormatMailbox, BareAddressQuotedNameOrEncodedName) {
    EXPECT_EQ(FormatMailbox("", "alerts@example.com"), "alerts@example.com");
    EXPECT_EQ(FormatMailbox("Quibnet Alerts", "alerts@example.com"), "\"Quibnet Alerts\" <alerts@example.com>");
    EXPECT_EQ(FormatMailbox("Joe \"the\" Box\\", "j@example.com"), "\"Joe \\\"the\\\" Box\\\\\" <j@example.com>");
    EXPECT_EQ(FormatMailbox("Frédéric", "f@example.com"), "=?UTF-8?B?RnLDqWTDqXJpYw==?= <f@example.com>");
    EXPECT_EQ(FormatMailbox("\r\n", "a@example.com\r\n"), "a@example.com");
}

TEST(FormatMailDate, IsRfc5322WithTheLocalOffset) {
    CalendarTime t;
    t.year = 2002;
    t.month = 3;
    t.day = 5;
    t.hour = 21;
    t.minute = 7;
    t.second = 9;
    t.weekday = 2;
    t.utcOffsetMinutes = 60;
    EXPECT_EQ(FormatMailDate(t), "Tue, 05 Mar 2002 21:07:09 +0100");
    t.utcOffsetMinutes = -330;
    t.month = 12;
    t.weekday = 0;
    EXPECT_EQ(FormatMailDate(t), "Sun, 05 Dec 2002 21:07:09 -0530");
    t.utcOffsetMinutes = 0;
    EXPECT_EQ(FormatMailDate(t), "Sun, 05 Dec 2002 21:07:09 +0000");
}

TEST(ClientDomain, FullHostNameOrTheAddressLiteral) {
    EXPECT_EQ(ClientDomain("box.example.net", "192.0.2.1"), "box.example.net");
    EXPECT_EQ(ClientDomain("box", "192.0.2.1"), "[192.0.2.1]");
    EXPECT_EQ(ClientDomain("box", "2001:db8::1"), "[IPv6:2001:db8::1]");
    EXPECT_EQ(ClientDomain("-bad.example.net", "192.0.2.1"), "[192.0.2.1]");
    EXPECT_EQ(ClientDomain("bad..example", "192.0.2.1"), "[192.0.2.1]");
    EXPECT_EQ(ClientDomain("under_score.example", "192.0.2.1"), "[192.0.2.1]");
    EXPECT_EQ(ClientDomain("", ""), "");
}

TEST(ParseEhloReply, FindsStartTlsAndTheLoginMechanisms) {
    struct Case {
        const char* reply;
        bool startTls, plain, login;
    };
    const Case cases[] = {
        {"250-mx.example.net\r\n250-PIPELINING\r\n250-STARTTLS\r\n250 8BITMIME\r\n", true, false, false},
        {"250-mx.example.net\r\n250-AUTH LOGIN PLAIN\r\n250 HELP\r\n", false, true, true},
        {"250-mx.example.net\r\n250-auth=login\r\n250 SIZE 1000\r\n", false, false, true},
        {"250-mx.example.net\r\n250 AUTH CRAM-MD5 XOAUTH2\r\n", false, false, false},
        {"250 STARTTLS\r\n", false, false, false},  // the first line names the server
        {"502 not implemented\r\n", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const SmtpExtensions e = ParseEhloReply(c.reply);
        EXPECT_EQ(e.startTls, c.startTls);
        EXPECT_EQ(e.authPlain, c.plain);
        EXPECT_EQ(e.authLogin, c.login);
    }
}

TEST(AuthPlainResponse, IsBase64OfNulUserNulPassword) {
    EXPECT_EQ(AuthPlainResponse("tim", "tanstaaftanstaaf"), "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");  // RFC 4616's example
    EXPECT_EQ(decodeBase64({AuthPlainResponse("joe", "s3cr:et")}), std::string("\0joe\0s3cr:et", 12));
}

TEST(DefaultSmtpPort, FollowsTheSecurity) {
    EXPECT_EQ(defaultSmtpPort(kMailSecurityPlain), 25);
    EXPECT_EQ(defaultSmtpPort(kMailSecurityStartTls), 587);
    EXPECT_EQ(defaultSmtpPort(kMailSecurityTls), 465);
    EXPECT_EQ(defaultSmtpPort(7), 25);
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
