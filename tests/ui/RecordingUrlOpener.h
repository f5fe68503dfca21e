#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/UrlOpener.h"

namespace quibnet::test {

// An opener that only records what it was asked to open; the launch workers call it from
// threads of their own.
class RecordingUrlOpener final : public UrlOpener {
public:
    void open(const std::string& url) override {
        std::lock_guard lock(mutex_);
        urls_.push_back(url);
    }
    std::vector<std::string> urls() const {
        std::lock_guard lock(mutex_);
        return urls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> urls_;
};

}  // namespace quibnet::test
