#include "FtpPeer.h"

#include <chrono>
#include <utility>
#include <vector>

namespace quibnet::test {

namespace {

constexpr std::chrono::seconds kStartLimit{10};

}  // namespace

FtpPeer::FtpPeer(const std::string& user, const std::string& password, std::optional<Tls> tls) : root_(dir_ / "root") {
    std::filesystem::create_directory(root_);
    writeFile(dir_ / "password", password);
    std::vector<std::string> args = {FTP_PEER_SCRIPT,
                                     "--root",
                                     root_.string(),
                                     "--user",
                                     user,
                                     "--password-file",
                                     (dir_ / "password").string(),
                                     "--port-file",
                                     (dir_ / "port.txt").string()};
    if (tls) {
        args.insert(args.end(), {"--cert", tls->certificate.string(), "--key", tls->key.string()});
    }
    const std::filesystem::path portFile = dir_ / "port.txt";
    server_.emplace(
        std::move(args), dir_ / "stderr.txt", [portFile] { return portWrittenTo(portFile); }, kStartLimit);
}

FtpPeer::~FtpPeer() = default;

std::string FtpPeer::errors() const {
    return readFile(dir_ / "stderr.txt");
}

}  // namespace quibnet::test
