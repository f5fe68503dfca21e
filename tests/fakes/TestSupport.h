#pragma once

#include <filesystem>
#include <string>

namespace quibnet::test {

// A fresh folder under the build tree's temp area, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& content);

// Paths of the source and build trees, for fixtures and helper programs.
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();

}  // namespace quibnet::test
