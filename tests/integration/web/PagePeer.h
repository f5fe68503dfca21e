#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/PythonPeer.h"
#include "fakes/TestSupport.h"

namespace quibnet::test {

// The web server of page_peer.py on a free port of 127.0.0.1: each page is a file of its own
// folder, served as it is when asked, so a test changes a page between two checks by writing it
// again; a page that is not there gets a 404.
class PagePeer {
public:
    PagePeer();  // waits until the server listens
    ~PagePeer();
    PagePeer(const PagePeer&) = delete;
    PagePeer& operator=(const PagePeer&) = delete;

    bool listening() const { return port() != 0; }
    std::uint16_t port() const { return server_->port(); }
    std::string url(const std::string& name) const;  // http://127.0.0.1:PORT/name

    void setPage(const std::string& name, const std::string& bytes);
    void removePage(const std::string& name);
    std::filesystem::path pageFile(const std::string& name) const { return pages_ / name; }
    std::string errors() const;  // what the server wrote on its standard error

private:
    TempDir dir_;
    std::filesystem::path pages_;
    std::optional<PythonPeer> server_;  // after dir_: it ends before its files go
};

}  // namespace quibnet::test
