#pragma once

#include <string>

namespace quibnet {

// Opens a URL with the desktop's default application for it: the web browser for a web page,
// the user's editor (or whatever handles the type) for a file:// URL. What the desktop does with
// it is not reported back. Called from any thread; returns without waiting for the application.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const std::string& url) = 0;
};

}  // namespace quibnet
