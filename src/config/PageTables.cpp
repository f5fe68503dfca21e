// The nine pages' tables: control, kind, key, label. Each control keeps its page's fixed number;
// the controls of the settings added later (from 1201 on) are numbered from there.

#include <algorithm>
#include <array>

#include "config/ConfigPage.h"
#include "config/ConfigTexts.h"
#include "platform/linux/DialerFactory.h"

namespace quibnet::config {
namespace {

using K = FieldKind;

// ---- Fixed lists ----
constexpr ListEntry kWildcardEntries[] = {{{}, "OFF"}, {{}, "ON"}, {{}, "NOCHG"}};
// NO is entry 0 and YES entry 1 in both lists that use this table, 1169 and 1170 of the DynDNS
// page. The page gathers a list as its current index, so swapping the two entries would turn the
// meaning of a selection round.
constexpr ListEntry kNoYesEntries[] = {{{}, "NO"}, {{}, "YES"}};
// MISCELLANEOUS/ACTION: 0 log off, 1 reboot, 2 power off.
constexpr ListEntry kActionEntries[] = {{str::kLogoff}, {str::kReboot}, {str::kPowerOff}};
// MISCELLANEOUS/OFFREASON: 0 download, 1 upload, 2 either, 3 both.
constexpr ListEntry kOffReasonEntries[] = {
    {str::kLowTrafficDownload}, {str::kLowTrafficUpload}, {str::kLowTrafficEither}, {str::kLowTrafficBoth}};
// RAS/BACKEND, by the values the dial-up layer's factory takes.
constexpr ListEntry kBackendEntries[] = {
    {str::kDialerBackendAuto, {}, kDialerBackendAuto},
    {{}, "NetworkManager", kDialerBackendNetworkManager},
    {{}, "pppd", kDialerBackendPppd},
};
// EMAIL/SECURITY and CONFIG/FTPSECURITY: 0 plain, 1 upgraded on the open connection, 2 TLS from
// the first byte.
constexpr ListEntry kMailSecurityEntries[] = {{str::kSecurityNone}, {{}, "STARTTLS"}, {str::kSecurityImplicitTls}};
// The entries stand in the same order as in the mail list, so index 1 means an upgraded connection
// in both; only the command's name differs.
constexpr ListEntry kFtpSecurityEntries[] = {{str::kSecurityNone}, {{}, "AUTH TLS"}, {str::kSecurityImplicitTls}};

// ---- The pages ----
constexpr Field kRasFields[] = {
    {1044, K::DialEntry, keys::kRasSelected, str::kRasEntryLabel},
    {1026, K::Text, keys::kRasLogin, str::kRasLoginLabel},
    {1027, K::Password, keys::kRasPassword, str::kRasPasswordLabel},
    {1201, K::Choice, keys::kRasBackend, str::kDialerBackendLabel, {}, Rule::None, kBackendEntries},
    {1167, K::Check, keys::kNetworkIpByHttp, str::kIpByHttpCheck, {}, Rule::None, {}, 0, true},
    {1202, K::Text, keys::kNetworkMyIpUrl, str::kMyIpUrlLabel, {}, Rule::WebAddress, {}, 0, true},
    {1169, K::Adapter, keys::kNetworkNicIndex, str::kNetworkInterfaceLabel, {}, Rule::None, {}, 0, true},
    {1168, K::Check, keys::kNetworkNoNetBiosStats, str::kNoNetbiosStatsCheck, {}, Rule::None, {}, 0, true},
};

// Control numbers are unique within a page, not across pages: 1033 is an address field here and
// the action delay on the Misc page. Entry 3 of a bandwidth list stands for 4 x 16384 = 65536
// bytes per second, shown as 512 kbits/s.
constexpr Field kNetFields[] = {
    {1033, K::Text, keys::kNetworkBadIp, str::kBadIpLabel},
    {1107, K::Bandwidth, keys::kPerfsDownBandwidth, str::kDownBandwidthLabel},
    {1108, K::Bandwidth, keys::kPerfsUpBandwidth, str::kUpBandwidthLabel},
};

// Rows appear in table order, not in number order, which is how 1203 comes to stand between the
// server and the login.
constexpr Field kFtpFields[] = {
    {1035, K::Text, keys::kConfigFtp, str::kFtpHostLabel, {}, Rule::Server},
    {1203, K::List, keys::kConfigFtpSecurity, str::kConnectionSecurityLabel, {}, Rule::None, kFtpSecurityEntries},
    {1036, K::Text, keys::kConfigUser, str::kFtpLoginLabel},
    {1037, K::Password, keys::kConfigPwd, str::kFtpPasswordLabel},
    {1038, K::Text, keys::kConfigDir, str::kFtpDirLabel},
    {1039, K::Text, keys::kConfigFile, str::kFtpFileLabel},
    {1040, K::Text, keys::kConfigOwner, str::kFtpOwnerLabel},
};

// The mail client sends FROMADDRESS as the sender's address and FROMNAME as its display name:
// each field edits the key its label names.
constexpr Field kSmtpFields[] = {
    {1028, K::Text, keys::kEmailServer, str::kSmtpServerLabel, {}, Rule::Server},
    {1204, K::List, keys::kEmailSecurity, str::kConnectionSecurityLabel, {}, Rule::None, kMailSecurityEntries},
    {1205, K::Text, keys::kEmailUser, str::kSmtpLoginLabel},
    {1206, K::Password, keys::kEmailPwd, str::kSmtpPasswordLabel},
    {1029, K::Text, keys::kEmailFromName, str::kSmtpSenderNameLabel},
    {1030, K::Text, keys::kEmailFromAddress, str::kSmtpSenderAddressLabel},
    {1032, K::Text, keys::kEmailToAddress, str::kSmtpRecipientLabel},
};

// The last number of each row is its browse button. These run downwards while the fields run
// upwards (1046 with 1096, 1048 with 1094), and the button's number chooses the file dialog, so
// each pair has to stay together.
constexpr Field kSndFields[] = {
    {1046, K::File, keys::kSoundsConnect, str::kConnectSoundLabel, {}, Rule::None, {}, 1096},
    {1047, K::File, keys::kSoundsDisconnect, str::kDisconnectSoundLabel, {}, Rule::None, {}, 1095},
    {1048, K::File, keys::kSoundsSaveStats, str::kSaveStatsSoundLabel, {}, Rule::None, {}, 1094},
};

// An empty text id followed by a fixed label gives a caption that is the same in every language.
// 1170 must keep its label: without one it would join the row of 1169, and CCfgDns puts its own
// label at position 1 of the row of 1170.
constexpr Field kDnsFields[] = {
    {1041, K::Text, keys::kDnsUser, str::kDynDnsLoginLabel},
    {1042, K::Password, keys::kDnsPwd, str::kDynDnsPasswordLabel},
    {1043, K::Text, keys::kDnsHost, str::kDynDnsDomainLabel},
    {1168, K::List, keys::kDnsWildcard, {}, kWildcardLabel, Rule::None, kWildcardEntries},
    {1045, K::Text, keys::kDnsMx, {}, kMxLabel},
    {1169, K::List, keys::kDnsBackMx, {}, kBackupMxLabel, Rule::None, kNoYesEntries},
    {1170, K::List, keys::kDnsOffline, {}, kOfflineLabel, Rule::None, kNoYesEntries},
    {1207, K::Text, keys::kDnsUpdateUrl, str::kUpdateUrlLabel, {}, Rule::WebAddress},
};

// The update address carries Rule::WebAddress, as on the DynDNS page, whereas the Misc page's two
// web addresses use the rule that also has a name for the empty case.
constexpr Field kNoIpFields[] = {
    {1133, K::Text, keys::kNoIpUser, str::kNoIpLoginLabel},
    {1134, K::Password, keys::kNoIpPwd, str::kNoIpPasswordLabel},
    {1135, K::Text, keys::kNoIpHost, str::kNoIpDomainLabel},
    {1208, K::Text, keys::kNoIpUpdateUrl, str::kUpdateUrlLabel, {}, Rule::WebAddress},
};

// Each colour is a text field holding a number, with a button that opens the colour chooser; the
// picture's button opens a file dialog instead. 1170 must stay a Slider, because CCfgLook casts
// that control to QSlider without a test.
constexpr Field kLookFields[] = {
    {1051, K::Colour, keys::kColorsButtonsBackground, str::kButtonsBackgroundLabel, {}, Rule::Colour, {}, 1111},
    {1052, K::Colour, keys::kColorsButtonsText, str::kButtonsTextLabel, {}, Rule::Colour, {}, 1106},
    {1053, K::Colour, keys::kColorsListsBackground, str::kListsBackgroundLabel, {}, Rule::Colour, {}, 1115},
    {1054, K::Colour, keys::kColorsListsText, str::kListsTextLabel, {}, Rule::Colour, {}, 1114},
    {1055, K::Colour, keys::kColorsZonesBackground, str::kZonesBackgroundLabel, {}, Rule::Colour, {}, 1119},
    {1056, K::Colour, keys::kColorsZonesText, str::kZonesTextLabel, {}, Rule::Colour, {}, 1118},
    {1050, K::File, keys::kMiscBitmap, str::kBackgroundPictureLabel, {}, Rule::None, {}, 1102},
    {1170, K::Slider, keys::kColorsTransparency, str::kTrafficWindowTransparency},
};

// The order matters for 1127 and 1166: having no label, each joins the row of the field just
// before it, so an entry put between 1033 and 1127 would take the action list into its own row.
// 1110 and 1109 become push buttons that stay down, not check boxes. 1089 must remain a list kind,
// since CCfgMisc casts it to QComboBox.
constexpr Field kMiscFields[] = {
    {1049, K::File, keys::kMiscLaunchConn, str::kLaunchProgramLabel, {}, Rule::Program, {}, 1100},
    {1031, K::Text, keys::kRasCheckRas, str::kStartupDelayLabel, {}, Rule::Number},
    {1089, K::Language, keys::kMiscLanguage, str::kUsedLanguage},
    {1032, K::Text, keys::kMiscDecoTime, str::kScheduledDisconnectionLabel, {}, Rule::Number},
    {1033, K::Text, keys::kMiscActionTime, str::kScheduledActionLabel, {}, Rule::Number},
    {1127, K::List, keys::kMiscAction, {}, {}, Rule::None, kActionEntries},
    {1165, K::Check, keys::kMiscOffNetwork, str::kPowerOffWhen},
    {1166, K::List, keys::kMiscOffReason, {}, {}, Rule::None, kOffReasonEntries},
    {1163, K::Check, keys::kMiscSplashWindow, str::kShowSplashAtStartup},
    {1164, K::Check, keys::kMiscTrafficWindow, str::kShowTrafficCurveAtStartup},
    {1110, K::Toggle, keys::kMiscAtomicTime, str::kAtomicTime},
    {1109, K::Autostart, keys::kMiscWinStart, str::kStartWithSession},
    {1209, K::Text, keys::kMiscWhoisServer, str::kWhoisServerLabel, {}, Rule::ServerRequired},
    {1210, K::Text, keys::kMiscWebService, str::kWebServiceLabel, {}, Rule::WebAddressOrEmpty},
    {1211, K::Text, keys::kMiscWebSite, str::kWebSiteLabel, {}, Rule::WebAddressOrEmpty},
    {1212, K::Text, keys::kMiscAuthorMail, str::kAuthorMailLabel},
    {1213, K::Text, keys::kMiscListMail, str::kListMailLabel},
};

// The rows must follow the values of PageId, because pageTable uses the id as the index. The
// number after the id becomes the page widget's object name. A row that gives a router title needs
// at least one field flagged for router/LAN: the title label is created before the first such
// field, and setting the texts looks it up with at(), which throws when it is absent.
constexpr std::array<PageTable, kPageCount> kPages = {{
    {PageId::Ras, 159, "RAS", str::kRasPageTitle, str::kRouterLanTitle, str::kRasPageHelp, kRasFields},
    {PageId::Net, 163, "Net", str::kNetPageTitle, {}, str::kNetPageHelp, kNetFields},
    {PageId::Ftp, 160, "FTP", str::kFtpPageTitle, {}, str::kFtpPageHelp, kFtpFields},
    {PageId::Smtp, 161, "SMTP", str::kSmtpPageTitle, {}, str::kSmtpPageHelp, kSmtpFields},
    {PageId::Snd, 165, "SFX", str::kSoundsPageTitle, {}, str::kSoundsPageHelp, kSndFields},
    {PageId::Dns, 162, "DynDNS", str::kDynDnsPageTitle, {}, str::kDynDnsPageHelp, kDnsFields},
    {PageId::NoIp, 169, "no-IP", str::kNoIpPageTitle, {}, str::kNoIpPageHelp, kNoIpFields},
    {PageId::Look, 166, "Look", str::kLookPageTitle, {}, str::kLookPageHelp, kLookFields},
    {PageId::Misc, 167, "Misc", str::kMiscPageTitle, {}, str::kMiscPageHelp, kMiscFields},
}};

}  // namespace

// The span refers to a constant array that lives as long as the program, so callers may keep it,
// or references to its fields.
std::span<const PageTable> pageTables() {
    return kPages;
}

// The id is used as an index without a range check, so it has to be one of the pages in the array.
const PageTable& pageTable(PageId id) {
    return kPages[static_cast<std::size_t>(id)];
}

// The search stays within one table because numbers repeat between pages: 1168 gives the NetBIOS
// check box in the RAS table and the wildcard list in the DynDNS table.
const Field* findField(const PageTable& table, int control) {
    const auto it =
        std::find_if(table.fields.begin(), table.fields.end(), [&](const Field& f) { return f.control == control; });
    // Only a field's own number matches. A browse button such as 1096 gives nullptr, as does a
    // label that a page adds itself, such as 1093.
    return it == table.fields.end() ? nullptr : &*it;
}

}  // namespace quibnet::config
