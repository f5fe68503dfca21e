#pragma once

// The include lines of the sources below a folder, for the architecture tests.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quibnet::arch {

struct IncludeLine {
    std::filesystem::path relative;  // the including file, relative to the folder scanned
    int number = 0;                  // its line number
    std::string line;                // the whole line
    std::string target;              // what is included, without the brackets or quotes
    bool quoted = false;             // "target" rather than <target>
};

// Calls visit for every #include of every C or C++ source below root whose path (relative to
// root) `scan` accepts; returns how many files were read.
inline std::size_t forEachInclude(const std::filesystem::path& root,
                                  const std::function<bool(const std::filesystem::path&)>& scan,
                                  const std::function<void(const IncludeLine&)>& visit) {
    static const std::set<std::string> kSourceExtensions = {".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inl"};
    static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::size_t files = 0;
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || kSourceExtensions.count(entry.path().extension().string()) == 0) {
            continue;
        }
        const std::filesystem::path relative = entry.path().lexically_relative(root);
        if (!scan(relative)) {
            continue;
        }
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            std::smatch m;
            if (std::regex_search(line, m, kInclude)) {
                visit(IncludeLine{relative, number, line, m[2].str(), m[1].str() == "\""});
            }
        }
    }
    return files;
}

// One item a line, for a failure message.
inline std::string listed(const std::vector<std::string>& items) {
    std::ostringstream list;
    for (const std::string& item : items) {
        list << "\n  " << item;
    }
    return list.str();
}

}  // namespace quibnet::arch
