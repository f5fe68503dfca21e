#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace quibnet {

// The support library's two functions as the program calls them; an empty one is absent (the
// library or the name was not found), and the feature that needs it does nothing.
struct SupportFunctions {
    // GetNetBiosStats: 1 with the SMB client's cumulative bytes read and written, 0 when unavailable.
    std::function<int(unsigned long long* bytesReceived, unsigned long long* bytesTransmitted)> getNetBiosStats;
    // MySystemShutDown: power off (non-zero) or reboot (0); 1 when the system accepted.
    std::function<int(int powerOff)> mySystemShutDown;
};

// The loaded support library: open from load until release or destruction. A missing library,
// or a missing name in it, is not an error: the function is simply absent.
class SupportLibrary {
public:
    SupportLibrary() = default;  // nothing loaded
    // Functions that come from no library (a program without it, or a test's own).
    explicit SupportLibrary(SupportFunctions functions);
    ~SupportLibrary();
    SupportLibrary(SupportLibrary&&) noexcept;
    SupportLibrary& operator=(SupportLibrary&&) noexcept;
    SupportLibrary(const SupportLibrary&) = delete;
    SupportLibrary& operator=(const SupportLibrary&) = delete;

    // Loads libquibnet_support.so from the program's own folders first (programFileDirs: the
    // installed private folder, then programDir itself), then by name through the system's
    // library search, and looks both functions up by name.
    static SupportLibrary load(const std::filesystem::path& programDir);

    bool loaded() const { return handle_ != nullptr; }
    // Where the library was found (empty when none was).
    const std::filesystem::path& path() const { return path_; }
    const SupportFunctions& functions() const { return functions_; }

    // Forgets both functions, then closes the library. Runs once; later calls do nothing.
    void release();

private:
    struct HandleCloser {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, HandleCloser> handle_;
    std::filesystem::path path_;
    SupportFunctions functions_;
};

// How the engine gets its support library at start (tests give their own functions).
using SupportLibraryLoader = std::function<SupportLibrary(const std::filesystem::path& programDir)>;

}  // namespace quibnet
