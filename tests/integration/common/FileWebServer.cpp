/*
 * Runs Python's http.server as a child process and learns its port from its output. The
 * constructor polls the output file until the port is known or kStartLimit has passed; port_ then
 * stays 0, which is how a failed start shows. Files written into dir_ are served with no further
 * word to the server.
 */
#include "common/FileWebServer.h"

#include <chrono>
#include <filesystem>
#include <string_view>

namespace quibnet::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartLimit = 10s;
// "Serving HTTP on 127.0.0.1 port 41235 (http://127.0.0.1:41235/) ...", once it listens.
constexpr std::string_view kPortWord = " port ";

}  // namespace

FileWebServer::FileWebServer() {
    Process::Options options;
    // Port 0 lets the system choose a free one, and -u keeps the output unbuffered, so the line
    // with the port reaches the file at once.
    options.argv = {"/usr/bin/python3",   "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                    dir_.path().string(), "0"};
    options.outFile = dir_ / "out";
    options.errFile = dir_ / "errors";
    process_ = std::make_unique<Process>(std::move(options));
    (void)waitUntil(
        [this] {
            const std::string out = readFile(dir_ / "out");
            const std::size_t at = out.find(kPortWord);
            // The space after the number shows that it is complete: " port 412" may be the start
            // of 41235 and is read again later.
            if (at != std::string::npos && out.find(' ', at + kPortWord.size()) != std::string::npos) {
                port_ = std::stoi(out.substr(at + kPortWord.size()));
            }
            return port_ != 0;
        },
        kStartLimit);
}

std::string FileWebServer::errors() const {
    return readFile(dir_ / "errors");
}

std::string FileWebServer::url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

std::string FileWebServer::page(const std::string& name, const std::string& body) {
    writeFile(dir_ / (name + ".new"), body);
    std::filesystem::rename(dir_ / (name + ".new"), dir_ / name);
    return url(name);
}

void FileWebServer::remove(const std::string& name) {
    std::filesystem::remove(dir_ / name);
}

}  // namespace quibnet::test
