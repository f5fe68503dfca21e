#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace quibnet {

// One folder whose many small files are read whole by name (ten years of daily traffic files are
// 3650 of them): the folder is opened once and each file relative to it, so a file costs an open,
// one read and a close, and no path is built or resolved again per file.
class FolderFiles {
public:
    // The folder, or the system's reason why it cannot be opened.
    static Result<FolderFiles> open(const std::filesystem::path& folder);

    FolderFiles(FolderFiles&& other) noexcept;
    FolderFiles& operator=(FolderFiles&& other) noexcept;
    FolderFiles(const FolderFiles&) = delete;
    FolderFiles& operator=(const FolderFiles&) = delete;
    ~FolderFiles();

    // The names of the entries that are not folders, in the order the system gives them.
    std::vector<std::string> names() const;
    // The first maxBytes of file `name` (a plain name in the folder) into content; false, with
    // content empty, when it cannot be opened or read.
    bool read(const std::string& name, std::string& content, std::size_t maxBytes) const;

private:
    explicit FolderFiles(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace quibnet
