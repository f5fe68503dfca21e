// The pure rules of the version check, the user counter and the about box: the addresses made
// from the settings, what an answer gives, the counter day.
#include "notify/WebService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "notify/AboutBox.h"

namespace quibnet {
namespace {

using Address = std::optional<std::string>;

TEST(WebServiceAddress, APageGoesBelowAnHttpBaseAndNothingElseIsABase) {
    struct Case {
        const char* base;
        Address address;  // of "/php/getver.php"
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/php/getver.php"},
        {"https://service.example.net/quibnet", "https://service.example.net/quibnet/php/getver.php"},
        {"https://service.example.net/quibnet///", "https://service.example.net/quibnet/php/getver.php"},
        {"HTTP://Service.Example.NET", "HTTP://Service.Example.NET/php/getver.php"},
        {"http://joe:pw@service.example.net", "http://joe:pw@service.example.net/php/getver.php"},
        // Not an address the pages can go below.
        {"", std::nullopt},
        {"service.example.net", std::nullopt},
        {"ftp://service.example.net", std::nullopt},
        {"file:///etc", std::nullopt},
        {"http://", std::nullopt},
        {"http:///php", std::nullopt},
        {"http://:8080", std::nullopt},
        {"http://service.example.net/?page=", std::nullopt},
        {"http://service.example.net/#top", std::nullopt},
        {"http://service.example.net/a b", std::nullopt},
        {" http://service.example.net", std::nullopt},
        {"http://service.example.net\r\nX-Header: 1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        // Compares optionals, so a refused base must give no value at all; an empty string would
        // fail here.
        EXPECT_EQ(addressUnder(c.base, kGetVersionPath), c.address);
    }
}

TEST(WebServiceAddress, AMailAddressCannotAddHeadersOrParametersToTheMail) {
    struct Case {
        const char* address;
        Address mailto;  // with the subject "subscribe"
    };
    const Case cases[] = {
        {"list@example.net", "mailto:list@example.net?subject=subscribe"},
        {"joe+quibnet@example.net", "mailto:joe%2Bquibnet@example.net?subject=subscribe"},
        {"joe@example.net?cc=spam@example.org", "mailto:joe%40example.net%3Fcc%3Dspam@example.org?subject=subscribe"},
        {"joe@example.net&attach=/etc/passwd", "mailto:joe@example.net%26attach%3D%2Fetc%2Fpasswd?subject=subscribe"},
        {"a b@example.net", "mailto:a%20b@example.net?subject=subscribe"},
        {"\"a@b\"@example.net", "mailto:%22a%40b%22@example.net?subject=subscribe"},
        {"", std::nullopt},
        {"example.net", std::nullopt},
        {"@example.net", std::nullopt},
        {"joe@", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(mailtoAddress(c.address, kListMailSubject), c.mailto);
    }
    // The subject needs the same encoding: a bare "&" would end it and start another field, so "a
    // b&c" must arrive as "a%20b%26c".
    EXPECT_EQ(mailtoAddress("joe@example.net", "a b&c"), "mailto:joe@example.net?subject=a%20b%26c");
}

// The version is the text before the first line end, with the CR of a CR LF dropped. It must have
// 1 to 64 characters, all printable ASCII, and come with a 2xx status. A "<" refuses the line too:
// "1.0 <b>new</b>" is short and printable, yet a page from a login portal would look just like it.
// Nothing is trimmed, so a blank at either end stays part of the version.
TEST(WebServiceAnswer, OnlyAShortPrintableFirstLineOfA2xxAnswerIsAVersion) {
    struct Case {
        const char* name;
        long status;
        // A std::string and not a C string, because one body holds a NUL. As a C string it would
        // end after "1.0" and pass for a good version; built with the length 5, it keeps the NUL
        // and the "x" behind it.
        std::string body;
        // Borrows the alias as a plain optional string; no value means that the answer holds no
        // version.
        Address version;
    };
    const Case cases[] = {
        {"ours", 200, "0.99 build 2351\n", "0.99 build 2351"},
        {"first line of several, CR LF", 200, "1.00 build 2400\r\nreleased 2026-01-01\r\n", "1.00 build 2400"},
        {"no line end", 200, "1.00", "1.00"},
        {"another 2xx", 203, "1.00\n", "1.00"},
        {"64 characters", 200, std::string(64, 'v'), std::string(64, 'v')},
        {"blanks are kept: the comparison is exact", 200, " 0.99 build 2351 \n", " 0.99 build 2351 "},
        {"65 characters", 200, std::string(65, 'v'), std::nullopt},
        {"a portal's page", 200, "<!DOCTYPE html>\n<html><body>Log in</body></html>", std::nullopt},
        {"a tag later in the line", 200, "1.0 <b>new</b>", std::nullopt},
        {"empty answer", 200, "", std::nullopt},
        {"empty first line", 200, "\n1.00\n", std::nullopt},
        {"a tab", 200, "1.0\tbeta", std::nullopt},
        {"a NUL", 200, std::string("1.0\0x", 5), std::nullopt},
        {"not ASCII", 200, "1.0 b\xC3\xAAta", std::nullopt},
        {"server error with a version-like body", 500, "1.00\n", std::nullopt},
        {"not found", 404, "1.00\n", std::nullopt},
        {"redirect not followed", 302, "1.00\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(versionOf(HttpResponse{c.status, c.body}), c.version);
    }
}

// Digits are read from the very first character up to the first one that is not a digit, so "1234
// users" gives 1234 while " 1234" and "-5" give nothing. The value must fit 32 bits: 4294967295 is
// accepted, and 4294967296 gives no count where plain 32-bit arithmetic would wrap round to 0. A
// 204 passes as a status but has no line to read.
TEST(WebServiceAnswer, OnlyA2xxFirstLineThatStartsWithANumberIsACount) {
    struct Case {
        const char* name;
        long status;
        const char* body;
        // Optional, because 0 is a real count and must stay distinct from an answer without one.
        std::optional<std::uint32_t> count;
    };
    const Case cases[] = {
        {"a number", 200, "1234\n", 1234},
        {"the leading number of a line", 200, "1234 users\r\nsince 2003", 1234},
        {"zero", 200, "0", 0},
        {"the largest count", 200, "4294967295", 4294967295u},
        {"leading zeros", 200, "000042", 42},
        {"larger than a count", 200, "4294967296", std::nullopt},
        {"far larger", 200, "123456789012345678901234567890", std::nullopt},
        {"words", 200, "many users", std::nullopt},
        {"a blank first", 200, " 1234", std::nullopt},
        {"a sign", 200, "-5", std::nullopt},
        {"HTML", 200, "<html>1234</html>", std::nullopt},
        {"empty", 200, "", std::nullopt},
        {"number on the second line", 200, "\n1234", std::nullopt},
        {"server error", 500, "1234", std::nullopt},
        {"no content", 204, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(userCountOf(HttpResponse{c.status, c.body}), c.count);
    }
}

// Five minutes are taken off the time before its local date is written as year, month and day. At
// 00:04:59 on 1 March 2026 that leads to 23:59:59 on 28 February, hence "20260228"; one second
// later it leads to midnight and "20260301".
TEST(WebServiceCounterDay, IsTheDayOfFiveMinutesAgo) {
    struct Case {
        int year, month, day, hour, minute, second;
        const char* counterDay;
    };
    const Case cases[] = {
        {2026, 3, 1, 0, 0, 0, "20260228"},     // midnight: still yesterday
        {2026, 3, 1, 0, 4, 59, "20260228"},    // one second before 00:05
        {2026, 3, 1, 0, 5, 0, "20260301"},     // 00:05 on the dot
        {2026, 3, 1, 23, 59, 59, "20260301"},  // the day's last second
        {2024, 3, 1, 0, 2, 0, "20240229"},     // a leap day
        {2027, 1, 1, 0, 3, 0, "20261231"},     // the year before
    };
    test::FakeClock clock;
    // Set before setLocal, which turns local time into UTC with this offset. With 60 minutes,
    // 00:05 on 1 March is 23:05 UTC on 28 February, so a day taken from the UTC date would come
    // out as "20260228" and fail the third case.
    clock.setUtcOffsetMinutes(60);  // the local date, not the UTC one
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counterDay);
        clock.setLocal(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(counterDayOf(clock, clock.nowSeconds()), c.counterDay);
    }
}

TEST(AboutBoxModel, ShowsOurVersionAndTheNoticeAndMakesEachButtonsAddressFromItsSetting) {
    const WebServiceSettings all{"https://service.example.net", "https://www.example.net/quibnet/",
                                 "author@example.net", "quibnet-list@example.net"};
    // The caption, the version line and the two-language button labels are expected unchanged in
    // both rounds; the notice alone is looked up by language.
    for (const int language : {kLanguageFrench, kLanguageEnglish}) {
        SCOPED_TRACE(language);
        const AboutBox box = aboutBoxFor(all, language);
        EXPECT_EQ(box.caption, "A propos de Quibnet");
        EXPECT_EQ(box.versionLine, "Quibnet version 0.99 build 2351");
        EXPECT_EQ(box.notice, tr(str::kAuthorNotice, language));
        // Guards the comparison above, which would also hold if the notice and the looked-up text
        // were both empty.
        EXPECT_FALSE(box.notice.empty());

        struct Expected {
            int id;
            const char* caption;
            AboutAction action;
            const char* address;
        };
        const Expected expected[] = {
            {ids::kAboutJoinList, "Adhérer à la mailing-list / Join the mailing-list", AboutAction::OpenAddress,
             "mailto:quibnet-list@example.net?subject=subscribe"},
            {ids::kAboutWriteAuthor, "Ecrire à l'auteur / Write to the author", AboutAction::OpenAddress,
             "mailto:author@example.net?subject=Quibnet"},
            {ids::kAboutForum, "Aller sur le forum / Go to the forum", AboutAction::OpenAddress,
             "https://www.example.net/quibnet/forum/"},
            {ids::kAboutCheckUpdates, "Vérifier les mises à jour / Check updates", AboutAction::CheckVersion, ""},
            {ids::kAboutBetaVersions, "Les versions beta dispo / The avail. beta versions", AboutAction::OpenAddress,
             "https://www.example.net/quibnet/beta/"},
            {ids::kAboutWebSite, "Le site web de Quibnet / Quibnet web site", AboutAction::OpenAddress,
             "https://www.example.net/quibnet/"},
            {ids::kAboutOk, "OK", AboutAction::Close, ""},
        };
        // Must be fatal, because the loop reads box.buttons by index and a shorter list would be
        // read past its end. Comparing by index also fixes the order of the buttons.
        ASSERT_EQ(box.buttons.size(), std::size(expected));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            SCOPED_TRACE(expected[i].id);
            EXPECT_EQ(box.buttons[i].id, expected[i].id);
            EXPECT_EQ(box.buttons[i].caption, expected[i].caption);
            EXPECT_EQ(box.buttons[i].action, expected[i].action);
            EXPECT_EQ(box.buttons[i].address, expected[i].address);
            // Holds for the version check and OK too, whose address is empty, so enabled() cannot
            // go by the address alone.
            EXPECT_TRUE(box.buttons[i].enabled());
        }
    }
}

// A setting that yields no address counts the same as an empty one. The three site buttons share
// one setting and go off together, while each mail button follows its own.
TEST(AboutBoxModel, AButtonWhoseSettingIsEmptyOrNoAddressIsDisabled) {
    struct Case {
        const char* name;
        // Filled in the order service base, web site, author's mail, list's mail. The service base
        // alone enables no further button, since none opens an address made from it.
        WebServiceSettings settings;
        std::vector<int> disabled;
    };
    const std::vector<int> siteButtons = {ids::kAboutForum, ids::kAboutBetaVersions, ids::kAboutWebSite};
    const Case cases[] = {
        {"nothing configured",
         {},
         {ids::kAboutJoinList, ids::kAboutWriteAuthor, ids::kAboutForum, ids::kAboutBetaVersions, ids::kAboutWebSite}},
        {"only the service",
         {"https://service.example.net", "", "", ""},
         {ids::kAboutJoinList, ids::kAboutWriteAuthor, ids::kAboutForum, ids::kAboutBetaVersions, ids::kAboutWebSite}},
        {"a site that is not a web address", {"", "www.example.net", "a@example.net", "l@example.net"}, siteButtons},
        {"a site of another scheme", {"", "file:///home/joe", "a@example.net", "l@example.net"}, siteButtons},
        {"mail addresses without a domain",
         {"", "https://www.example.net", "author", "list@"},
         {ids::kAboutWriteAuthor, ids::kAboutJoinList}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AboutBox box = aboutBoxFor(c.settings, kLanguageEnglish);
        for (const AboutButton& button : box.buttons) {
            const bool off = std::find(c.disabled.begin(), c.disabled.end(), button.id) != c.disabled.end();
            EXPECT_EQ(button.enabled(), !off) << button.id;
            // An empty address has two causes: the button is disabled, or its action opens
            // nothing. OK is enabled with an empty address, while an enabled forum button must
            // have one.
            EXPECT_EQ(button.address.empty(), off || button.action != AboutAction::OpenAddress) << button.id;
        }
        // OK and the version check never depend on a setting.
        EXPECT_TRUE(box.button(ids::kAboutOk)->enabled());
        EXPECT_TRUE(box.button(ids::kAboutCheckUpdates)->enabled());
    }
}

}  // namespace
}  // namespace quibnet
