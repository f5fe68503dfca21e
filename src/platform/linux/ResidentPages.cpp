#include "platform/ResidentPages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/ProgramFiles.h"

namespace quibnet {
namespace {

// One mapping of /proc/self/smaps with the fields this needs.
struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::string perms;
    std::string path;
    std::size_t rssKb = 0;
    std::size_t anonymousKb = 0;
    bool complete = false;  // its Anonymous line was read
};

// The mappings of the program's own files: the running program and the libraries in its own
// folders (programFileDirs: the private folder of an installed tree, the program's folder).
std::vector<Mapping> ownMappings(const std::vector<std::filesystem::path>& folders) {
    std::vector<Mapping> out;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inOwn = false;  // the lines that follow belong to out.back()
    while (std::getline(smaps, line)) {
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            line.find_first_not_of("0123456789abcdef") == dash) {
            // A mapping's first line: "start-end perms offset dev inode path".
            Mapping m;
            std::istringstream fields(line);
            std::string range, offset, device, inode;
            fields >> range >> m.perms >> offset >> device >> inode;
            std::getline(fields >> std::ws, m.path);
            const char* text = range.data();
            const bool parsed = std::from_chars(text, text + dash, m.start, 16).ec == std::errc() &&
                                std::from_chars(text + dash + 1, text + range.size(), m.end, 16).ec == std::errc();
            inOwn =
                parsed && !m.path.empty() && m.path.front() == '/' &&
                std::find(folders.begin(), folders.end(), std::filesystem::path(m.path).parent_path()) != folders.end();
            if (inOwn) {
                out.push_back(m);
            }
            continue;
        }
        if (!inOwn) {
            continue;
        }
        Mapping* current = &out.back();
        std::istringstream fields(line);
        std::string key;
        std::size_t kb = 0;
        fields >> key >> kb;
        if (key == "Rss:") {
            current->rssKb = kb;
        } else if (key == "Anonymous:") {
            current->anonymousKb = kb;
            current->complete = true;
        }
    }
    return out;
}

}  // namespace

Result<std::size_t> releaseStartupPages() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return errnoError("Cannot find the running program", error.value());
    }
    std::size_t released = 0;
    for (const Mapping& m : ownMappings(programFileDirs(program.parent_path()))) {
        // Read-only or executable, private, and every page still the file's: never written.
        const bool neverWritten =
            m.perms.size() == 4 && m.perms[1] == '-' && m.perms[3] == 'p' && m.complete && m.anonymousKb == 0;
        if (!neverWritten || m.end <= m.start) {
            continue;
        }
        void* start = reinterpret_cast<void*>(m.start);
        const std::size_t length = m.end - m.start;
        if (::madvise(start, length, MADV_DONTNEED) != 0) {
            return errnoError("Cannot release the program's start-up pages", errno);
        }
        released += m.rssKb * 1024;
    }
    ::malloc_trim(0);
    return released;
}

}  // namespace quibnet
