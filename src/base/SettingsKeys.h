#pragma once

#include <array>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

// Every key of the settings file QUIBNET.INI, of the status file CHECKS.INI and of the event
// log's header, with its section, spelling and default: the one place these names are written.
//
// Names match without regard to case, so a key that different readers spell differently is one
// constant here; the spelling kept is the one a new file gets when that key is written first.
namespace quibnet::keys {

// Which file a key lives in (the paths come from AppPaths).
enum class Store { Settings, Checks, EventLog };

// What a value may be. Text: anything a line can hold. The others are decimal numbers
// ("-1", "16384") from minValue to maxValue: a 0/1 flag, the language index, a colour (-1 for
// the built-in colour, else 0x00BBGGRR) or a number with its range (ports, indexes, minutes).
enum class ValueKind { Text, Flag, Language, Colour, Number };

struct Key {
    std::string_view section;
    std::string_view name;
    std::string_view defaultText;  // the default of a text read; for numbers its decimal text
    int defaultInt = 0;            // the default of a number read
    Store store = Store::Settings;
    ValueKind kind = ValueKind::Text;
    int minValue = 0;  // for the numbers: the range, both ends included
    int maxValue = 0;
};

// The kinds of value, given to a key of the table below: flag({...}), number({...}, 0, 2).
constexpr Key withKind(Key key, ValueKind kind, int minValue, int maxValue) {
    key.kind = kind;
    key.minValue = minValue;
    key.maxValue = maxValue;
    return key;
}
constexpr Key flag(Key key) {
    return withKind(key, ValueKind::Flag, 0, 1);
}
constexpr Key language(Key key) {
    return withKind(key, ValueKind::Language, 0, 1);
}
inline constexpr int kBuiltInColour = -1;
inline constexpr int kMaxColour = 0xFFFFFF;  // 0x00BBGGRR
constexpr Key colour(Key key) {
    return withKind(key, ValueKind::Colour, kBuiltInColour, kMaxColour);
}
constexpr Key number(Key key, int minValue, int maxValue) {
    return withKind(key, ValueKind::Number, minValue, maxValue);
}
inline constexpr int kMaxInt = std::numeric_limits<int>::max();
inline constexpr int kMinInt = std::numeric_limits<int>::min();
// Minutes of a schedule: the deadline, now + 60 x minutes seconds, stays a 32-bit number.
inline constexpr int kMaxMinutes = kMaxInt / 60;
// The start-up delay in seconds: a day at most (the timer counts it in milliseconds).
inline constexpr int kMaxStartupDelaySeconds = 24 * 60 * 60;

namespace section {
inline constexpr std::string_view kRas = "RAS";
inline constexpr std::string_view kNetwork = "NETWORK";  // in both files
inline constexpr std::string_view kPerfs = "Perfs";      // also read as PERFS
inline constexpr std::string_view kConfig = "CONFIG";
inline constexpr std::string_view kDns = "DNS";
inline constexpr std::string_view kNoIp = "NOIP";
inline constexpr std::string_view kEmail = "EMAIL";
inline constexpr std::string_view kSounds = "SOUNDS";
inline constexpr std::string_view kColors = "COLORS";                // also read as Colors
inline constexpr std::string_view kMiscellaneous = "MISCELLANEOUS";  // also written as Miscellaneous
inline constexpr std::string_view kTraffic = "TRAFFIC";
inline constexpr std::string_view kChecks = "CHECKS";
inline constexpr std::string_view kQuibnet = "QUIBNET";
}  // namespace section

// ---- QUIBNET.INI ----

// [RAS]: the dial-up link. An empty SELECTED, LOGIN or PASSWORD means router/LAN mode.
inline constexpr Key kRasSelected{section::kRas, "SELECTED", ""};
inline constexpr Key kRasLogin{section::kRas, "LOGIN", ""};
inline constexpr Key kRasPassword{section::kRas, "PASSWORD", ""};  // protected: SecretSettings only
// Start-up delay in seconds before the supervisor starts; read as text, leading digits count.
inline constexpr Key kRasCheckRas = number({section::kRas, "CHECKRAS", "0"}, 0, kMaxStartupDelaySeconds);
// ENTRY0, ENTRY1, ...: the connection names found at the last load (see numberedKey).
inline constexpr Key kRasEntry{section::kRas, "ENTRY", ""};
// Which link service drives the connection: "auto", or a service named by the link layer.
inline constexpr Key kRasBackend{section::kRas, "BACKEND", "auto"};

// [NETWORK]
inline constexpr Key kNetworkRouterLan = flag({section::kNetwork, "ROUTERLAN", "0", 0});
inline constexpr Key kNetworkBadIp{section::kNetwork, "BADIP", ""};
inline constexpr Key kNetworkNicIndex = number({section::kNetwork, "NICINDEX", "0", 0}, 0, kMaxInt);
inline constexpr Key kNetworkNicDesc{section::kNetwork, "NICDESC", ""};  // written, never read back
inline constexpr Key kNetworkIpByHttp = flag({section::kNetwork, "IPBYHTTP", "0", 0});
inline constexpr Key kNetworkNoNetBiosStats = flag({section::kNetwork, "NONETBIOSSTATS", "1", 1});
// The page whose first line is the public address in router/LAN mode.
inline constexpr Key kNetworkMyIpUrl{section::kNetwork, "MYIPURL", "https://ipv4.icanhazip.com"};

// [Perfs]: line capacity in bytes per second; the Network page stores (position + 1) * 16384.
// Spelled Perfs/DownBandwidth by the page that writes it and PERFS/DOWNBANDWIDTH by the loader.
inline constexpr Key kPerfsDownBandwidth = number({section::kPerfs, "DownBandwidth", "65536", 65536}, 1, kMaxInt);
inline constexpr Key kPerfsUpBandwidth = number({section::kPerfs, "UpBandwidth", "16384", 16384}, 1, kMaxInt);

// [CONFIG]: the IP page published by FTP.
inline constexpr Key kConfigFtp{section::kConfig, "FTP", ""};
inline constexpr Key kConfigUser{section::kConfig, "USER", ""};
inline constexpr Key kConfigPwd{section::kConfig, "PWD", ""};  // protected
inline constexpr Key kConfigDir{section::kConfig, "DIR", "/myip"};
inline constexpr Key kConfigOwner{section::kConfig, "OWNER", "Owner"};
inline constexpr Key kConfigFile{section::kConfig, "FILE", "myip.html"};
// 0 plain FTP, 1 explicit TLS (AUTH TLS, data channel protected too), 2 implicit TLS (port 990
// when FTP names none).
inline constexpr Key kConfigFtpSecurity = number({section::kConfig, "FTPSECURITY", "0", 0}, 0, 2);

// [DNS]: the dynamic DNS account.
inline constexpr Key kDnsUser{section::kDns, "USER", ""};
inline constexpr Key kDnsPwd{section::kDns, "PWD", ""};  // protected
inline constexpr Key kDnsHost{section::kDns, "HOST", ""};
inline constexpr Key kDnsMx{section::kDns, "MX", ""};
inline constexpr Key kDnsWildcard = number({section::kDns, "WILDCARD", "0", 0}, 0, 2);  // 0/1/2
inline constexpr Key kDnsBackMx = flag({section::kDns, "BACKMX", "0", 0});
inline constexpr Key kDnsOffline = flag({section::kDns, "OFFLINE", "0", 0});
inline constexpr Key kDnsUpdateUrl{section::kDns, "UPDATEURL", "https://members.dyndns.org"};

// [NOIP]
inline constexpr Key kNoIpUser{section::kNoIp, "USER", ""};
inline constexpr Key kNoIpPwd{section::kNoIp, "PWD", ""};  // protected
inline constexpr Key kNoIpHost{section::kNoIp, "HOST", ""};
inline constexpr Key kNoIpUpdateUrl{section::kNoIp, "UPDATEURL", "https://dynupdate.no-ip.com"};

// [EMAIL]
inline constexpr Key kEmailServer{section::kEmail, "SERVER", ""};
inline constexpr Key kEmailFromAddress{section::kEmail, "FROMADDRESS", ""};
inline constexpr Key kEmailFromName{section::kEmail, "FROMNAME", ""};
inline constexpr Key kEmailToAddress{section::kEmail, "TOADDRESS", ""};  // comma-separated
// 0 plain SMTP, 1 STARTTLS, 2 TLS from the first byte; a SERVER without a port means 25, 587
// and 465 respectively.
inline constexpr Key kEmailSecurity = number({section::kEmail, "SECURITY", "0", 0}, 0, 2);
// The log-in of the mail server; empty: none. Its password is sent only on an encrypted link.
inline constexpr Key kEmailUser{section::kEmail, "USER", ""};
inline constexpr Key kEmailPwd{section::kEmail, "PWD", ""};  // protected

// [SOUNDS]: WAV files; empty means no sound.
inline constexpr Key kSoundsConnect{section::kSounds, "CONNECT", ""};
inline constexpr Key kSoundsDisconnect{section::kSounds, "DISCONNECT", ""};
inline constexpr Key kSoundsSaveStats{section::kSounds, "SAVESTATS", ""};

// [COLORS]: decimal 0x00BBGGRR values, -1 for the built-in colour. The loader spells the six
// colours Colors/ButtonsText, ButtonsBackground, ...; the look page COLORS/BUTTONSTEXT, ...
inline constexpr Key kColorsButtonsBackground = colour({section::kColors, "BUTTONSBACKGROUND", "-1", -1});
inline constexpr Key kColorsButtonsText = colour({section::kColors, "BUTTONSTEXT", "-1", -1});
inline constexpr Key kColorsListsBackground = colour({section::kColors, "LISTSBACKGROUND", "-1", -1});
inline constexpr Key kColorsListsText = colour({section::kColors, "LISTSTEXT", "-1", -1});
inline constexpr Key kColorsZonesBackground = colour({section::kColors, "ZONESBACKGROUND", "-1", -1});
inline constexpr Key kColorsZonesText = colour({section::kColors, "ZONESTEXT", "-1", -1});
inline constexpr Key kColorsTransparency =
    number({section::kColors, "TRANSPARENCY", "200", 200}, 0, 255);  // 255: not layered
inline constexpr Key kColorsUseMsImg32 = flag({section::kColors, "USEMSIMG32", "1", 1});

// [MISCELLANEOUS]. The language chooser spells it Miscellaneous/Language.
inline constexpr Key kMiscLanguage = language({section::kMiscellaneous, "LANGUAGE", "1", 1});  // 0 French, 1 English
inline constexpr Key kMiscSplashWindow = flag({section::kMiscellaneous, "SPLASHWINDOW", "1", 1});
inline constexpr Key kMiscTrafficWindow = flag({section::kMiscellaneous, "TRAFFICWINDOW", "1", 1});
inline constexpr Key kMiscWinStart = flag({section::kMiscellaneous, "WINSTART", "0", 0});  // start with the session
inline constexpr Key kMiscLaunchConn{section::kMiscellaneous, "LAUNCHCONN", ""};
inline constexpr Key kMiscBitmap{section::kMiscellaneous, "BITMAP", ""};
inline constexpr Key kMiscAtomicTime = flag({section::kMiscellaneous, "ATOMICTIME", "0", 0});
inline constexpr Key kMiscSntpServer{section::kMiscellaneous, "SNTPServer", "pool.ntp.org"};  // edited by hand
// The whois server of the tools: "host" or "host:port".
inline constexpr Key kMiscWhoisServer{section::kMiscellaneous, "WHOISSERVER", "whois.ripe.net"};
// The project's web service (base URL of the version and user-count pages) and web site (base URL
// of the browser links), and the two mail addresses of the about box. Empty: not used at all.
inline constexpr Key kMiscWebService{section::kMiscellaneous, "WEBSERVICE", ""};
inline constexpr Key kMiscWebSite{section::kMiscellaneous, "WEBSITE", ""};
inline constexpr Key kMiscAuthorMail{section::kMiscellaneous, "AUTHORMAIL", ""};
inline constexpr Key kMiscListMail{section::kMiscellaneous, "LISTMAIL", ""};
// The five scheduling keys, cleared by resetSchedules at every normal end of a run.
inline constexpr Key kMiscDecoTime =
    number({section::kMiscellaneous, "DECOTIME", "0", 0}, 0, kMaxMinutes);  // minutes, 0: none
inline constexpr Key kMiscActionTime =
    number({section::kMiscellaneous, "ACTIONTIME", "0", 0}, 0, kMaxMinutes);  // minutes, 0: none
// The kinds of MISCELLANEOUS/ACTION, for the scheduled action, its countdown and the low-traffic
// rule; the file may hold any other number, which names no action.
inline constexpr int kActionLogOff = 0;
inline constexpr int kActionReboot = 1;
inline constexpr int kActionPowerOff = 2;
inline constexpr Key kMiscAction =
    number({section::kMiscellaneous, "ACTION", "0", 0}, kActionLogOff, kActionPowerOff);  // one of the kinds above
inline constexpr Key kMiscOffNetwork = flag({section::kMiscellaneous, "OFFNETWORK", "0", 0});
inline constexpr Key kMiscOffReason =
    number({section::kMiscellaneous, "OFFREASON", "0", 0}, 0, 3);  // 0 down, 1 up, 2 either, 3 both
// Absent until the user has answered the question at a settings load: read with -1 to find out
// whether to ask, then with 1.
inline constexpr Key kMiscCheckUpdates = flag({section::kMiscellaneous, "CHECKUPDATES", "-1", -1});
inline constexpr Key kMiscCheckUsers = flag({section::kMiscellaneous, "CHECKUSERS", "-1", -1});
inline constexpr int kAnsweredDefault = 1;  // the default of those two once they exist

// [TRAFFIC]: the curve window's screen rectangle; without a value the window computes its place
// from the screen's work area, so these defaults are never used as coordinates.
inline constexpr Key kTrafficLeft = number({section::kTraffic, "LEFT", "0", 0}, kMinInt, kMaxInt);
inline constexpr Key kTrafficRight = number({section::kTraffic, "RIGHT", "0", 0}, kMinInt, kMaxInt);
inline constexpr Key kTrafficTop = number({section::kTraffic, "TOP", "0", 0}, kMinInt, kMaxInt);
inline constexpr Key kTrafficBottom = number({section::kTraffic, "BOTTOM", "0", 0}, kMinInt, kMaxInt);

// ---- CHECKS.INI: what the program records about its own work ----

// The public address at the last change; "<NULL>" when none was ever recorded.
inline constexpr Key kCheckIpAddress{section::kNetwork, "IPADDRESS", "<NULL>", 0, Store::Checks};
inline constexpr Key kCheckDateTime{section::kNetwork, "DATETIME", "", 0, Store::Checks};
inline constexpr Key kCheckHttpError{section::kNetwork, "HTTPERROR", "", 0, Store::Checks};  // "OK" or a message
inline constexpr Key kCheckFtpError{section::kNetwork, "FTPERROR", "", 0, Store::Checks};    // "OK" or a message
inline constexpr Key kCheckHttpUpdate{section::kChecks, "HTTPUPDATE", "0", 0, Store::Checks};
inline constexpr Key kCheckFtpUpdate{section::kChecks, "FTPUPDATE", "0", 0, Store::Checks};
inline constexpr Key kCheckStatsUpdate{section::kChecks, "STATSUPDATE", "", 0, Store::Checks};  // YYYYMMDDHH
inline constexpr Key kCheckLastDay{section::kChecks, "LASTDAY", "", 0, Store::Checks};          // YYYYMMDD
inline constexpr std::string_view kCheckOk = "OK";  // the value of HTTPERROR / FTPERROR after a success

// ---- Quibnet.LOG: a new log file starts with this INI entry (its default is the value written) ----
inline constexpr Key kLogFileStarted{section::kQuibnet, "LOGFILE", "STARTED", 0, Store::EventLog};

// Every key above, for tests and documentation.
inline constexpr std::array kAllSettingsKeys = {
    kRasSelected,
    kRasLogin,
    kRasPassword,
    kRasCheckRas,
    kRasEntry,
    kRasBackend,
    kNetworkRouterLan,
    kNetworkBadIp,
    kNetworkNicIndex,
    kNetworkNicDesc,
    kNetworkIpByHttp,
    kNetworkNoNetBiosStats,
    kNetworkMyIpUrl,
    kPerfsDownBandwidth,
    kPerfsUpBandwidth,
    kConfigFtp,
    kConfigUser,
    kConfigPwd,
    kConfigDir,
    kConfigOwner,
    kConfigFile,
    kConfigFtpSecurity,
    kDnsUser,
    kDnsPwd,
    kDnsHost,
    kDnsMx,
    kDnsWildcard,
    kDnsBackMx,
    kDnsOffline,
    kDnsUpdateUrl,
    kNoIpUser,
    kNoIpPwd,
    kNoIpHost,
    kNoIpUpdateUrl,
    kEmailServer,
    kEmailFromAddress,
    kEmailFromName,
    kEmailToAddress,
    kEmailSecurity,
    kEmailUser,
    kEmailPwd,
    kSoundsConnect,
    kSoundsDisconnect,
    kSoundsSaveStats,
    kColorsButtonsBackground,
    kColorsButtonsText,
    kColorsListsBackground,
    kColorsListsText,
    kColorsZonesBackground,
    kColorsZonesText,
    kColorsTransparency,
    kColorsUseMsImg32,
    kMiscLanguage,
    kMiscSplashWindow,
    kMiscTrafficWindow,
    kMiscWinStart,
    kMiscLaunchConn,
    kMiscBitmap,
    kMiscAtomicTime,
    kMiscSntpServer,
    kMiscWhoisServer,
    kMiscWebService,
    kMiscWebSite,
    kMiscAuthorMail,
    kMiscListMail,
    kMiscDecoTime,
    kMiscActionTime,
    kMiscAction,
    kMiscOffNetwork,
    kMiscOffReason,
    kMiscCheckUpdates,
    kMiscCheckUsers,
    kTrafficLeft,
    kTrafficRight,
    kTrafficTop,
    kTrafficBottom,
    kCheckIpAddress,
    kCheckDateTime,
    kCheckHttpError,
    kCheckFtpError,
    kCheckHttpUpdate,
    kCheckFtpUpdate,
    kCheckStatsUpdate,
    kCheckLastDay,
    kLogFileStarted,
};

// The keys that hold passwords: read and written only through SecretSettings, never given on a
// command line (it shows in the process list and stays in the shell's history), never shown.
inline constexpr std::array kProtectedKeys = {kRasPassword, kConfigPwd, kDnsPwd, kNoIpPwd, kEmailPwd};

// Whether a value may be written under key: any text without a line break for a text key; for
// the numbers a decimal number (optional '-', digits, nothing else) within the key's range.
bool acceptsValue(const Key& key, std::string_view value);

// Whether two keys are the same entry of the same file: names match without regard to case.
bool sameKey(const Key& a, const Key& b);
bool isProtected(const Key& key);

// The name of a numbered key: numberedKey(kRasEntry, 2) is "ENTRY2".
std::string numberedKey(const Key& key, unsigned index);

// Reads and writes through the profile store with the key's section, name and default.
std::string readText(const std::filesystem::path& file, const Key& key);
int readNumber(const std::filesystem::path& file, const Key& key);
bool write(const std::filesystem::path& file, const Key& key, std::string_view value);
bool writeNumber(const std::filesystem::path& file, const Key& key, int value);

}  // namespace quibnet::keys
