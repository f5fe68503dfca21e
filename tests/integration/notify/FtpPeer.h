#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "fakes/TestSupport.h"

namespace quibnet::test {

// The FTP server of ftp_peer.py (pyftpdlib) on a free port of 127.0.0.1, run by /usr/bin/python3,
// serving root() to one user; ended by its pid when the object goes, also when a test fails.
class FtpPeer {
public:
    FtpPeer(const std::string& user, const std::string& password);
    ~FtpPeer();
    FtpPeer(const FtpPeer&) = delete;
    FtpPeer& operator=(const FtpPeer&) = delete;

    bool listening() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& root() const { return root_; }
    std::string errors() const;  // what the server wrote on its standard error

private:
    TempDir dir_;
    std::filesystem::path root_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace quibnet::test
