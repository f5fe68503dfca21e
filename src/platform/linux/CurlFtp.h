#pragma once

#include <memory>
#include <stop_token>

#include "platform/Ftp.h"

namespace quibnet {

// FTP through libcurl. A connection is one easy handle whose control connection libcurl keeps
// open between the steps; transfers are passive (EPSV, then PASV, to the control connection's
// address) and binary. The current directory is kept here, as an absolute path from the login
// directory the server reports, and every command names its path in full, so a control
// connection libcurl had to open again lands in the same place.
//
// A refused MKD or CWD is sent so that libcurl ignores the refusal and keeps the connection
// (a refused command otherwise closes it); its reply code is read from the dialogue and turned
// into the step's result.
//
// Stateless itself: each connect makes a handle of its own, so one object serves every thread.
class CurlFtp final : public Ftp {
public:
    CurlFtp();
    Result<std::unique_ptr<FtpConnection>> connect(const FtpLogin& login, std::stop_token stop) override;
};

}  // namespace quibnet
