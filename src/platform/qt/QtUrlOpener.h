#pragma once

#include "platform/UrlOpener.h"

namespace quibnet {

// The desktop's opener (QDesktopServices::openUrl: the portal or xdg-open), which starts the
// application without waiting for it. Qt's desktop services belong to the GUI thread, so a call
// from any other thread is queued to it and returns at once; nothing is opened once the
// application has gone.
class QtUrlOpener final : public UrlOpener {
public:
    void open(const std::string& url) override;
};

}  // namespace quibnet
