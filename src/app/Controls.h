#pragma once

// Numbers of the main window's controls, its timers, the tray menu's commands and the pictures,
// shared by the engine and both front ends.
namespace quibnet::ids {

// Controls of the main window.
inline constexpr int kEventList = 1004;
inline constexpr int kButtonExit = 1005;
inline constexpr int kButtonStatistics = 1006;
inline constexpr int kButtonMinimize = 1008;
inline constexpr int kButtonRasInfo = 1017;
inline constexpr int kButtonConnect = 1018;
inline constexpr int kButtonDisconnect = 1019;
inline constexpr int kButtonResetStats = 1020;
inline constexpr int kButtonNetstat = 1021;
inline constexpr int kButtonSetup = 1022;
inline constexpr int kButtonTopmost = 1054;
inline constexpr int kButtonTrafficWindow = 1058;
inline constexpr int kButtonPing = 1102;
inline constexpr int kButtonTraceroute = 1104;
inline constexpr int kButtonAbout = 1105;
inline constexpr int kButtonEzSearch = 1106;
inline constexpr int kButtonEzTrack = 1107;
inline constexpr int kZoneSystem = 1047;
inline constexpr int kZoneConnection = 1048;
inline constexpr int kZoneDownload = 1049;
inline constexpr int kZoneUpload = 1050;

// Timers of the main window.
inline constexpr int kTimerPerfs = 2000;    // one traffic sample a second while the link is up
inline constexpr int kTimerStats = 3000;    // the 15-second stats step
inline constexpr int kTimerStartup = 4000;  // end of the start-up delay
inline constexpr long kPerfsPeriodMs = 1000;
inline constexpr long kStatsPeriodMs = 15000;
inline constexpr long kStartupExtraMs = 100;  // CHECKRAS x 1000 + 100

// Tray menu commands.
inline constexpr int kCmdExit = 32772;
inline constexpr int kCmdStatistics = 32773;
inline constexpr int kCmdNetstat = 32774;
inline constexpr int kCmdSetup = 32775;
inline constexpr int kCmdBandwidth = 32776;
inline constexpr int kCmdAbout = 32777;
inline constexpr int kCmdDisconnect = 32778;
inline constexpr int kCmdReconnect = 32779;
inline constexpr int kCmdShowMain = 32780;
inline constexpr int kCmdPing = 32781;
inline constexpr int kCmdTraceroute = 32782;
inline constexpr int kCmdCopyIp = 32783;
inline constexpr int kCmdForceDns = 32784;
inline constexpr int kCmdForceIpMail = 32785;
inline constexpr int kCmdForceFtp = 32786;
inline constexpr int kCmdEzSearch = 32787;
inline constexpr int kCmdEzTrack = 32788;
inline constexpr int kCmdSyncTime = 32789;

// Pictures (our own artwork in resources/).
inline constexpr int kIconProgram = 128;       // program icon, also the connected tray icon
inline constexpr int kIconDisconnected = 143;  // tray and window icon while disconnected
inline constexpr int kPictureSplash = 140;
inline constexpr int kPictureBackground = 146;  // 256 x 256 tile
inline constexpr int kIconLinkUp = 150;         // painted beside the public address while the link is up
inline constexpr int kIconLinkDown = 151;       // and while it is down

}  // namespace quibnet::ids
