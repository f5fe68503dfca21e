#include "platform/SupportLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <utility>

#include "platform/ProgramFiles.h"
#include "support/QuibnetSupport.h"

namespace quibnet {

void SupportLibrary::HandleCloser::operator()(void* handle) const {
    ::dlclose(handle);
}

SupportLibrary::SupportLibrary(SupportFunctions functions) : functions_(std::move(functions)) {}

SupportLibrary::~SupportLibrary() {
    release();
}

SupportLibrary::SupportLibrary(SupportLibrary&& other) noexcept
    : handle_(std::move(other.handle_)), path_(std::move(other.path_)), functions_(std::move(other.functions_)) {
    other.functions_ = {};
}

SupportLibrary& SupportLibrary::operator=(SupportLibrary&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::move(other.handle_);
        path_ = std::move(other.path_);
        functions_ = std::move(other.functions_);
        other.functions_ = {};
    }
    return *this;
}

SupportLibrary SupportLibrary::load(const std::filesystem::path& programDir) {
    // RTLD_LOCAL: the library's symbols stay out of the program's namespace; they are reached
    // only through the two addresses looked up below.
    constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
    SupportLibrary library;
    void* handle = nullptr;
    for (const std::filesystem::path& dir : programFileDirs(programDir)) {
        const std::filesystem::path candidate = dir / support::kLibraryFileName;
        handle = ::dlopen(candidate.c_str(), kOpenFlags);
        if (handle != nullptr) {
            library.path_ = candidate;
            break;
        }
    }
    if (handle == nullptr) {
        handle = ::dlopen(support::kLibraryFileName, kOpenFlags);
        link_map* map = nullptr;
        if (handle != nullptr && ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
            map->l_name != nullptr) {
            library.path_ = map->l_name;
        }
    }
    if (handle == nullptr) {
        return library;
    }
    library.handle_.reset(handle);

    // dlsym hands back a data pointer; POSIX guarantees it converts to the function's type.
    if (void* symbol = ::dlsym(handle, support::kGetNetBiosStatsName)) {
        library.functions_.getNetBiosStats = reinterpret_cast<support::GetNetBiosStatsFunction>(symbol);
    }
    if (void* symbol = ::dlsym(handle, support::kMySystemShutDownName)) {
        library.functions_.mySystemShutDown = reinterpret_cast<support::MySystemShutDownFunction>(symbol);
    }
    return library;
}

void SupportLibrary::release() {
    // The functions go first: nothing may call into the library once it is closed.
    functions_ = {};
    handle_.reset();
}

}  // namespace quibnet
