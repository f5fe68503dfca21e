/*
 * Checks CMD5 against published digests, then uses the one-call digest as the reference for input
 * fed in pieces and for files. Asking for the digest ends a message and leaves the object ready
 * for the next one. File digests come back as a Result, so a failure carries a text instead of a
 * digest.
 */
#include "web/MD5.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

// The test suite of RFC 1321, appendix A.5.
struct Rfc1321Case {
    const char* message;
    const char* digest;
};
// Other tests refer to rows by index: 0 must stay the empty message and 6 the 80-byte one, longer
// than a single block.
constexpr Rfc1321Case kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(CMD5, GivesTheRfc1321SuiteAsLowercaseHex) {
    for (const Rfc1321Case& c : kRfc1321Suite) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(CMD5::digestOf(c.message), c.digest);
    }
}

TEST(CMD5, PiecesGiveTheDigestOfTheWholeAndADigestStartsAgain) {
    const std::string whole = kRfc1321Suite[6].message;
    CMD5 md5;
    // Pieces that straddle the 64-byte blocks of the algorithm.
    md5.update(whole.substr(0, 1));
    // Brings the total to 63 bytes, one short of a block. The empty piece must change nothing, and
    // the last 17 bytes fill the block with one byte and leave 16 for the next.
    md5.update(whole.substr(1, 62));
    md5.update("");
    md5.update(whole.substr(63));
    EXPECT_EQ(md5.hexDigest(), kRfc1321Suite[6].digest);
    md5.update("abc");
    EXPECT_EQ(md5.hexDigest(), "900150983cd24fb0d6963f7d28e17f72") << "nothing of the first message is left";
    // Nothing was added since the previous digest, so this is the digest of the empty message.
    EXPECT_EQ(md5.hexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(CMD5, AFileGivesTheDigestOfItsBytes) {
    test::TempDir dir;
    // Bytes of every value, over several read blocks and not a whole number of them.
    std::string bytes;
    // As 7 is odd, i * 7 passes through all 256 byte values in 256 steps, and i / 256 shifts each
    // run by one from the run before, so neighbouring runs differ.
    for (int i = 0; i < 200'003; ++i) {
        bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    }
    test::writeFile(dir / "page.bin", bytes);
    test::writeFile(dir / "empty.bin", "");

    const Result<std::string> digest = CMD5::digestOfFile(dir / "page.bin");
    // Stops here on failure, because the next line dereferences the result.
    ASSERT_TRUE(digest.ok()) << digest.error().text;
    EXPECT_EQ(*digest, CMD5::digestOf(bytes));
    // An empty file is a valid input with a digest of its own, not an error.
    EXPECT_EQ(CMD5::digestOfFile(dir / "empty.bin").value(), kRfc1321Suite[0].digest);
}

TEST(CMD5, AFileThatCannotBeReadIsAnErrorWithTheSystemsText) {
    test::TempDir dir;
    const Result<std::string> missing = CMD5::digestOfFile(dir / "missing.html");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().text.find("No such file or directory"), std::string::npos) << missing.error().text;

    // On Linux a directory can be opened for reading and it is the read that fails; the result
    // must be an error, not the digest of zero bytes.
    const Result<std::string> folder = CMD5::digestOfFile(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_NE(folder.error().text.find("Is a directory"), std::string::npos) << folder.error().text;
}

}  // namespace
}  // namespace quibnet
