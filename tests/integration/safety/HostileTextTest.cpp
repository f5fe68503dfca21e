// The real quibnetd in router/LAN mode against a my-ip page that answers terminal control codes
// (Python's http.server serving files of the test on 127.0.0.1, byte for byte): the answer is
// quoted in an event line, and neither the daemon's standard output nor Quibnet.LOG may carry a
// control character on to a terminal or a reader of the log.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "common/DaemonRun.h"
#include "common/FileWebServer.h"
#include "common/Process.h"
#include "fakes/TestSupport.h"
#include "platform/Paths.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds for a sanitizer build on a loaded machine; a usual run takes well under a second.
constexpr auto kLineLimit = 30s;
constexpr auto kStopLimit = 20s;

// Where text holds a control character: C0 other than the line ends, DEL, a C1 control in
// UTF-8, or a byte that is not UTF-8 at all (a lone 0x9B is an 8-bit CSI to some terminals).
// lineEnd: the line end the output uses ("\n" or "\r\n"). npos when there is none.
std::size_t firstControl(std::string_view text, std::string_view lineEnd) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (text.substr(i, lineEnd.size()) == lineEnd) {
            i += lineEnd.size();
            continue;
        }
        if (b < 0x20 || b == 0x7F) {
            return i;
        }
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > text.size()) {
            return i;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return i;
            }
        }
        if (b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return i;
        }
        i += length;
    }
    return std::string_view::npos;
}

std::string around(std::string_view text, std::size_t at) {
    const std::size_t from = at < 20 ? 0 : at - 20;
    std::string shown;
    for (const char c : text.substr(from, 40)) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

TEST(HostileTextTest, AnswersWithControlCodesReachNeitherTheConsoleNorTheLog) {
    test::FileWebServer pages;
    ASSERT_TRUE(pages.listening()) << pages.errors();
    struct Answer {
        const char* name;
        std::string body;
        std::string shown;  // what the event line must show of it
    };
    const std::vector<Answer> answers = {
        {"window title", "\x1b]0;owned\x07 mark-1", "]0;owned mark-1"},
        {"clipboard write", "\x1b]52;c;ZWNobyBvd25lZA==\x1b\\ mark-2", "]52;c;ZWNobyBvd25lZA==\\ mark-2"},
        {"screen and colours", "<html>\x1b[2J\x1b[H\x1b[31mmark-3</html>", "<html>[2J[H[31mmark-3</html>"},
        {"8-bit controls",
         "\x9b"
         "6n \xc2\x9b"
         "1;1H \x9d"
         "0;x\x9c mark-4",
         "6n 1;1H 0;x mark-4"},
        {"device control and erase", "\x1bP+q544e\x1b\\\x7f\x08\x08mark-5\r\n", "P+q544e\\mark-5"},
        {"text in French", "d\xc3\xa9j\xc3\xa0 vu \xe2\x80\x94 mark-6", "d\xc3\xa9j\xc3\xa0 vu \xe2\x80\x94 mark-6"},
    };

    test::TempDir tmp;
    const fs::path home = tmp / "app";
    fs::create_directories(home);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const Answer& answer = answers[i];
        SCOPED_TRACE(answer.name);
        const std::string url = pages.page("answer-" + std::to_string(i), answer.body);
        test::writeFile(home / kSettingsFileName,
                        "[MISCELLANEOUS]\r\nLANGUAGE=1\r\nCHECKUPDATES=0\r\nCHECKUSERS=0\r\n[RAS]\r\nCHECKRAS=0\r\n"
                        "[NETWORK]\r\nROUTERLAN=1\r\nMYIPURL=" +
                            url + "\r\n");
        const std::string run = "run-" + std::to_string(i);
        auto daemon = test::startDaemon(tmp.path(), run, {"--home", home.string()});
        ASSERT_TRUE(daemon->started());
        const fs::path log = home / kEventLogFileName;
        const bool shown = test::waitUntil(
            [&] {
                for (const std::string& text : test::eventTexts(log)) {
                    if (text.find(answer.shown) != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            kLineLimit);
        daemon->signal(SIGTERM);
        EXPECT_EQ(daemon->wait(kStopLimit), 0) << test::readFile(tmp / (run + ".err"));

        const std::string output = test::readFile(tmp / (run + ".out"));
        EXPECT_TRUE(shown) << "the answer was not quoted as expected; the output:\n" << output;
        const std::size_t inOutput = firstControl(output, "\n");
        EXPECT_EQ(inOutput, std::string::npos) << "standard output: " << around(output, inOutput);
        EXPECT_NE(output.find(answer.shown), std::string::npos);
    }
    const std::string logText = test::readFile(home / kEventLogFileName);
    const std::size_t inLog = firstControl(logText, "\r\n");
    EXPECT_EQ(inLog, std::string::npos) << "Quibnet.LOG: " << around(logText, inLog);
}

}  // namespace
}  // namespace quibnet
