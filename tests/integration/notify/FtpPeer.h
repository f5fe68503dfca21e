#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <optional>

#include "common/PythonPeer.h"
#include "fakes/TestSupport.h"

namespace quibnet::test {

// The FTP server of ftp_peer.py (pyftpdlib) on a free port of 127.0.0.1 (a PythonPeer), serving
// root() to one user.
class FtpPeer {
public:
    struct Tls {
        std::filesystem::path certificate, key;
    };
    // With tls: explicit TLS required on the control and the data connections.
    FtpPeer(const std::string& user, const std::string& password, std::optional<Tls> tls = std::nullopt);
    ~FtpPeer();
    FtpPeer(const FtpPeer&) = delete;
    FtpPeer& operator=(const FtpPeer&) = delete;

    bool listening() const { return port() != 0; }
    std::uint16_t port() const { return server_->port(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    const std::filesystem::path& root() const { return root_; }
    std::string errors() const;  // what the server wrote on its standard error

private:
    TempDir dir_;
    std::filesystem::path root_;
    std::optional<PythonPeer> server_;  // after dir_: it ends before its files go
};

}  // namespace quibnet::test
