#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Result.h"

struct hash_hd_st;  // GnuTLS's hash state

namespace quibnet {

// The MD5 digest of RFC 1321, given as 32 lowercase hexadecimal digits, two per byte in digest
// order. The arithmetic is GnuTLS's, the TLS library the program already links for its mail and
// HTTP connections: a well-kept implementation rather than one of our own. MD5 is no protection
// against anyone here: the page checks use it only to tell one download from the next, and the
// stored digests must stay comparable with those of older runs.
//
// A system whose TLS library allows only FIPS-approved algorithms may refuse MD5: the digest is
// then unavailable (usable() false, hexDigest() empty), and the page checks store "Fail".
class CMD5 {
public:
    static constexpr std::size_t kDigestBytes = 16;
    static constexpr std::size_t kHexDigits = 2 * kDigestBytes;

    CMD5();
    ~CMD5();
    CMD5(const CMD5&) = delete;
    CMD5& operator=(const CMD5&) = delete;

    bool usable() const { return hash_ != nullptr; }
    // Adds bytes to what the digest covers.
    void update(std::string_view bytes);
    // The digest of every byte given since the start (or the last digest), and starts again
    // empty; "" when the library gives no MD5.
    std::string hexDigest();

    static std::string digestOf(std::string_view bytes);
    // The digest of a file's bytes; an error with the system's text when it cannot be opened or
    // read. The page checks digest their copy in memory; this is for files on disk.
    static Result<std::string> digestOfFile(const std::filesystem::path& file);

private:
    hash_hd_st* hash_ = nullptr;
};

}  // namespace quibnet
