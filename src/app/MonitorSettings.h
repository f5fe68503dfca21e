#pragma once

#include <filesystem>
#include <string>

#include "base/SecretSettings.h"

namespace quibnet {

// The settings snapshot made by LoadSettings (the engine's own copy; workers read the file).
struct MonitorSettings {
    std::string rasLogin, rasPassword, rasSelected;
    unsigned startupDelaySeconds = 0;  // RAS/CHECKRAS
    std::string ftpHost, ftpUser, ftpPassword, ftpDir, ftpOwner, ftpFile;
    int ftpSecurity = 0;  // CONFIG/FTPSECURITY
    std::string dnsUser, dnsPassword, dnsHost;
    std::string badIp;
    std::string mailFrom, mailServer, mailFromName, mailTo;
    int mailSecurity = 0;  // EMAIL/SECURITY
    std::string mailUser, mailPassword;
    std::string launchProgram;
    std::string bitmapPath;  // empty: the built-in picture
    std::string soundConnect, soundDisconnect, soundSaveStats;
    int buttonsBackground = -1, buttonsText = -1;
    int listsBackground = -1, listsText = -1;
    int zonesBackground = -1, zonesText = -1;
    int downBandwidth = 65536, upBandwidth = 16384;
    int language = 1;  // MISCELLANEOUS/LANGUAGE
    bool routerLan = false;
    int nicIndex = 0;
    bool atomicTime = false;
    std::string sntpServer;
    int transparency = 200;
    // MISCELLANEOUS/CHECKUPDATES and CHECKUSERS. An unanswered one (absent or -1) reads as false
    // with its ask flag set; LoadSettings then asks, writes the answer and clears the flag.
    bool checkUpdates = false, checkUsers = false;
    bool askCheckUpdates = false, askCheckUsers = false;
    // MISCELLANEOUS/DECOTIME and ACTIONTIME in minutes (0 or less: none) and ACTION, the kind.
    int decoMinutes = 0, actionMinutes = 0, actionKind = 0;
    bool offNetwork = false;
    int offReason = 0;
    bool noNetBiosStats = true;
};

// What LoadSettings reads from the settings file, passwords through the secret settings, with
// nothing applied. The background picture and the three sounds are taken only when they name a
// file that exists now: otherwise they read as empty.
MonitorSettings readMonitorSettings(const std::filesystem::path& settingsIni, const SecretSettings& secrets);

}  // namespace quibnet
