#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/MonitorMessages.h"
#include "notify/NotifyCommon.h"
#include "platform/Http.h"

namespace quibnet {

// The user URL list: QUIBNET.WEB in the application directory, one URL per line, each requested
// on every change of the public address with "#IP#" replaced by the new address.
inline constexpr const char* kUserUrlListFileName = "QUIBNET.WEB";
inline constexpr std::string_view kUserUrlAddressPlaceholder = "#IP#";
inline constexpr char kUserUrlCommentMark = ';';
// The list is the user's own short text; a larger file is not a list of URLs.
inline constexpr std::size_t kUserUrlListMaxBytes = 1024 * 1024;

// The URLs of a list, in file order, with the address put in: lines end with CR LF or LF; an
// empty line and a line whose first character is ';' are skipped; nothing is trimmed, so a line
// that starts with a blank is a URL.
std::vector<std::string> userUrls(std::string_view listText, std::string_view newAddress);

// CUserUrlJob: owned by its worker.
struct UserUrlJob {
    std::filesystem::path listPath;
    std::string newAddress;
    int language = 1;
    WaitForLinkFn waitForLink;
};

struct UserUrlServices {
    Http& http;
    MonitorMessages& messages;
};

// UserUrlThread: on the calling thread. For each URL: the URL (its password as asterisks), then
// the connection attempt; a 2xx answer is logged and reported successful, anything else is a
// failure with the library's message or the status. Each line is judged by its own request.
// Writes no status record and sends no mail. A stop request or a refused line ends it.
void UserUrlThread(std::unique_ptr<UserUrlJob> job, const UserUrlServices& services, std::stop_token stop);

class UserUrlRunner {
public:
    explicit UserUrlRunner(UserUrlServices services) : services_(services) {}
    ~UserUrlRunner() = default;  // stops and joins the workers still running
    UserUrlRunner(const UserUrlRunner&) = delete;
    UserUrlRunner& operator=(const UserUrlRunner&) = delete;

    // RunUserUrls: starts a worker when appDir/QUIBNET.WEB exists; otherwise nothing.
    void RunUserUrls(const std::filesystem::path& appDir, const std::string& currentAddress, int language,
                     WaitForLinkFn waitForLink);

    std::size_t running() const { return workers_.running(); }
    void stopAll() { workers_.stopAll(); }

private:
    UserUrlServices services_;
    WorkerSet workers_;  // last: the workers end before the services go
};

}  // namespace quibnet
