#pragma once

#include <string_view>

// What the PPP integration test and its stand-in pppd agree on. The stand-in takes the same
// arguments as pppd; what pppd would read from its compiled-in folders comes from these
// variables instead, and the peer file carries the test's script in comment lines.
namespace quibnet::test::ppp {

inline constexpr const char* kPeersFolderEnv = "QUIBNET_TEST_PPP_PEERS";
inline constexpr const char* kPidFolderEnv = "QUIBNET_TEST_PPP_PIDS";
// The stand-in appends why it failed here, for the test's failure output.
inline constexpr const char* kLogFileEnv = "QUIBNET_TEST_PPP_LOG";

// Peer-file lines: "#test-password SECRET" (the password the peer accepts), "#test-user NAME"
// (the user name it accepts, when given), "#test-exit N" (fail at once with status N),
// "#test-hang" (never finish the dial: wait for a signal, then exit 5 as pppd does).
inline constexpr std::string_view kPasswordLine = "#test-password ";
inline constexpr std::string_view kUserLine = "#test-user ";
inline constexpr std::string_view kExitLine = "#test-exit ";
inline constexpr std::string_view kHangLine = "#test-hang";
// A hanging stand-in writes its pid into PIDFOLDER/ENTRY + this once it is waiting.
inline constexpr std::string_view kStartedSuffix = ".started";

inline constexpr const char* kInterfaceName = "ppp0";
inline constexpr const char* kLocalAddress = "10.64.0.2";
inline constexpr const char* kPeerAddress = "10.64.0.1";

// pppd's exit statuses the stand-in uses.
inline constexpr int kExitFatal = 1;
inline constexpr int kExitOptionError = 2;
inline constexpr int kExitUserRequest = 5;
inline constexpr int kExitAuthFailed = 19;

}  // namespace quibnet::test::ppp
