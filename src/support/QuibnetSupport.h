#pragma once

// The support library's exports, declared alike for the library and for the program, which
// loads the library at run time and finds both functions by name. Plain C functions with
// fixed-size arguments; nothing allocated on one side is freed on the other.

#if defined(QUIBNET_SUPPORT_BUILDING)
#define QUIBNET_SUPPORT_EXPORT __attribute__((visibility("default")))
#else
#define QUIBNET_SUPPORT_EXPORT
#endif

extern "C" {

// The kernel SMB client's cumulative bytes read from and written to its shares (the file and
// printer sharing traffic), summed over every mounted share, from /proc/fs/cifs/Stats. When the
// environment variable QUIBNET_CIFS_STATS is set and not empty, the file it names is read
// instead (tests feed fixtures in the kernel's format through it). Returns 1 with both outputs
// written, or 0 with both untouched when the statistics cannot be read (no SMB client loaded).
QUIBNET_SUPPORT_EXPORT int GetNetBiosStats(unsigned long long* bytesReceived, unsigned long long* bytesTransmitted);

// Asks logind over the system bus to power off (powerOff non-zero) or to reboot (powerOff 0),
// without asking the user anything. Returns 1 when logind accepted the request, 0 when it refused
// it or could not be reached.
QUIBNET_SUPPORT_EXPORT int MySystemShutDown(int powerOff);
}

namespace quibnet::support {

// The file the program loads and the names it looks up in it.
inline constexpr const char* kLibraryFileName = "libquibnet_support.so";
inline constexpr const char* kGetNetBiosStatsName = "GetNetBiosStats";
inline constexpr const char* kMySystemShutDownName = "MySystemShutDown";

// Where the SMB client's statistics are read, and the variable that points elsewhere.
inline constexpr const char* kCifsStatsPath = "/proc/fs/cifs/Stats";
inline constexpr const char* kCifsStatsVariable = "QUIBNET_CIFS_STATS";

using GetNetBiosStatsFunction = decltype(&::GetNetBiosStats);
using MySystemShutDownFunction = decltype(&::MySystemShutDown);

}  // namespace quibnet::support
