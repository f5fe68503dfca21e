#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace quibnet {

// TLS for the clients that hold their own socket (the mail client). The session runs over the
// client's transport, so the transport's waits, its stop request and its question to the user
// while a server stays silent all hold inside the handshake and every record too.

// The environment variable whose file of PEM certificates replaces the system's trust store, as
// for curl and OpenSSL (tests point it at their own CA).
inline constexpr const char* kTrustStoreVariable = "SSL_CERT_FILE";

// The byte stream under a session.
class TlsTransport {
public:
    virtual ~TlsTransport() = default;
    // Sends all of data: the byte count, or why it failed.
    virtual Result<std::size_t> send(std::string_view data) = 0;
    // Waits for data as the transport's own rules say and reads what has come: the byte count, 0
    // when the peer has closed the connection.
    virtual Result<std::size_t> receive(char* buffer, std::size_t size) = 0;
    // Whether data can be read within wait, without asking anyone.
    virtual Result<bool> readable(std::chrono::milliseconds wait) = 0;
};

// One client session whose handshake has succeeded.
class TlsSession {
public:
    virtual ~TlsSession() = default;
    virtual Result<std::size_t> send(std::string_view data) = 0;
    // 0 when the peer has ended the session or closed the connection.
    virtual Result<std::size_t> receive(char* buffer, std::size_t size) = 0;
    // Tells the peer the session ends (best effort); the transport stays its owner's.
    virtual void close() = 0;
};

// Starts client sessions. The server's certificate is checked against the trust store (the
// system's, or the file named by kTrustStoreVariable) and must name serverName (a host name or an
// address); a refusal is an Error with the TLS library's own text, never a session without checks.
class TlsConnector {
public:
    virtual ~TlsConnector() = default;
    virtual Result<std::unique_ptr<TlsSession>> handshake(TlsTransport& transport, const std::string& serverName) = 0;
};

// The system's TLS library (GnuTLS, the one libcurl uses too), shared by the whole process.
TlsConnector& systemTls();

}  // namespace quibnet
