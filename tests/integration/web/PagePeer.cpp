/*
 * Runs a Python script as a web server over a temporary folder: the constructor makes the page
 * folder and starts the script, whose port is read back from a file, and later calls change the
 * pages by renaming files into that folder or deleting them there.
 */
#include "PagePeer.h"

#include <chrono>
#include <vector>

namespace quibnet::test {
namespace {

constexpr std::chrono::seconds kStartLimit{10};

}  // namespace

PagePeer::PagePeer() : pages_(dir_ / "pages") {
    std::filesystem::create_directories(pages_);
    const std::filesystem::path portFile = dir_ / "port.txt";
    std::vector<std::string> args = {PAGE_PEER_SCRIPT, "--root", pages_.string(), "--port-file", portFile.string()};
    server_.emplace(
        std::move(args), dir_ / "stderr.txt", [portFile] { return portWrittenTo(portFile); }, kStartLimit);
}

PagePeer::~PagePeer() = default;

std::string PagePeer::url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/" + name;
}

void PagePeer::setPage(const std::string& name, const std::string& bytes) {
    // Written beside and renamed, so a request never meets half a page.
    const std::filesystem::path temporary = dir_ / (name + ".new");
    // The temporary file lies in dir_, outside the served folder but beside it.
    writeFile(temporary, bytes);
    std::filesystem::rename(temporary, pages_ / name);
}

void PagePeer::removePage(const std::string& name) {
    std::filesystem::remove(pages_ / name);
}

std::string PagePeer::errors() const {
    return readFile(dir_ / "stderr.txt");
}

}  // namespace quibnet::test
