/*
 * Serves the engine's view calls as text on a stream, and supplies an input buffer whose wait a
 * blocked signal can cut short. A question goes from the prompt to readAnswer() and then to a
 * check of the trimmed line, with end of input turned into No or no choice. The language, logger
 * and quit handlers are optional: without them the code uses the default language, prints the line
 * itself, or does nothing.
 */
#include "app/ConsoleView.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <istream>
#include <ostream>

#include <poll.h>
#include <unistd.h>

#include "base/StringTable.h"

namespace quibnet {
namespace {

// Entries must be lower case, because isYesAnswer() lowers the answer before comparing.
constexpr std::array<std::string_view, 4> kYesAnswers = {"y", "yes", "o", "oui"};
constexpr int kFirstLanguage = kLanguageFrench;  // the chooser's preselected item
constexpr int kLastLanguage = kLanguageEnglish;
constexpr int kLanguageChoiceAttempts = 3;

// The result points into the argument, so that text must outlive it. For " yes\r", first is 1 and
// the last kept index 3, giving a length of 3.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

bool isYesAnswer(std::string_view answer) {
    std::string lower(trimmed(answer));
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // accented bytes can be in a plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kYesAnswers.begin(), kYesAnswers.end(), lower) != kYesAnswers.end();
}

ConsoleView::ConsoleView(std::ostream& out, std::istream& in, bool interactive)
    : out_(out), in_(in), interactive_(interactive) {}

int ConsoleView::language() const {
    return language_ ? language_() : kDefaultLanguage;
}

void ConsoleView::printLine(std::string_view text) {
    out_ << text << '\n' << std::flush;
}

std::optional<std::string> ConsoleView::readAnswer() {
    std::string line;
    in_.clear();  // an earlier question ended by a stop signal left the end-of-input state
    // Text that ends without a newline still counts as an answer; nullopt means nothing was read.
    if (!std::getline(in_, line)) {
        return std::nullopt;
    }
    return line;
}

void ConsoleView::showMainWindow() {
    printLine(tr(str::kHeadlessNoWindow, language()));
}

void ConsoleView::eventLineAdded(const std::string& line) {
    printLine(line);
}

bool ConsoleView::askYesNo(const std::string& text, bool /*defaultNo*/) {
    // No is the safe answer of every question the engine asks, so it is the default here
    // whatever the GUI's default button is.
    if (interactive_) {
        out_ << text << ' ' << tr(str::kYesNoHint, language()) << ' ' << std::flush;
        const std::optional<std::string> answer = readAnswer();
        // No Enter was typed, so the newline keeps later output off the prompt's line.
        if (!answer) {
            out_ << '\n' << std::flush;
        }
        return answer && isYesAnswer(*answer);
    }
    const std::string note = trWith(str::kNoTerminalAnsweredNo, language(), text);
    if (logger_) {
        logger_(note);
    } else {
        printLine(note);
    }
    return false;
}

void ConsoleView::showMessage(const std::string& text) {
    printLine(text);
}

bool ConsoleView::openUrl(const std::string& url) {
    const std::string line = trWith(str::kAddressToOpen, language(), url);
    if (logger_) {
        logger_(line);
    } else {
        printLine(line);
    }
    return true;
}

std::optional<int> ConsoleView::chooseLanguage() {
    if (!interactive_) {
        return std::nullopt;  // English, the default, without a word: nobody is there to ask
    }
    for (int attempt = 0; attempt < kLanguageChoiceAttempts; ++attempt) {
        out_ << tr(str::kChooseLanguagePrompt, kDefaultLanguage) << ' ' << std::flush;
        const std::optional<std::string> answer = readAnswer();
        if (!answer) {
            out_ << '\n' << std::flush;
            return std::nullopt;  // like closing the chooser without "Go !!!"
        }
        const std::string_view choice = trimmed(*answer);
        if (choice.empty()) {
            return kFirstLanguage;
        }
        // Relies on both language ids being single digits in ascending order. An answer such as
        // "12" fails the size test and uses up an attempt.
        if (choice.size() == 1 && choice[0] >= '0' + kFirstLanguage && choice[0] <= '0' + kLastLanguage) {
            return choice[0] - '0';
        }
    }
    return std::nullopt;
}

void ConsoleView::quit(int exitCode) {
    if (quit_) {
        quit_(exitCode);
    }
}

StopAwareInput::StopAwareInput(int fd, const std::vector<int>& stopSignals) : fd_(fd) {
    sigemptyset(&stops_);
    for (const int signo : stopSignals) {
        sigaddset(&stops_, signo);
    }
    // An empty get area makes the first read call underflow().
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

// Sees a signal only while it is blocked, and leaves it pending for whoever handles it later.
bool StopAwareInput::stopPending() const {
    sigset_t pending;
    if (sigpending(&pending) != 0) {
        return false;
    }
    for (int signo = 1; signo < NSIG; ++signo) {
        if (sigismember(&stops_, signo) == 1 && sigismember(&pending, signo) == 1) {
            return true;
        }
    }
    return false;
}

StopAwareInput::int_type StopAwareInput::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    for (;;) {
        // Checked again on each round, so a timeout or an interrupted call leads back here before
        // the next wait.
        if (stopPending()) {
            return traits_type::eof();
        }
        pollfd pfd{fd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kStopCheckMs);
        if (ready < 0 && errno != EINTR) {
            return traits_type::eof();
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            return traits_type::eof();
        }
        // After reading "yes\n", the end pointer sits 4 past the start, and underflow() reads
        // again only once those characters are consumed.
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        return traits_type::to_int_type(*gptr());
    }
}

}  // namespace quibnet
