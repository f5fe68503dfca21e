#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include "platform/Result.h"
#include "platform/SecretText.h"

namespace quibnet {

inline constexpr std::uint16_t kFtpDefaultPort = 21;
inline constexpr std::uint16_t kFtpsImplicitPort = 990;
// CONFIG/FTPSECURITY: in clear; explicit TLS (AUTH TLS on the control connection, the data
// connections protected too); implicit TLS (TLS from the first byte).
inline constexpr int kFtpSecurityPlain = 0;
inline constexpr int kFtpSecurityExplicit = 1;
inline constexpr int kFtpSecurityImplicit = 2;

struct FtpLogin {
    std::string host;  // a name, a dotted address or a bracketed IPv6 address
    std::uint16_t port = kFtpDefaultPort;
    std::string user;
    SecretText password;
    long timeoutSeconds = 60;          // for the connection and for each later step
    int security = kFtpSecurityPlain;  // TLS: the certificate checked against the trust store
};

// One logged-in FTP control connection. Transfers are passive (the client opens the data
// connection) and binary. Paths are the server's: absolute ("/myip") or relative to the current
// directory, which is the login directory until changeDirectory succeeds. A failure is an Error
// with the library's text and the server's reply where there was one; after a failed step the
// connection can still be used. A stop request ends a step within about a second.
class FtpConnection {
public:
    // Closes the connection (QUIT) if close() was not called.
    virtual ~FtpConnection() = default;

    // MKD: fails when the server refuses, for instance because the directory exists already.
    virtual Result<void> makeDirectory(const std::string& path, std::stop_token stop) = 0;
    // CWD.
    virtual Result<void> changeDirectory(const std::string& path, std::stop_token stop) = 0;
    // STOR of a local file under remoteName in the current directory, in binary mode.
    virtual Result<void> putFile(const std::filesystem::path& localFile, const std::string& remoteName,
                                 std::stop_token stop) = 0;
    // QUIT and close. Later steps fail.
    virtual void close() = 0;
};

class Ftp {
public:
    virtual ~Ftp() = default;
    // Connects and logs in. A refused login is an Error like a refused connection.
    virtual Result<std::unique_ptr<FtpConnection>> connect(const FtpLogin& login, std::stop_token stop) = 0;
};

}  // namespace quibnet
