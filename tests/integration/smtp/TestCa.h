#pragma once

#include <filesystem>
#include <string>

#include "fakes/TestSupport.h"

namespace quibnet::test {

// A certificate authority of the test, made with openssl when the object is made, and the server
// certificates the TLS tests need. Trusting ca() (through SSL_CERT_FILE) makes only these
// certificates good: nothing of the system's store is involved.
class TestCa {
public:
    struct Pair {
        std::filesystem::path certificate, key;
    };

    TestCa();
    bool made() const { return made_; }
    const std::string& errors() const { return errors_; }

    // PEM file of the CA's certificate: the trust store of the tests.
    std::filesystem::path ca() const { return dir_ / "ca.pem"; }
    // Signed by the CA for 127.0.0.1 and localhost.
    Pair loopback() const { return {dir_ / "loopback.pem", dir_ / "loopback.key"}; }
    // Signed by the CA for another name only (mail.example.test): a name mismatch on loopback.
    Pair otherName() const { return {dir_ / "other.pem", dir_ / "other.key"}; }
    // Self-signed for 127.0.0.1 and localhost: no trusted issuer.
    Pair selfSigned() const { return {dir_ / "self.pem", dir_ / "self.key"}; }

private:
    bool run(const std::string& command);

    TempDir dir_;
    bool made_ = false;
    std::string errors_;
};

// SSL_CERT_FILE set for the life of the object, as it was before afterwards.
class TrustStoreOverride {
public:
    explicit TrustStoreOverride(const std::filesystem::path& file);
    ~TrustStoreOverride();
    TrustStoreOverride(const TrustStoreOverride&) = delete;
    TrustStoreOverride& operator=(const TrustStoreOverride&) = delete;

private:
    bool had_ = false;
    std::string previous_;
};

}  // namespace quibnet::test
