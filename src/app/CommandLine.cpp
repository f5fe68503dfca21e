/*
 * Turns the arguments of the window program or the daemon into one CommandLine, then carries out
 * the action it names and gives back the exit code. parseCommandLine touches no file and prints
 * nothing: a bad line comes back as the Invalid action with its message, and runCommandLineAction
 * prints that with the usage. The actions that work on an app folder resolve it through pathsFor,
 * so --home counts the same for --set, --set-secret and the tool commands. A password travels only
 * from the input descriptor through a wiped buffer to SecretSettings, never through the arguments.
 * execHeadless stands apart: it replaces the running process with the daemon.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string_view>

#include <poll.h>
#include <sodium.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include "base/FormatText.h"
#include "base/ProfileStore.h"
#include "base/SecretSettings.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"

namespace quibnet {
namespace {

// Two steps are needed because # does not expand its argument. With the build number defined as
// 42, the outer macro first turns the name into 42 and the inner one makes "42"; a single step
// would give the text "QUIBNET_BUILD_NUMBER".
#define QUIBNET_STRINGIFY2(x) #x
#define QUIBNET_STRINGIFY(x) QUIBNET_STRINGIFY2(x)
// Joined by the compiler from adjacent literals, so QUIBNET_VERSION_TEXT must itself be a quoted
// string, while the build number may be a bare number.
constexpr const char* kVersionText = "Quibnet v" QUIBNET_VERSION_TEXT " build " QUIBNET_STRINGIFY(QUIBNET_BUILD_NUMBER);
#undef QUIBNET_STRINGIFY
#undef QUIBNET_STRINGIFY2

constexpr const char* kGuiProgramName = "quibnet";

constexpr std::string_view kOptHome = "--home";
constexpr std::string_view kOptHeadless = "--headless";
constexpr std::string_view kOptSet = "--set";
constexpr std::string_view kOptSetSecret = "--set-secret";
constexpr std::string_view kOptVersion = "--version";
constexpr std::string_view kOptHelp = "--help";
constexpr std::string_view kOptHelpShort = "-h";

// Read up to this much of a password before its length is checked, so a stray file piped in
// does not fill the memory.
constexpr std::size_t kPasswordReadLimit = 4096;
// 128 + the signal: the shell's convention for a run ended by a signal.
constexpr int kExitSignalBase = 128;

// The sizes are compared first because std::equal is given no end for b and would read past a
// shorter one. The casts matter too: std::tolower is undefined for a negative char, which a byte
// above 127 can be.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The settings key a SECTION/KEY text names, with its table spelling.
const keys::Key* findSettingsKey(std::string_view section, std::string_view name) {
    // Entries of other stores are passed over, so a name that exists only there counts as unknown
    // to --set and --set-secret. The result points into the table, and null means no match.
    for (const keys::Key& key : keys::kAllSettingsKeys) {
        if (key.store == keys::Store::Settings && equalsNoCase(key.section, section) && equalsNoCase(key.name, name)) {
            return &key;
        }
    }
    return nullptr;
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Builds a fresh CommandLine, so nothing parsed before the mistake, such as --home, reaches the
// caller.
CommandLine invalid(std::string error) {
    CommandLine commandLine;
    commandLine.action = CommandLine::Action::Invalid;
    commandLine.error = std::move(error);
    return commandLine;
}

// "SECTION/KEY" into its two halves; false when either is empty or holds a character an INI
// line cannot carry.
bool splitSettingName(std::string_view text, std::string& section, std::string& key) {
    // The split is at the first slash: "A/B/C" gives section "A" and key "B/C". Both outputs are
    // written before they are checked, so they mean nothing when the result is false.
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    section = std::string(text.substr(0, slash));
    key = std::string(text.substr(slash + 1));
    // Brackets and "=" are INI syntax, and a line break would start another line in the file. A
    // space at either end is refused as well, while one inside a name is allowed.
    const auto bad = [](const std::string& part) {
        return part.empty() || hasLineBreak(part) || part.find_first_of("[]=") != std::string::npos ||
               part.front() == ' ' || part.back() == ' ';
    };
    return !bad(section) && !bad(key);
}

// Wipes a password however the action ends.
class WipedString {
public:
    // The room is for 4097 bytes, exactly the most that appendLine lets the text grow to. Whoever
    // appends more through text() makes the string reallocate and leaves an unwiped copy behind.
    WipedString() { text_.reserve(kPasswordReadLimit + 1); }  // no reallocation leaves copies
    // The whole capacity is wiped, not just the size, since characters taken off the end stay in
    // the buffer. sodium_memzero is used because a plain memset before the memory is freed may be
    // optimised away.
    ~WipedString() { sodium_memzero(text_.data(), text_.capacity()); }
    // A copy would be a second buffer holding the password.
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;
    std::string& text() { return text_; }

private:
    std::string text_;
};

// Appends what read() gives until a line end, the end of the input or the limit; the line end
// is not kept. Returns false on a read error.
bool appendLine(int fd, std::string& line) {
    char c = 0;
    // What the line already holds counts towards the limit. The test lets it reach 4097 bytes, one
    // over the limit, and stops there without an error; the length check in runSetSecret is what
    // refuses a password that is too long.
    while (line.size() <= kPasswordReadLimit) {
        // One byte at a time, so nothing after the line end is taken from the descriptor.
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0 || c == '\n') {
            break;
        }
        line.push_back(c);
    }
    c = 0;
    // A line with a Windows ending gives the same password: "abc\r\n" becomes "abc".
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

// Empty means that the input ended before a single byte came. An empty line is Read with an empty
// password, and the two must stay apart because the second clears the stored password.
enum class ReadOutcome { Read, Empty, Failed, Interrupted };

// The password from a terminal, without echo. A Ctrl+C (or any stop signal) while it waits puts
// the terminal back before the program ends: the signals are blocked and taken through a
// signalfd, so no handler and no global is needed to restore the echo.
ReadOutcome readFromTerminal(int fd, std::ostream& err, const std::string& prompt, std::string& password, int& signal) {
    // The settings are saved before anything is changed, so a failure here can return at once with
    // nothing to put back.
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        return ReadOutcome::Failed;
    }
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
        sigaddset(&stops, s);
    }
    // The caller's mask is kept and restored at the end, rather than just unblocking the five
    // signals, as some of them may have been blocked already.
    sigset_t previousMask;
    if (::pthread_sigmask(SIG_BLOCK, &stops, &previousMask) != 0) {
        return ReadOutcome::Failed;
    }
    // The signals must be blocked by now: one that came unblocked would take its default action
    // and could end the program with the echo off. A failure is not returned here but falls
    // through to the end, where the mask is restored.
    const int signals = ::signalfd(-1, &stops, SFD_CLOEXEC);

    // Only the echo bits differ from the saved settings. Line editing stays on, so Backspace still
    // works and ECHONL has an effect, which it has only in canonical mode.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
    // The prompt goes to the error stream, so a redirected standard output does not swallow it.
    err << prompt << std::flush;
    // Failed until something better happens: the break after a poll error and a refused tcsetattr
    // both rely on it.
    ReadOutcome outcome = ReadOutcome::Failed;
    // TCSAFLUSH also throws away what was typed before the echo went off, so stray earlier keys do
    // not become part of the password.
    if (signals >= 0 && ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0) {
        for (;;) {
            std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{signals, POLLIN, 0}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            // The signal is looked at before the input, so Ctrl+C wins when both are ready.
            // Reading it from the descriptor also takes it off the pending signals; otherwise
            // restoring the mask below would deliver it after all.
            if ((fds[1].revents & POLLIN) != 0) {
                signalfd_siginfo info{};
                if (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                    signal = static_cast<int>(info.ssi_signo);
                }
                outcome = ReadOutcome::Interrupted;
                break;
            }
            // A hang-up or an error must lead to the read as well. With POLLIN alone, poll would
            // return at once each time and the loop would spin.
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                // Canonical mode: the terminal hands over the whole line at once.
                outcome = appendLine(fd, password) ? ReadOutcome::Read : ReadOutcome::Failed;
                break;
            }
        }
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    }
    // No Enter was echoed in this case, so the cursor still stands behind the prompt.
    if (outcome == ReadOutcome::Interrupted) {
        err << '\n' << std::flush;
    }
    if (signals >= 0) {
        ::close(signals);
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return outcome;
}

// The terminal and the pipe give the same outcomes, but only the terminal gets the prompt and can
// give Interrupted. On a pipe Ctrl+C keeps its usual effect, as no signal is blocked.
ReadOutcome readPassword(int fd, std::ostream& err, const std::string& prompt, std::string& password, int& signal) {
    if (::isatty(fd) == 1) {
        return readFromTerminal(fd, err, prompt, password, signal);
    }
    // From a pipe or a file: one line. Nothing at all is refused rather than taken for an empty
    // password, which would clear the stored one by mistake ("echo |" clears it on purpose).
    char first = 0;
    ssize_t got;
    do {
        // The first byte is read apart from the rest because appendLine reports the end of the
        // input and an empty line alike. Here 0 bytes means Empty, and a "\n" leaves the password
        // empty with outcome Read.
        got = ::read(fd, &first, 1);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return ReadOutcome::Failed;
    }
    if (got == 0) {
        return ReadOutcome::Empty;
    }
    // A first "\r" is kept for now: for "\r\n" appendLine then meets the "\n" and drops the "\r",
    // so this too is an empty line.
    if (first != '\n') {
        password.push_back(first);
        if (!appendLine(fd, password)) {
            return ReadOutcome::Failed;
        }
    }
    first = 0;
    return ReadOutcome::Read;
}

Result<AppPaths> pathsFor(const CommandLine& commandLine, const CommandLineContext& context) {
    // Works on a copy, so the context keeps its own environment. A --home from the command line
    // replaces a homeOverride that was already there.
    PathEnvironment env = context.environment;
    if (commandLine.home) {
        env.homeOverride = commandLine.home;
    }
    return resolveAppPaths(env);
}

// Returns the exit code so that callers can report and leave in one statement.
int usageError(ProgramKind program, std::ostream& err, const std::string& error) {
    err << programName(program) << ": " << error << '\n' << usageText(program) << std::flush;
    return kExitUsage;
}

// The language of the app folder's settings, for the texts of the string table.
int languageOf(const AppPaths& paths) {
    // Any other number counts as English, so the callers always get one of the two languages.
    return keys::readNumber(paths.settingsIni, keys::kMiscLanguage) == kLanguageFrench ? kLanguageFrench
                                                                                       : kLanguageEnglish;
}

// What a key's value must be, in words.
std::string expectedForm(const keys::Key& key, int language) {
    switch (key.kind) {
        case keys::ValueKind::Flag:
            return tr(str::kValueFormFlag, language);
        case keys::ValueKind::Language:
            return tr(str::kValueFormLanguage, language);
        case keys::ValueKind::Colour:
            return tr(str::kValueFormColour, language);
        case keys::ValueKind::Number:
        case keys::ValueKind::Text:
            break;
    }
    // Number and Text share this sentence, which is filled with the key's own limits: whatever
    // kMinValue and kMaxValue bound for that key is what the user is told.
    return formatText(tr(str::kValueFormRange, language).c_str(), key.minValue, key.maxValue);
}

int runSet(const CommandLine& commandLine, ProgramKind program, CommandLineContext& context) {
    // The checks that need only the key table and the length come first. The app folder is
    // resolved next, since the message for a refused value is written in the language of that
    // folder's settings. The file is written only when every check has passed.
    const keys::Key* key = findSettingsKey(commandLine.section, commandLine.key);
    const std::string name = commandLine.section + "/" + commandLine.key;
    if (key == nullptr) {
        return usageError(program, context.err, "unknown setting " + name);
    }
    if (keys::isProtected(*key)) {
        return usageError(program, context.err,
                          name + " is a password: use --set-secret " + name +
                              " (it reads the password from standard "
                              "input, so it never shows in the process list)");
    }
    // Measured in bytes, not characters: an accented letter in UTF-8 counts as two.
    if (commandLine.value.size() > profile::kMaxValueBytes) {
        return usageError(program, context.err,
                          "the value of " + name + " is longer than " + std::to_string(profile::kMaxValueBytes) +
                              " bytes, more than the program reads back");
    }
    const Result<AppPaths> paths = pathsFor(commandLine, context);
    if (!paths) {
        context.err << programName(program) << ": " << paths.error().text << '\n' << std::flush;
        return kExitFailure;
    }
    if (!keys::acceptsValue(*key, commandLine.value)) {
        // The value is not repeated: one typed under the wrong key may be a password.
        const std::string keyName = std::string(key->section) + "/" + std::string(key->name);
        const int language = languageOf(*paths);
        return usageError(program, context.err,
                          formatText(tr(str::kSetValueRefused, language).c_str(), keyName.c_str(),
                                     expectedForm(*key, language).c_str()));
    }
    if (!keys::write(paths->settingsIni, *key, commandLine.value)) {
        context.err << programName(program) << ": cannot write " << paths->settingsIni.string() << '\n' << std::flush;
        return kExitFailure;
    }
    // From here on the name has the table's spelling, not the one typed. Printing the value is
    // possible because protected keys were turned away above.
    context.out << paths->settingsIni.string() << ": " << key->section << "/" << key->name << "=" << commandLine.value
                << '\n'
                << std::flush;
    return kExitOk;
}

// "RAS/PASSWORD, CONFIG/PWD, ... or EMAIL/PWD"
std::string protectedKeyList() {
    std::string list;
    for (std::size_t i = 0; i < keys::kProtectedKeys.size(); ++i) {
        if (i > 0) {
            // The last separator differs: three keys give "A, B or C".
            list += i + 1 == keys::kProtectedKeys.size() ? " or " : ", ";
        }
        list += std::string(keys::kProtectedKeys[i].section) + "/" + std::string(keys::kProtectedKeys[i].name);
    }
    return list;
}

int runSetSecret(const CommandLine& commandLine, ProgramKind program, CommandLineContext& context) {
    const keys::Key* key = findSettingsKey(commandLine.section, commandLine.key);
    const std::string name = commandLine.section + "/" + commandLine.key;
    // An unknown key and an ordinary one get the same answer with the list of valid names, as
    // neither can be stored this way.
    if (key == nullptr || !keys::isProtected(*key)) {
        return usageError(program, context.err, name + " is not a password; --set-secret takes " + protectedKeyList());
    }
    const Result<AppPaths> paths = pathsFor(commandLine, context);
    if (!paths) {
        context.err << programName(program) << ": " << paths.error().text << '\n' << std::flush;
        return kExitFailure;
    }

    // Declared before the read, so each return below wipes whatever part of the password has
    // arrived.
    WipedString password;
    int signal = 0;
    // The table's spelling, used for the prompt and the messages after it; the refusal above
    // repeats the name as it was typed.
    const std::string label = std::string(key->section) + "/" + std::string(key->name);
    switch (readPassword(context.inputFd, context.err, "Password for " + label + ": ", password.text(), signal)) {
        case ReadOutcome::Read:
            break;
        case ReadOutcome::Interrupted:
            // The signal was consumed while the echo was restored, so the exit code is what tells
            // the shell: Ctrl+C is signal 2 and gives 130.
            return kExitSignalBase + signal;
        case ReadOutcome::Empty:
            context.err << programName(program) << ": no password on standard input (to clear " << label
                        << ", give an empty line)\n"
                        << std::flush;
            return kExitFailure;
        case ReadOutcome::Failed:
            context.err << programName(program) << ": cannot read the password: " << errnoText(errno) << '\n'
                        << std::flush;
            return kExitFailure;
    }
    // Checked before the key is loaded, so a password that cannot be stored leaves the key and the
    // settings alone.
    if (password.text().size() > kMaxProtectedPasswordBytes) {
        context.err << programName(program) << ": the password is longer than " << kMaxProtectedPasswordBytes
                    << " bytes, more than its protected form can hold\n"
                    << std::flush;
        return kExitFailure;
    }

    // Starts as an error because each branch below puts its own result in. A loader in the context
    // takes precedence over the options of the process.
    Result<LoadedSecretKey> loaded = Error{};
    if (context.loadKey) {
        loaded = context.loadKey();
    } else if (Result<SecretKeyOptions> options = SecretKeyOptions::fromProcess(); options) {
        loaded = loadSecretKey(*options);
    } else {
        loaded = options.error();
    }
    // A load that succeeds without a key is refused like a failed one. The message tells them
    // apart, since error() has a text only in the second case.
    if (!loaded || !loaded->key) {
        context.err << programName(program) << ": cannot load the key that protects the passwords: "
                    << (loaded ? std::string("no key") : loaded.error().text) << '\n'
                    << std::flush;
        return kExitFailure;
    }
    const SecretSettings secrets(paths->settingsIni, loaded->key);
    if (!secrets.WriteSecretSetting(key->section, key->name, password.text())) {
        context.err << programName(program) << ": cannot write " << paths->settingsIni.string() << '\n' << std::flush;
        return kExitFailure;
    }
    // Unlike --set, this names the key but never the value.
    context.out << paths->settingsIni.string() << ": " << label << " stored protected\n" << std::flush;
    return kExitOk;
}

int runTool(const CommandLine& commandLine, ProgramKind program, CommandLineContext& context) {
    const ToolCommand* command = findToolCommand(commandLine.tool.option);
    if (command == nullptr) {
        return usageError(program, context.err, "unknown option '" + commandLine.tool.option + "'");
    }
    const Result<AppPaths> paths = pathsFor(commandLine, context);
    if (!paths) {
        context.err << programName(program) << ": " << paths.error().text << '\n' << std::flush;
        return kExitFailure;
    }
    // Read once here, so that the command's texts follow the same language setting as the messages
    // of --set.
    const int language = languageOf(*paths);
    // Handed over as a function and not called here, so a command that needs no password runs
    // without the key being loaded. The default loader reads the process options only when it is
    // called.
    std::function<Result<LoadedSecretKey>()> loadKey = context.loadKey;
    if (!loadKey) {
        loadKey = []() -> Result<LoadedSecretKey> {
            Result<SecretKeyOptions> options = SecretKeyOptions::fromProcess();
            if (!options) {
                return options.error();
            }
            return loadSecretKey(*options);
        };
    }
    ToolContext tool{context.out, context.err, *paths, language, std::move(loadKey)};
    return command->run(commandLine.tool, tool);
}

}  // namespace

std::string versionText() {
    return kVersionText;
}

const char* programName(ProgramKind program) {
    return program == ProgramKind::Gui ? kGuiProgramName : kDaemonProgramName;
}

std::string usageText(ProgramKind program) {
    const std::string name = programName(program);
    const std::string pad(name.size(), ' ');
    std::string text;
    if (program == ProgramKind::Gui) {
        text += "Usage: " + name + " [--home DIR] [--headless]\n";
    } else {
        text += "Usage: " + name + " [--home DIR]\n";
    }
    text += "       " + name + " [--home DIR] --set SECTION/KEY=VALUE\n";
    text += "       " + name + " [--home DIR] --set-secret SECTION/KEY\n";
    // The tool commands are listed from their table, here with their synopsis and further down
    // with their help, so a new entry appears in both places.
    for (const ToolCommand& command : toolCommands()) {
        text += "       " + name + " [--home DIR] " + std::string(command.option);
        if (!command.synopsis.empty()) {
            text += " " + std::string(command.synopsis);
        }
        text += "\n";
    }
    text += "       " + name + " --version | --help\n";
    text += "\n";
    text += "  --home DIR               the folder of the settings, status and log files\n";
    text += "                           (overrides $QUIBNET_HOME; default $XDG_DATA_HOME/quibnet)\n";
    if (program == ProgramKind::Gui) {
        text += "  --headless               run without a window: hands over to quibnetd\n";
    }
    text += "  --set SECTION/KEY=VALUE  write one setting into QUIBNET.INI and exit\n";
    text += "  --set-secret SECTION/KEY read a password from standard input (not echoed on a\n";
    text += "                           terminal) and store it protected: RAS/PASSWORD,\n";
    text += "                           CONFIG/PWD, DNS/PWD, NOIP/PWD or EMAIL/PWD\n";
    for (const ToolCommand& command : toolCommands()) {
        std::string option(command.option);
        // Pads the option to 25 characters, which with the two leading spaces puts the help in the
        // column of the fixed lines. An option of 25 or more characters still gets one space: 30
        // become 31.
        option.resize(std::max<std::size_t>(option.size() + 1, 25), ' ');
        text += "  " + option + std::string(command.help) + "\n";
    }
    text += "  --version                print the version and exit\n";
    text += "  --help                   print this help and exit\n";
    return text;
}

std::vector<std::string> argumentsOf(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 because argv[0] is the program's name, not an argument.
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return args;
}

// Reads the line in one pass and returns at the first mistake. Whatever is not a known option is
// set aside and judged at the end, once it is known whether a tool command was given. A repeated
// --home is no mistake: the last one counts.
CommandLine parseCommandLine(ProgramKind program, const std::vector<std::string>& args) {
    CommandLine result;
    bool actionGiven = false;
    // Refuses any second action, even the same one again, so "--set A/B=1 --set A/C=2" is an error
    // and not two writes.
    const auto setAction = [&](CommandLine::Action action) {
        if (actionGiven) {
            return false;
        }
        actionGiven = true;
        result.action = action;
        return true;
    };
    const std::string oneAction = "give only one of --set, --set-secret, --version, --help and the tool commands";
    // A tool command's own flags and words may come before or after it: they are judged once the
    // whole line is read.
    std::vector<std::string> looseOptions;
    std::vector<std::string> looseWords;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "--name=value" or "--name value".
        std::string_view name = arg;
        std::optional<std::string> inlineValue;
        // Only names with two dashes are split, at the first "=". From "--set=A/B=C" come the name
        // "--set" and the value "A/B=C"; a plain word such as "a=b" stays whole.
        if (arg.rfind("--", 0) == 0) {
            if (const auto equals = arg.find('='); equals != std::string::npos) {
                name = std::string_view(arg).substr(0, equals);
                inlineValue = arg.substr(equals + 1);
            }
        }
        // Moves i past an argument it takes, so the loop does not read it again as an option, even
        // if it begins with a dash. Nothing is returned only at the end of the line; "--home="
        // gives an empty text, which its caller refuses.
        const auto takeValue = [&]() -> std::optional<std::string> {
            if (inlineValue) {
                return inlineValue;
            }
            if (i + 1 < args.size()) {
                return args[++i];
            }
            return std::nullopt;
        };
        // For the daemon --headless is not a known flag: it ends among the loose options and is
        // refused as unknown.
        const bool isFlag =
            (name == kOptHeadless && program == ProgramKind::Gui) || name == kOptVersion || name == kOptHelp;
        if (isFlag && inlineValue) {
            return invalid(std::string(name) + " takes no value");
        }

        if (name == kOptHome) {
            const std::optional<std::string> dir = takeValue();
            if (!dir || dir->empty()) {
                return invalid("--home needs a folder");
            }
            result.home = *dir;
        } else if (name == kOptHeadless && program == ProgramKind::Gui) {
            result.headless = true;
        } else if (name == kOptSet) {
            const std::optional<std::string> setting = takeValue();
            if (!setting) {
                return invalid("--set needs SECTION/KEY=VALUE");
            }
            // The first "=" ends the name, so the value may hold more of them: "A/B=x=y" sets
            // "x=y". An empty value passes here and is left to acceptsValue.
            const auto equals = setting->find('=');
            if (equals == std::string::npos ||
                !splitSettingName(std::string_view(*setting).substr(0, equals), result.section, result.key)) {
                // Only the name is repeated: a value typed in the wrong place may be a password.
                return invalid("--set needs SECTION/KEY=VALUE, not '" + setting->substr(0, equals) + "'");
            }
            result.value = setting->substr(equals + 1);
            if (hasLineBreak(result.value)) {
                return invalid("the value of --set cannot hold a line break");
            }
            if (!setAction(CommandLine::Action::Set)) {
                return invalid(oneAction);
            }
        } else if (name == kOptSetSecret) {
            const std::optional<std::string> setting = takeValue();
            if (!setting) {
                return invalid("--set-secret needs SECTION/KEY");
            }
            if (setting->find('=') != std::string::npos) {
                // Never echo what follows the "=": it may well be the password itself.
                return invalid("--set-secret takes SECTION/KEY only; the password is read from standard input");
            }
            if (!splitSettingName(*setting, result.section, result.key)) {
                return invalid("--set-secret needs SECTION/KEY, not '" + *setting + "'");
            }
            if (!setAction(CommandLine::Action::SetSecret)) {
                return invalid(oneAction);
            }
        } else if (name == kOptVersion) {
            if (!setAction(CommandLine::Action::Version)) {
                return invalid(oneAction);
            }
        } else if (name == kOptHelp || name == kOptHelpShort) {
            if (!setAction(CommandLine::Action::Help)) {
                return invalid(oneAction);
            }
        } else if (const ToolCommand* command = findToolCommand(name)) {
            if (inlineValue) {
                return invalid(std::string(name) + " takes no value");
            }
            if (!setAction(CommandLine::Action::Tool)) {
                return invalid(oneAction);
            }
            result.tool.option = std::string(command->option);
        } else if (!arg.empty() && arg.front() == '-') {
            // The whole argument is kept, not the name without its value. A tool flag written as
            // "--flag=1" therefore matches no entry of the command's flags and is refused.
            looseOptions.push_back(arg);
        } else {
            looseWords.push_back(arg);
        }
    }

    // Null unless the action is a tool command, and then every loose option or word left over is
    // an error.
    const ToolCommand* command =
        result.action == CommandLine::Action::Tool ? findToolCommand(result.tool.option) : nullptr;
    for (const std::string& option : looseOptions) {
        if (command == nullptr ||
            std::find(command->flags.begin(), command->flags.end(), option) == command->flags.end()) {
            return invalid("unknown option '" + option.substr(0, option.find('=')) + "'");
        }
        // A flag given twice is kept once, in the order of first use.
        if (std::find(result.tool.flags.begin(), result.tool.flags.end(), option) == result.tool.flags.end()) {
            result.tool.flags.push_back(option);
        }
    }
    if (command == nullptr) {
        if (!looseWords.empty()) {
            return invalid("unexpected argument '" + looseWords.front() + "'");
        }
        return result;
    }
    // The index names the first word too many: with a maximum of 1, "a b" is refused because of
    // "b".
    if (looseWords.size() > command->maxArguments) {
        return invalid("unexpected argument '" + looseWords[command->maxArguments] + "' after " +
                       std::string(command->option));
    }
    if (looseWords.size() < command->minArguments) {
        return invalid(std::string(command->option) + " needs " + std::string(command->synopsis));
    }
    result.tool.arguments = std::move(looseWords);
    return result;
}

int runCommandLineAction(const CommandLine& commandLine, ProgramKind program, CommandLineContext& context) {
    switch (commandLine.action) {
        // Nothing is done for a normal start, and kExitOk here does not mean that the program has
        // finished: the caller has to look at the action before it takes the result as an exit
        // code.
        case CommandLine::Action::Run:
            return kExitOk;
        case CommandLine::Action::Version:
            context.out << versionText() << '\n' << std::flush;
            return kExitOk;
        case CommandLine::Action::Help:
            context.out << usageText(program) << std::flush;
            return kExitOk;
        case CommandLine::Action::Invalid:
            return usageError(program, context.err, commandLine.error);
        case CommandLine::Action::Set:
            return runSet(commandLine, program, context);
        case CommandLine::Action::SetSecret:
            return runSetSecret(commandLine, program, context);
        case CommandLine::Action::Tool:
            return runTool(commandLine, program, context);
    }
    // Reached only with a value that is none of the enumerators; the switch has no default, so the
    // compiler can warn when a new action is not handled.
    return kExitUsage;
}

// Returns only on failure, as a successful execv replaces this process and keeps its id and
// environment. The daemon is taken from the given folder, without a search of PATH.
Error execHeadless(const std::filesystem::path& programDir, const CommandLine& commandLine) {
    if (programDir.empty()) {
        return Error{std::string("Cannot find ") + kDaemonProgramName + ": the program's folder is unknown", ENOENT};
    }
    std::string daemon = (programDir / kDaemonProgramName).string();
    std::vector<std::string> args{daemon};
    // Only the folder is handed on; --headless is left out because the daemon would refuse it.
    if (commandLine.home) {
        args.emplace_back(kOptHome);
        args.push_back(*commandLine.home);
    }
    // The pointers lead into the strings of args, which must not be changed or grown from here on.
    // execv finds the end of the list by the null pointer.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    ::execv(daemon.c_str(), argv.data());
    return errnoError("Cannot start", daemon, errno);
}

}  // namespace quibnet
