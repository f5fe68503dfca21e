#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Ftp.h"

namespace quibnet::test {

// An FTP client scripted by the test. Records every login and every step of its connections as
// "mkd PATH", "cwd PATH", "put NAME", "close", and the bytes of each file put (read when it is
// put, as a server would). A refused step fails with "550 refused"; a refused connection with
// the error given. Thread-safe: workers call it while the test scripts and inspects.
class FakeFtp final : public Ftp {
public:
    static constexpr const char* kRefusal = "550 refused";

    void failConnect(Error error) {
        std::lock_guard lock(mutex_);
        connectError_ = std::move(error);
    }
    // "mkd", "cwd" or "put": that step is refused on every connection.
    void refuse(const std::string& step) {
        std::lock_guard lock(mutex_);
        refused_.insert(step);
    }
    // Runs on the worker's thread at each connect, before the answer, outside the lock.
    void setConnectHook(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        connectHook_ = std::move(hook);
    }

    std::vector<FtpLogin> logins() const {
        std::lock_guard lock(mutex_);
        return logins_;
    }
    std::vector<std::string> steps() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    std::vector<std::string> putContents() const {
        std::lock_guard lock(mutex_);
        return putContents_;
    }
    std::vector<std::filesystem::path> putSources() const {
        std::lock_guard lock(mutex_);
        return putSources_;
    }

    Result<std::unique_ptr<FtpConnection>> connect(const FtpLogin& login, std::stop_token /*stop*/) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            logins_.push_back(login);
            hook = connectHook_;
        }
        if (hook) {
            hook();
        }
        std::lock_guard lock(mutex_);
        if (connectError_) {
            return *connectError_;
        }
        return std::unique_ptr<FtpConnection>(std::make_unique<Connection>(*this));
    }

private:
    class Connection final : public FtpConnection {
    public:
        explicit Connection(FakeFtp& owner) : owner_(owner) {}
        Result<void> makeDirectory(const std::string& path, std::stop_token) override { return step("mkd", path); }
        Result<void> changeDirectory(const std::string& path, std::stop_token) override { return step("cwd", path); }
        Result<void> putFile(const std::filesystem::path& localFile, const std::string& remoteName,
                             std::stop_token) override {
            std::ifstream in(localFile, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            {
                std::lock_guard lock(owner_.mutex_);
                owner_.putSources_.push_back(localFile);
                owner_.putContents_.push_back(in ? content : std::string());
            }
            return step("put", remoteName);
        }
        void close() override {
            std::lock_guard lock(owner_.mutex_);
            owner_.steps_.push_back("close");
        }

    private:
        Result<void> step(const std::string& kind, const std::string& argument) {
            std::lock_guard lock(owner_.mutex_);
            owner_.steps_.push_back(kind + " " + argument);
            if (owner_.refused_.count(kind) != 0) {
                return Error{kRefusal, 550};
            }
            return {};
        }
        FakeFtp& owner_;
    };

    mutable std::mutex mutex_;
    std::optional<Error> connectError_;
    std::set<std::string> refused_;
    std::function<void()> connectHook_;
    std::vector<FtpLogin> logins_;
    std::vector<std::string> steps_;
    std::vector<std::string> putContents_;
    std::vector<std::filesystem::path> putSources_;
};

}  // namespace quibnet::test
