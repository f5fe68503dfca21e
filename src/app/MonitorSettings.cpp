/*
 * Builds the engine's settings snapshot in one pass over the settings file. Small lambdas bind the
 * file and the secret store, so each field is one read by key: plain texts and numbers come from
 * the file, passwords through the secret settings. Two helpers shape the raw text, one turning it
 * into a bounded unsigned number, the other blanking paths that name no existing file. Nothing is
 * written or applied here, and the caller gets the snapshot by value.
 */
#include "app/MonitorSettings.h"

#include <climits>
#include <string_view>
#include <system_error>

#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"

namespace quibnet {
namespace {

// What CHECKUPDATES and CHECKUSERS hold until the user has answered.
constexpr int kUnanswered = -1;

// CHECKRAS is read as text and converted like an unsigned number: its leading digits count
// ("12abc" is 12), a value without leading digits is 0, an oversized one stops at UINT_MAX.
unsigned leadingUnsigned(std::string_view text) {
    // Only blanks and tabs are skipped. A sign is no digit, so "-5" gives 0 rather than a huge
    // wrapped delay.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    unsigned long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        // Tested after each digit, so the wider type cannot overflow however long the text is.
        // With a 32-bit unsigned, "4294967300" stands at 429496730 after nine digits; the tenth
        // takes it past 4294967295 and the limit is returned.
        if (value > UINT_MAX) {
            return UINT_MAX;
        }
    }
    return static_cast<unsigned>(value);
}

std::string existingFile(std::string path) {
    // With the error_code overload, a path that cannot be examined counts as missing instead of
    // throwing out of the settings load.
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error) ? path : std::string();
}

}  // namespace

MonitorSettings readMonitorSettings(const std::filesystem::path& settingsIni, const SecretSettings& secrets) {
    auto secret = [&secrets](const keys::Key& key) { return secrets.ReadSecretSetting(key.section, key.name); };
    auto text = [&settingsIni](const keys::Key& key) { return keys::readText(settingsIni, key); };
    auto number = [&settingsIni](const keys::Key& key) { return keys::readNumber(settingsIni, key); };
    // Asked once: the answer, once there is one, reads with its own default.
    auto question = [&](const keys::Key& key, bool& answer, bool& ask) {
        // Order matters: ask is set first, and while it is true the second read is skipped and
        // answer stays false. A stored 0 gives ask false and answer false, a stored 1 gives ask
        // false and answer true.
        ask = number(key) == kUnanswered;
        answer = !ask && profile::readInt(settingsIni, key.section, key.name, keys::kAnsweredDefault) != 0;
    };

    // Each field is assigned below, so changing an initialiser in the struct alone does not alter
    // what this function returns.
    MonitorSettings s;
    s.rasLogin = text(keys::kRasLogin);
    s.rasPassword = secret(keys::kRasPassword);
    s.startupDelaySeconds = leadingUnsigned(text(keys::kRasCheckRas));
    s.rasSelected = text(keys::kRasSelected);

    s.ftpHost = text(keys::kConfigFtp);
    s.ftpUser = text(keys::kConfigUser);
    s.ftpPassword = secret(keys::kConfigPwd);
    s.ftpDir = text(keys::kConfigDir);
    s.ftpOwner = text(keys::kConfigOwner);
    s.ftpFile = text(keys::kConfigFile);
    s.ftpSecurity = number(keys::kConfigFtpSecurity);

    s.dnsUser = text(keys::kDnsUser);
    s.dnsPassword = secret(keys::kDnsPwd);
    s.dnsHost = text(keys::kDnsHost);

    s.badIp = text(keys::kNetworkBadIp);

    s.mailFrom = text(keys::kEmailFromAddress);
    s.mailServer = text(keys::kEmailServer);
    s.mailFromName = text(keys::kEmailFromName);
    s.mailTo = text(keys::kEmailToAddress);
    s.mailSecurity = number(keys::kEmailSecurity);
    s.mailUser = text(keys::kEmailUser);
    s.mailPassword = secret(keys::kEmailPwd);

    s.launchProgram = text(keys::kMiscLaunchConn);
    // Unlike launchProgram, which is kept as written, this path and the three sounds are checked
    // now; a file created later is noticed only at the next read.
    s.bitmapPath = existingFile(text(keys::kMiscBitmap));
    s.soundConnect = existingFile(text(keys::kSoundsConnect));
    s.soundDisconnect = existingFile(text(keys::kSoundsDisconnect));
    s.soundSaveStats = existingFile(text(keys::kSoundsSaveStats));

    // Colours for the buttons, the event list and the four text zones; the view paints with them.
    s.buttonsBackground = number(keys::kColorsButtonsBackground);
    s.buttonsText = number(keys::kColorsButtonsText);
    s.listsBackground = number(keys::kColorsListsBackground);
    s.listsText = number(keys::kColorsListsText);
    s.zonesBackground = number(keys::kColorsZonesBackground);
    s.zonesText = number(keys::kColorsZonesText);

    s.downBandwidth = number(keys::kPerfsDownBandwidth);
    s.upBandwidth = number(keys::kPerfsUpBandwidth);

    s.language = number(keys::kMiscLanguage);
    // For the on/off settings any non-zero number counts as on, negative ones included.
    s.routerLan = number(keys::kNetworkRouterLan) != 0;
    s.nicIndex = number(keys::kNetworkNicIndex);
    s.atomicTime = number(keys::kMiscAtomicTime) != 0;
    s.sntpServer = text(keys::kMiscSntpServer);
    // The curve window's opacity (255: not layered).
    s.transparency = number(keys::kColorsTransparency);

    question(keys::kMiscCheckUpdates, s.checkUpdates, s.askCheckUpdates);
    question(keys::kMiscCheckUsers, s.checkUsers, s.askCheckUsers);

    // Still plain minutes as stored, not points in time.
    s.decoMinutes = number(keys::kMiscDecoTime);
    s.actionMinutes = number(keys::kMiscActionTime);
    s.actionKind = number(keys::kMiscAction);

    s.offNetwork = number(keys::kMiscOffNetwork) != 0;
    s.offReason = number(keys::kMiscOffReason);
    s.noNetBiosStats = number(keys::kNetworkNoNetBiosStats) != 0;
    return s;
}

}  // namespace quibnet
