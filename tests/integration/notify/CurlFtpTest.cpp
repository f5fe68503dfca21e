/*
 * Drives the FTP client against a small server in the same test, which serves a temporary folder,
 * so each upload can be compared byte for byte with what arrived on disk. A login yields a
 * connection object, and all further calls go through it and depend on the directory it is in.
 * Failures come back as results whose text carries the server's reply or the local file's name.
 */
#include "platform/linux/CurlFtp.h"

#include <gtest/gtest.h>

#include <string>

#include "FtpPeer.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

constexpr const char* kUser = "ann";
// Holds a colon, an at sign and a space, which have a meaning in a URL or in a user:password pair,
// so a login succeeds only if they reach the server unchanged.
constexpr const char* kPassword = "pa:ss@w rd";

class CurlFtpTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peer.listening()) << peer.errors(); }
    // The port comes from the running peer, so the login can be built only once that listens,
    // which SetUp makes sure of.
    FtpLogin login(std::string password = kPassword) const {
        FtpLogin l;
        l.host = "127.0.0.1";
        l.port = peer.port();
        l.user = kUser;
        l.password = std::move(password);
        l.timeoutSeconds = 20;
        return l;
    }

    test::FtpPeer peer{kUser, kPassword};
    test::TempDir local;
    CurlFtp ftp;
};

TEST_F(CurlFtpTest, DirectoriesAndBinaryUploadsOnOneConnection) {
    // Every byte value a text transfer would change or stop at.
    std::string bytes = "line\r\nlf only\n";
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    test::writeFile(local / "page.bin", bytes);

    auto connection = ftp.connect(login(), {});
    ASSERT_TRUE(connection) << connection.error().text;
    FtpConnection& c = **connection;

    EXPECT_TRUE(c.makeDirectory("a", {}));
    const Result<void> again = c.makeDirectory("a", {});
    ASSERT_FALSE(again);
    // The text begins with the server's reply code, so a caller can tell a refusal by its first
    // three characters.
    EXPECT_TRUE(again.error().text.starts_with("550")) << again.error().text;

    ASSERT_TRUE(c.changeDirectory("a", {}));
    EXPECT_TRUE(c.makeDirectory("b", {}));  // relative to the current directory
    EXPECT_TRUE(std::filesystem::is_directory(peer.root() / "a" / "b"));
    ASSERT_TRUE(c.putFile(local / "page.bin", "x.bin", {}));
    EXPECT_EQ(test::readFile(peer.root() / "a" / "x.bin"), bytes);

    // A refused change keeps the current directory.
    const Result<void> missing = c.changeDirectory("missing", {});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().text.starts_with("550")) << missing.error().text;
    // The file must land in a, where the connection was before the refused change. The space in
    // the name must survive the way to the server too.
    ASSERT_TRUE(c.putFile(local / "page.bin", "y file.bin", {}));
    EXPECT_EQ(test::readFile(peer.root() / "a" / "y file.bin"), bytes);

    // A leading slash counts from the server's root and not from a, the current directory.
    ASSERT_TRUE(c.changeDirectory("/a/b", {}));
    ASSERT_TRUE(c.putFile(local / "page.bin", "z.bin", {}));
    EXPECT_EQ(test::readFile(peer.root() / "a" / "b" / "z.bin"), bytes);
    ASSERT_TRUE(c.changeDirectory("/", {}));
    ASSERT_TRUE(c.putFile(local / "page.bin", "root.bin", {}));
    EXPECT_EQ(test::readFile(peer.root() / "root.bin"), bytes);

    c.close();
    // After close the object still exists, and its calls must return errors.
    EXPECT_FALSE(c.putFile(local / "page.bin", "late.bin", {}));
    EXPECT_FALSE(c.makeDirectory("late", {}));
}

TEST_F(CurlFtpTest, RefusedLoginIsAnErrorThatShowsNoPassword) {
    const auto connection = ftp.connect(login("not it"), {});
    ASSERT_FALSE(connection);
    const std::string& text = connection.error().text;
    EXPECT_NE(text.find("530"), std::string::npos) << text;
    // Neither the password that was tried nor the right one may appear in the text.
    EXPECT_EQ(text.find("not it"), std::string::npos) << text;
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
}

TEST_F(CurlFtpTest, MissingLocalFileIsAnErrorAndTheConnectionGoesOn) {
    auto connection = ftp.connect(login(), {});
    ASSERT_TRUE(connection) << connection.error().text;
    const Result<void> put = (*connection)->putFile(local / "none.html", "x.html", {});
    ASSERT_FALSE(put);
    EXPECT_NE(put.error().text.find("none.html"), std::string::npos) << put.error().text;
    // The missing file is reported by name, and the same connection must still take commands
    // afterwards.
    EXPECT_TRUE((*connection)->makeDirectory("after", {}));
}

TEST_F(CurlFtpTest, AHostThatWouldChangeTheUrlIsRefusedBeforeConnecting) {
    // Each of these would be read as something other than a plain host inside a URL: nothing at
    // all, a path, a user name, an unclosed IPv6 bracket or a space.
    for (const char* host : {"", "127.0.0.1/x", "user@127.0.0.1", "[::1", "a b"}) {
        FtpLogin l = login();
        l.host = host;
        EXPECT_FALSE(ftp.connect(l, {})) << host;
    }
}

}  // namespace
}  // namespace quibnet
