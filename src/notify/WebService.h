#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Http.h"

namespace quibnet {

// The project's web service and web site: the version check, the user counter and the links of
// the about box. The two base addresses and the two mail addresses are settings of the user's
// (MISCELLANEOUS/WEBSERVICE, WEBSITE, AUTHORMAIL, LISTMAIL); an empty one is not used at all.

#define QUIBNET_WEB_STRINGIFY_(x) #x
#define QUIBNET_WEB_STRINGIFY(x) QUIBNET_WEB_STRINGIFY_(x)
// The version this program is, as the version page spells the latest one: "0.99 build 2351".
inline constexpr const char* kOwnVersion = QUIBNET_VERSION_TEXT " build " QUIBNET_WEB_STRINGIFY(QUIBNET_BUILD_NUMBER);
#undef QUIBNET_WEB_STRINGIFY
#undef QUIBNET_WEB_STRINGIFY_

// The three pages of the web service, below WEBSERVICE. None takes a parameter.
inline constexpr std::string_view kGetVersionPath = "/php/getver.php";  // first line: the latest version
inline constexpr std::string_view kGetUsersPath = "/php/getusers.php";  // first line: the count in decimal
inline constexpr std::string_view kAddUserPath = "/php/adduser.php";    // counts one user; the answer is not read
// The pages of the web site, below WEBSITE, opened in the browser.
inline constexpr std::string_view kHomePagePath = "/";
inline constexpr std::string_view kBetaPagePath = "/beta/";
inline constexpr std::string_view kForumPagePath = "/forum/";
inline constexpr std::string_view kUpgradePath = "/upgrade/quibnetgfx.zip";  // the download the version check offers
// The subjects of the two mails of the about box.
inline constexpr std::string_view kListMailSubject = "subscribe";
inline constexpr std::string_view kAuthorMailSubject = "Quibnet";

// A version text is short: a captive portal's or an error page's first line is not one.
inline constexpr std::size_t kMaxVersionChars = 64;

// "Latest version : 0.99 build 2351", "1234 registered users", the question "... (version 1.0)".
inline constexpr const char* kLatestVersionLineFormat = "%s : %s";
inline constexpr const char* kUserCountLineFormat = "%u %s";
inline constexpr const char* kDownloadQuestionFormat = "%s (version %s)";

// The daily user counter: the day of the moment this long before now, so that the day's count
// is made at the first tick after 00:05, and CHECKS/LASTDAY's spelling of it.
inline constexpr std::time_t kCounterDayDelaySeconds = 300;
inline constexpr const char* kCounterDayFormat = "%04d%02d%02d";  // year, month, day

struct WebServiceSettings {
    std::string webService;  // base address of the three pages ("https://host/quibnet")
    std::string webSite;     // base address of the browser links
    std::string authorMail;  // the author's mail address
    std::string listMail;    // the mailing list's subscription address
};
// Read from the settings file where they are used: a change applies at the next request.
WebServiceSettings readWebServiceSettings(const std::filesystem::path& settingsIni);

// The address of a page below a base address: the base without its trailing slashes, then the
// path. nullopt when the base is not an http:// or https:// address with a host, or carries a
// query, a fragment, a blank or a control character (the path would not end up where it should).
std::optional<std::string> addressUnder(std::string_view base, std::string_view path);

// "mailto:joe%2Bquibnet@example.net?subject=subscribe": each side of the address percent-encoded,
// so no character of the setting can add a header or a parameter of the mail. nullopt when the
// address is not of the form local@domain, both sides non-empty.
std::optional<std::string> mailtoAddress(std::string_view address, std::string_view subject);

// The first line of an answer: up to its first LF, a CR before it dropped.
std::string_view firstLine(std::string_view body);

// What a version page answered: the latest version only for a 2xx answer whose first line is a
// text of 1 to kMaxVersionChars printable ASCII characters without '<' (HTML is not a version).
std::optional<std::string> versionOf(const HttpResponse& answer);
// What a user-count page answered: the leading decimal number of the first line, only for a 2xx
// answer whose first line starts with a digit and whose number fits 32 bits.
std::optional<std::uint32_t> userCountOf(const HttpResponse& answer);

// The counter day of a tick: the local date of now - kCounterDayDelaySeconds, "YYYYMMDD".
std::string counterDayOf(const Clock& clock, std::time_t now);

}  // namespace quibnet
