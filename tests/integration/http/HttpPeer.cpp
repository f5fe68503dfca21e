/*
 * Starts a scripted HTTP server for a test and reads back what it received. The constructor writes
 * the answers as JSON into a directory of its own, launches the server with the paths of its files
 * and waits for the port file to be written. After that the two sides share only files: requests()
 * parses the log afresh on each call, and errors() returns what the server wrote to stderr. Tests
 * check listening() before they use url(), which needs the port.
 */
#include "HttpPeer.h"

#include <chrono>
#include <cstdio>
#include <sstream>

namespace quibnet::test {
namespace {

constexpr std::chrono::seconds kStartLimit{10};

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Without the cast, bytes from 0x80 up would be negative where char is signed and
                // would be escaped as control characters.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;  // UTF-8 passes as it is
                }
        }
    }
    return out + "\"";
}

// A path /slow with the answer {200, "late", {}, 5} gives
// {"/slow":[{"status":200,"body":"late","delay":5,"headers":{}}]}. The auth key is left out, not
// null, when no credentials are set.
std::string scriptJson(const std::map<std::string, std::vector<PeerAnswer>>& script) {
    std::ostringstream out;
    out << "{";
    bool firstPath = true;
    for (const auto& [path, answers] : script) {
        out << (firstPath ? "" : ",") << jsonString(path) << ":[";
        firstPath = false;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const PeerAnswer& a = answers[i];
            out << (i == 0 ? "" : ",") << "{\"status\":" << a.status << ",\"body\":" << jsonString(a.body)
                << ",\"delay\":" << a.delaySeconds << ",\"headers\":{";
            bool firstHeader = true;
            for (const auto& [name, value] : a.headers) {
                out << (firstHeader ? "" : ",") << jsonString(name) << ":" << jsonString(value);
                firstHeader = false;
            }
            out << "}";
            if (a.auth) {
                out << ",\"auth\":" << jsonString(*a.auth);
            }
            out << "}";
        }
        out << "]";
    }
    out << "}";
    return out.str();
}

}  // namespace

// Gives the first header of exactly this name; case counts.
std::optional<std::string> PeerRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (n == name) {
            return v;
        }
    }
    return std::nullopt;
}

HttpPeer::HttpPeer(const std::map<std::string, std::vector<PeerAnswer>>& script, std::optional<Tls> tls)
    : tls_(tls.has_value()) {
    writeFile(dir_ / "script.json", scriptJson(script));
    // The log exists before the server starts, so requests() has an empty file to read until the
    // first request.
    writeFile(dir_ / "requests.txt", "");
    std::vector<std::string> args = {HTTP_PEER_SCRIPT,
                                     "--script",
                                     (dir_ / "script.json").string(),
                                     "--log",
                                     (dir_ / "requests.txt").string(),
                                     "--port-file",
                                     (dir_ / "port.txt").string()};
    if (tls) {
        args.insert(args.end(), {"--tls", tls->certificate.string(), tls->key.string()});
    }
    const std::filesystem::path portFile = dir_ / "port.txt";
    // The lambda holds its own copy of the path, so it does not depend on the constructor's local
    // variable.
    server_.emplace(
        std::move(args), dir_ / "stderr.txt", [portFile] { return portWrittenTo(portFile); }, kStartLimit);
}

HttpPeer::~HttpPeer() = default;

std::string HttpPeer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + path;
}

// Each logged request is a line "GET /myip", then lines "name: value", then an empty line. A
// request whose empty line is not yet written is left out, so a half-written entry is never
// returned.
std::vector<PeerRequest> HttpPeer::requests() const {
    std::vector<PeerRequest> out;
    std::istringstream in(readFile(dir_ / "requests.txt"));
    std::string line;
    std::optional<PeerRequest> current;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (current) {
                out.push_back(std::move(*current));
                // A moved-from optional still holds a value; without the reset the next request's
                // first line would be taken for a header.
                current.reset();
            }
        } else if (!current) {
            current.emplace();
            const std::size_t space = line.find(' ');
            current->method = line.substr(0, space);
            current->target = space == std::string::npos ? "" : line.substr(space + 1);
        } else {
            // Splits at the first ": ", so a value may contain another one.
            const std::size_t colon = line.find(": ");
            current->headers.emplace_back(line.substr(0, colon),
                                          colon == std::string::npos ? "" : line.substr(colon + 2));
        }
    }
    return out;
}

std::string HttpPeer::errors() const {
    return readFile(dir_ / "stderr.txt");
}

}  // namespace quibnet::test
