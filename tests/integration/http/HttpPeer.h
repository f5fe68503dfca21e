#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/PythonPeer.h"
#include "fakes/TestSupport.h"

namespace quibnet::test {

// One scripted answer of the test server (see http_peer.py).
struct PeerAnswer {
    PeerAnswer(int statusCode, std::string text, std::map<std::string, std::string> extraHeaders = {}, double delay = 0,
               std::optional<std::string> credentials = std::nullopt)
        : status(statusCode),
          body(std::move(text)),
          headers(std::move(extraHeaders)),
          delaySeconds(delay),
          auth(std::move(credentials)) {}

    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
    double delaySeconds = 0;
    std::optional<std::string> auth;  // "user:password" the answer requires
};

// One request as the server received it: header names in lower case.
struct PeerRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> header(const std::string& name) const;
};

// The HTTP server of http_peer.py on a free port of 127.0.0.1 (a PythonPeer).
class HttpPeer {
public:
    struct Tls {
        std::filesystem::path certificate, key;
    };

    // The answers per path, given in turn (the last one repeats). Waits until the server listens.
    explicit HttpPeer(const std::map<std::string, std::vector<PeerAnswer>>& script,
                      std::optional<Tls> tls = std::nullopt);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    bool listening() const { return port() != 0; }
    std::uint16_t port() const { return server_->port(); }
    std::string url(const std::string& path) const;  // http://127.0.0.1:PORT/path
    std::vector<PeerRequest> requests() const;
    std::string errors() const;  // what the server wrote on its standard error

private:
    TempDir dir_;
    bool tls_ = false;
    std::optional<PythonPeer> server_;  // after dir_: it ends before its files go
};

}  // namespace quibnet::test
