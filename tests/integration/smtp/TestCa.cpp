/*
 * Makes a short-lived certificate authority by running the openssl command line in a temporary
 * directory, and points the TLS trust store at a chosen file for the life of an object. The TestCa
 * constructor does all the work at once: it writes the extension files, then runs openssl step by
 * step, and keeps the outcome for made() and errors(). The path accessors in the header only build
 * names, so their files can be relied on only once made() has returned true.
 */
#include "TestCa.h"

#include <cstdlib>

#include "platform/Tls.h"

namespace quibnet::test {
namespace {

constexpr const char* kOpenssl = "/usr/bin/openssl";
// Small, quick keys: the tests need a chain, not strength.
constexpr const char* kKeyOptions = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

// The commands go through a shell, so the quotes keep a path with spaces together as one argument.
std::string quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

}  // namespace

bool TestCa::run(const std::string& command) {
    const std::filesystem::path log = dir_ / "openssl.log";
    // Both output streams are appended to one log, so after a failure errors_ also holds what the
    // earlier, successful commands printed; the failing one comes last.
    const int status = std::system((command + " >>" + quoted(log) + " 2>&1").c_str());
    if (status != 0) {
        errors_ = readFile(log);
        return false;
    }
    return true;
}

TestCa::TestCa() {
    const std::string o = kOpenssl;
    writeFile(dir_ / "server.ext",
              "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
              "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n");
    writeFile(dir_ / "other.ext",
              "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
              "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:mail.example.test\n");
    // Two steps per certificate: a new key with its signing request, then the CA's signature,
    // where the names and usages come from the extension file. For example, issue("other",
    // "other.ext") leaves other.key and other.pem, the pair that otherName() returns.
    const auto issue = [&](const char* name, const char* ext) {
        const std::filesystem::path key = dir_ / (std::string(name) + ".key");
        const std::filesystem::path csr = dir_ / (std::string(name) + ".csr");
        const std::filesystem::path pem = dir_ / (std::string(name) + ".pem");
        return run(o + " req" + kKeyOptions + " -subj /CN=" + name + " -keyout " + quoted(key) + " -out " +
                   quoted(csr)) &&
               run(o + " x509 -req -days 2 -in " + quoted(csr) + " -CA " + quoted(ca()) + " -CAkey " +
                   quoted(dir_ / "ca.key") + " -CAcreateserial -extfile " + quoted(dir_ / ext) + " -out " +
                   quoted(pem));
    };
    // The order matters: issue() signs with ca.key and ca.pem, so the CA comes first. The && chain
    // stops at the first failure, which leaves made_ false.
    made_ = run(o + " req -x509" + kKeyOptions + " -days 2 -subj '/CN=Quibnet Test CA' -addext " +
                "basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
                quoted(dir_ / "ca.key") + " -out " + quoted(ca())) &&
            issue("loopback", "server.ext") && issue("other", "other.ext") &&
            run(o + " req -x509" + kKeyOptions + " -days 2 -subj /CN=127.0.0.1 -addext " +
                "subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " + quoted(selfSigned().key) + " -out " +
                quoted(selfSigned().certificate));
}

// The old value is copied before setenv, which may invalidate the pointer getenv gave. had_ tells
// a variable that was unset from one that was set but empty, so the destructor can restore either
// state.
TrustStoreOverride::TrustStoreOverride(const std::filesystem::path& file) {
    if (const char* old = std::getenv(kTrustStoreVariable)) {
        had_ = true;
        previous_ = old;
    }
    ::setenv(kTrustStoreVariable, file.c_str(), 1);
}

TrustStoreOverride::~TrustStoreOverride() {
    if (had_) {
        ::setenv(kTrustStoreVariable, previous_.c_str(), 1);
    } else {
        ::unsetenv(kTrustStoreVariable);
    }
}

}  // namespace quibnet::test
