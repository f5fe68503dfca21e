#include "app/ConsoleView.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/StringTable.h"

#include <unistd.h>

namespace quibnet {
namespace {

struct Console {
    explicit Console(bool interactive, const std::string& typed = "") : in(typed), view(out, in, interactive) {}
    std::ostringstream out;
    std::istringstream in;
    ConsoleView view;
};

TEST(ConsoleViewTest, EventLinesArePrintedOneALine) {
    Console console(false);
    console.view.eventLineAdded("01/02/2026 @ 03:04:05 : first");
    console.view.eventLineAdded("01/02/2026 @ 03:04:06 : second");
    console.view.showMessage("a message");
    EXPECT_EQ(console.out.str(), "01/02/2026 @ 03:04:05 : first\n01/02/2026 @ 03:04:06 : second\na message\n");
}

TEST(ConsoleViewTest, WithoutATerminalQuestionsAreAnsweredNoAndLogged) {
    for (const int language : {kLanguageFrench, kLanguageEnglish}) {
        Console console(false, "y\n");
        std::vector<std::string> logged;
        console.view.setLanguageSource([language] { return language; });
        console.view.setLogger([&](std::string_view line) { logged.emplace_back(line); });
        // A % in the question stays as it is: the text is not a format.
        EXPECT_FALSE(console.view.askYesNo("Check 100% of updates?", false));
        EXPECT_FALSE(console.view.askYesNo("Really?", true));
        ASSERT_EQ(logged.size(), 2U);
        std::string expected = tr(str::kNoTerminalAnsweredNo, language);
        expected.replace(expected.find("%s"), 2, "Check 100% of updates?");
        EXPECT_EQ(logged[0], expected);
        EXPECT_EQ(console.out.str(), "") << "the logger prints it, through the event list";
        std::string rest;
        std::getline(console.in, rest);
        EXPECT_EQ(rest, "y") << "the input was not read";
    }

    // Without a logger the line is printed.
    Console console(false);
    EXPECT_FALSE(console.view.askYesNo("Q?", false));
    EXPECT_NE(console.out.str().find("Q?"), std::string::npos);
}

TEST(ConsoleViewTest, OnATerminalTheAnswerIsTyped) {
    struct Case {
        std::string typed;
        bool answer;
    };
    const std::vector<Case> cases = {
        {"y\n", true},  {"YES\n", true}, {"  o \n", true},  {"Oui\n", true}, {"\n", false},
        {"n\n", false}, {"no\n", false}, {"yess\n", false}, {"", false},  // end of input
        {"y", true},                                                      // no line end
    };
    for (const Case& c : cases) {
        Console console(true, c.typed);
        EXPECT_EQ(console.view.askYesNo("Exit?", false), c.answer) << c.typed;
        EXPECT_EQ(console.out.str().rfind("Exit? " + tr(str::kYesNoHint, kDefaultLanguage) + " ", 0), 0U);
    }
    Console french(true, "o\n");
    french.view.setLanguageSource([] { return kLanguageFrench; });
    EXPECT_TRUE(french.view.askYesNo("Quitter ?", false));
    EXPECT_EQ(french.out.str(), "Quitter ? (o/N) ");
}

TEST(ConsoleViewTest, TheLanguageIsChosenOnTheTerminalOnly) {
    struct Case {
        std::string typed;
        std::optional<int> choice;
    };
    const std::vector<Case> cases = {
        {"\n", kLanguageFrench},  // the preselected item, like "Go !!!" straight away
        {"0\n", kLanguageFrench},
        {" 1 \n", kLanguageEnglish},
        {"2\n1\n", kLanguageEnglish},    // asked again after a wrong answer
        {"x\ny\nz\n1\n", std::nullopt},  // three wrong answers: like closing the chooser
        {"", std::nullopt},              // end of input
    };
    for (const Case& c : cases) {
        Console console(true, c.typed);
        EXPECT_EQ(console.view.chooseLanguage(), c.choice) << c.typed;
        EXPECT_EQ(console.out.str().rfind(tr(str::kChooseLanguagePrompt, kDefaultLanguage), 0), 0U);
    }
    Console noTerminal(false, "1\n");
    EXPECT_EQ(noTerminal.view.chooseLanguage(), std::nullopt);
    EXPECT_EQ(noTerminal.out.str(), "");
}

TEST(ConsoleViewTest, NoTrayNoClipboardAndQuitEndsTheLoop) {
    Console console(false);
    EXPECT_FALSE(console.view.trayAvailable());
    EXPECT_FALSE(console.view.addTrayIcon(128, "Quibnet"));
    EXPECT_FALSE(console.view.copyToClipboard("1.2.3.4"));
    console.view.quit(0);  // no handler yet: nothing happens
    std::vector<int> codes;
    console.view.setQuitHandler([&](int code) { codes.push_back(code); });
    console.view.quit(0);
    EXPECT_EQ(codes, std::vector<int>{0});

    console.view.showMainWindow();
    EXPECT_EQ(console.out.str(), tr(str::kHeadlessNoWindow, kDefaultLanguage) + "\n");
}

TEST(ConsoleViewTest, AnAddressToOpenIsPrintedOrLoggedForThePersonToOpen) {
    const std::string url = "https://www.example.net/upgrade/quibnetgfx.zip?a=100%25";
    Console printed(false);
    EXPECT_TRUE(printed.view.openUrl(url));
    EXPECT_EQ(printed.out.str(), "Address to open: " + url + "\n");

    Console logging(true);
    std::vector<std::string> logged;
    logging.view.setLanguageSource([] { return kLanguageFrench; });
    logging.view.setLogger([&](std::string_view line) { logged.emplace_back(line); });
    EXPECT_TRUE(logging.view.openUrl("mailto:list@example.net?subject=subscribe"));
    EXPECT_EQ(logged, std::vector<std::string>{"Adresse à ouvrir : mailto:list@example.net?subject=subscribe"});
    EXPECT_EQ(logging.out.str(), "");  // the logger prints it, as an event line

    // No about box without a window: nothing is shown and no button is ever pressed.
    bool pressed = false;
    logging.view.runAboutBox(aboutBoxFor({}, kLanguageEnglish), [&](const AboutButton&) { pressed = true; });
    EXPECT_FALSE(pressed);
    EXPECT_EQ(logging.out.str(), "");
}

// The daemon's terminal input: answers arrive as typed, and a pending stop signal ends the wait
// (the question gets its safe answer) instead of leaving it until the user presses Enter.
TEST(ConsoleViewTest, AStopSignalEndsAQuestionThatWaits) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // SIGUSR1 stands for the daemon's stop signals, blocked as the event loop blocks them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGUSR1);
    sigset_t previous;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stop, &previous), 0);

    StopAwareInput input(fds[0], {SIGUSR1});
    std::istream in(&input);
    std::ostringstream out;
    ConsoleView view(out, in, true);
    ASSERT_EQ(::write(fds[1], "y\n", 2), 2);
    EXPECT_TRUE(view.askYesNo("First?", false));

    ASSERT_EQ(::kill(::getpid(), SIGUSR1), 0);
    EXPECT_FALSE(view.askYesNo("Second?", false)) << "nothing typed, and the stop came";
    EXPECT_EQ(view.chooseLanguage(), std::nullopt);

    // The signal is still there for the loop to take.
    const timespec noWait{};
    EXPECT_EQ(::sigtimedwait(&stop, nullptr, &noWait), SIGUSR1);
    ASSERT_EQ(::write(fds[1], "oui\n", 4), 4);
    EXPECT_TRUE(view.askYesNo("Third?", false)) << "once handled, questions are answered again";

    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace quibnet
