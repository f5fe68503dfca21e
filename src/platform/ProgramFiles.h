#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace quibnet {

// The folders where a program looks for its own files (the support library, the keyring helper),
// in order: the private folder of an installed tree, reached from the program's own folder
// (bin/../lib/quibnet), then the program's folder itself (build/bin of the build tree, where
// everything is built side by side). Empty for an unknown program folder.
std::vector<std::filesystem::path> programFileDirs(const std::filesystem::path& programDir);

// Where the program's own file NAME is: the first of those folders that holds it, otherwise the
// private folder, where an installed file belongs (so a failure to open it names that path).
// Empty for an unknown program folder.
std::filesystem::path findProgramFile(const std::filesystem::path& programDir, std::string_view name);

}  // namespace quibnet
