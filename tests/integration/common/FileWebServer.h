#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/Process.h"
#include "fakes/TestSupport.h"

namespace quibnet::test {

// Python's http.server on a free port of 127.0.0.1, serving the files of a folder of its own
// byte for byte, each as it is at the request; ready once the constructor returns (or not
// listening, with its errors to show).
class FileWebServer {
public:
    FileWebServer();

    bool listening() const { return port_ != 0; }
    std::string errors() const;
    // http://127.0.0.1:PORT/NAME
    std::string url(const std::string& name) const;
    // Serves body as NAME from now on (written beside, then renamed: no request reads half of
    // it); returns its URL.
    std::string page(const std::string& name, const std::string& body);
    // NAME answered with a 404 from now on.
    void remove(const std::string& name);
    // Where NAME's bytes are, for a test that reads them back.
    std::filesystem::path file(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    std::unique_ptr<Process> process_;  // after dir_: it ends before its files go
    int port_ = 0;
};

}  // namespace quibnet::test
