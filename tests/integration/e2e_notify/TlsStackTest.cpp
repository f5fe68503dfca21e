// One TLS stack in the daemon: what the real quibnetd has mapped once it runs (its
// /proc/PID/maps) shows libcurl's GnuTLS flavour and GnuTLS, and neither OpenSSL's libssl nor
// libcurl's OpenSSL flavour. (Debian's libssh2, which libcurl needs, still maps libcrypto; the
// program never initialises it.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "common/DaemonRun.h"
#include "common/Process.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(TlsStackTest, TheDaemonMapsGnuTlsAndNoOpenSslTlsLibrary) {
    test::TempDir scratch;
    const std::filesystem::path home = scratch / "app";
    std::filesystem::create_directories(home);
    test::writeFile(home / "QUIBNET.INI",
                    "[MISCELLANEOUS]\r\nLANGUAGE=1\r\nCHECKUPDATES=0\r\nCHECKUSERS=0\r\n[NETWORK]\r\nROUTERLAN=1\r\n"
                    "MYIPURL=http://127.0.0.1:9/\r\n");
    auto daemon = test::startDaemon(scratch.path(), "daemon", {"--home", home.string()});
    ASSERT_TRUE(daemon->started());
    // Running its loop: the first event lines are written.
    ASSERT_TRUE(
        test::waitUntil([&] { return !test::eventLines(home / "Quibnet.LOG").empty() || !daemon->running(); }, 20s));
    ASSERT_TRUE(daemon->running()) << test::readFile(scratch / "daemon.err");
    const std::string maps = test::readFile("/proc/" + std::to_string(daemon->pid()) + "/maps");
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(20s), 0);

    EXPECT_THAT(maps, HasSubstr("libcurl-gnutls.so"));
    EXPECT_THAT(maps, HasSubstr("libgnutls.so"));
    EXPECT_THAT(maps, Not(HasSubstr("libssl.so")));
    EXPECT_THAT(maps, Not(HasSubstr("/libcurl.so")));
}

}  // namespace
}  // namespace quibnet
