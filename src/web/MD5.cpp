#include "web/MD5.h"

#include <gnutls/crypto.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace quibnet {
namespace {

// Reads of this size go through the page cache at close to memory speed; the classic 1024-byte
// blocks would give the same digest at a system call per kilobyte.
constexpr std::size_t kReadBlockBytes = 64 * 1024;
constexpr char kHexDigitChars[] = "0123456789abcdef";
constexpr const char* kNoMd5Text = "MD5 is not available from the TLS library (FIPS mode?)";

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

CMD5::CMD5() {
    gnutls_hash_hd_t hash = nullptr;
    if (gnutls_hash_init(&hash, GNUTLS_DIG_MD5) == 0) {
        hash_ = hash;
    }
}

CMD5::~CMD5() {
    if (hash_ != nullptr) {
        gnutls_hash_deinit(hash_, nullptr);
    }
}

void CMD5::update(std::string_view bytes) {
    if (hash_ != nullptr && !bytes.empty() && gnutls_hash(hash_, bytes.data(), bytes.size()) != 0) {
        // A hash that cannot take more bytes gives no digest rather than a wrong one.
        gnutls_hash_deinit(hash_, nullptr);
        hash_ = nullptr;
    }
}

std::string CMD5::hexDigest() {
    if (hash_ == nullptr) {
        return {};
    }
    std::array<std::uint8_t, kDigestBytes> digest{};
    gnutls_hash_output(hash_, digest.data());  // also starts the hash again
    std::string hex;
    hex.reserve(kHexDigits);
    for (const std::uint8_t byte : digest) {
        hex.push_back(kHexDigitChars[byte >> 4]);
        hex.push_back(kHexDigitChars[byte & 0x0F]);
    }
    return hex;
}

std::string CMD5::digestOf(std::string_view bytes) {
    CMD5 md5;
    md5.update(bytes);
    return md5.hexDigest();
}

Result<std::string> CMD5::digestOfFile(const std::filesystem::path& file) {
    CMD5 md5;
    if (!md5.usable()) {
        return Error{kNoMd5Text, 0};
    }
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rbe"));
    if (!in) {
        return errnoError(file.c_str(), errno != 0 ? errno : EIO);
    }
    std::array<char, kReadBlockBytes> block{};
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), in.get());
        md5.update(std::string_view(block.data(), n));
        if (n < block.size()) {
            if (std::ferror(in.get()) != 0) {
                return errnoError(file.c_str(), errno != 0 ? errno : EIO);
            }
            std::string digest = md5.hexDigest();
            if (digest.empty()) {
                return Error{kNoMd5Text, 0};
            }
            return digest;
        }
    }
}

}  // namespace quibnet
