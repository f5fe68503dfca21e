#pragma once

#include <string>

namespace quibnet {

// The settings snapshot made by LoadSettings (the engine's own copy; workers read the file).
struct MonitorSettings {
    std::string rasLogin, rasPassword, rasSelected;
    unsigned startupDelaySeconds = 0;  // RAS/CHECKRAS
    std::string ftpHost, ftpUser, ftpPassword, ftpDir, ftpOwner, ftpFile;
    std::string dnsUser, dnsPassword, dnsHost;
    std::string badIp;
    std::string mailFrom, mailServer, mailFromName, mailTo;
    std::string launchProgram;
    std::string bitmapPath;  // empty: the built-in picture
    std::string soundConnect, soundDisconnect, soundSaveStats;
    int buttonsBackground = -1, buttonsText = -1;
    int listsBackground = -1, listsText = -1;
    int zonesBackground = -1, zonesText = -1;
    int downBandwidth = 65536, upBandwidth = 16384;
    int nicIndex = 0;
    bool atomicTime = false;
    std::string sntpServer;
    int transparency = 200;
    bool checkUpdates = false, checkUsers = false;
    bool offNetwork = false;
    int offReason = 0;
    bool noNetBiosStats = true;
};

}  // namespace quibnet
