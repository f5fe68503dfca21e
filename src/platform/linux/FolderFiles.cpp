#include "platform/FolderFiles.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/UniqueFd.h"

namespace quibnet {

Result<FolderFiles> FolderFiles::open(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errnoError("Cannot open the folder", folder.c_str(), errno);
    }
    return FolderFiles(fd);
}

FolderFiles::FolderFiles(FolderFiles&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderFiles& FolderFiles::operator=(FolderFiles&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderFiles::~FolderFiles() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::vector<std::string> FolderFiles::names() const {
    std::vector<std::string> out;
    // The stream takes a descriptor of its own, so this object's one stays open and at its place.
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return out;
    }
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return out;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st {};
            folder = ::fstatat(fd_, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (!folder) {
            out.emplace_back(name);
        }
    }
    ::closedir(dir);
    return out;
}

bool FolderFiles::read(const std::string& name, std::string& content, std::size_t maxBytes) const {
    content.clear();
    if (name.empty() || name.find('/') != std::string::npos) {
        return false;
    }
    // Non-blocking, so a stray pipe of that name reads as empty instead of waiting for a writer.
    const UniqueFd file(::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file) {
        return false;
    }
    // A short read of a regular file is its end, so a small file costs one read; a file that
    // fills the buffer is read on until its end or the limit.
    constexpr std::size_t kChunk = 16 * 1024;
    std::size_t used = 0;
    while (used < maxBytes) {
        const std::size_t want = std::min(kChunk, maxBytes - used);
        content.resize(used + want);
        const ssize_t got = ::read(file.get(), content.data() + used, want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN) {
            break;
        }
        if (got < 0) {
            content.clear();
            return false;
        }
        used += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < want) {
            break;
        }
    }
    content.resize(used);
    return true;
}

}  // namespace quibnet
