#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "app/MonitorView.h"

namespace quibnet {

// The headless engine's screen: the console. Event lines go to the output, one per line and
// flushed at once; questions and the first-run language choice are asked on the terminal when
// the input is one, and otherwise get the safe answer (No, no choice) with a line saying so.
// There is no window, tray, clipboard, sound or splash: those calls do nothing, and
// trayAvailable() is false so the engine never hides a window nobody could bring back.
class ConsoleView final : public MonitorView {
public:
    // interactive: the input is a terminal a person answers on.
    ConsoleView(std::ostream& out, std::istream& in, bool interactive);

    // The engine's current language, for the view's own texts (English until set).
    void setLanguageSource(std::function<int()> language) { language_ = std::move(language); }
    // Where a line about an unanswered question goes: the engine's AddLogLine, so it reaches the
    // event log file too. Without one the line is only printed.
    void setLogger(std::function<void(std::string_view)> logger) { logger_ = std::move(logger); }
    // What quit() does: end the event loop with the exit code.
    void setQuitHandler(std::function<void(int)> quit) { quit_ = std::move(quit); }

    // Main window: nothing to draw.
    void setControlText(int, const std::string&) override {}
    void setControlEnabled(int, bool) override {}
    // Asked by a second start: there is no window, which the console says (not an event line,
    // so the running instance's log stays as it was).
    void showMainWindow() override;
    void hideMainWindow() override {}
    void setTopmost(bool) override {}
    void repaint() override {}
    void setWindowTitle(const std::string&) override {}
    bool hasWindow() const override { return false; }

    void eventLineAdded(const std::string& line) override;

    bool trayAvailable() const override { return false; }
    bool addTrayIcon(int, const std::string&) override { return false; }
    void setTrayIcon(int) override {}
    void setTrayTooltip(const std::string&) override {}
    void removeTrayIcon() override {}
    void setTrayMenu(const std::vector<TrayMenuItem>&) override {}

    bool askYesNo(const std::string& text, bool defaultNo) override;
    void showMessage(const std::string& text) override;
    std::optional<int> chooseLanguage() override;
    // ---- Version check and about box ----
    // No browser or mail client to hand it to: the address goes out as a line (through the
    // logger, like the note of an unanswered question) for the person to open.
    bool openUrl(const std::string& url) override;

    void showSplash() override {}
    void closeSplash() override {}
    bool copyToClipboard(const std::string&) override { return false; }
    void playSound(const std::filesystem::path&) override {}

    void quit(int exitCode) override;

    // ---- Traffic accounting ----
    // Counted and saved by the engine all the same; there are no gauges, curve or colours to show.
    void setSkinColours(const SkinColourSettings&) override {}
    void drawTrafficGauges() override {}
    void showTrafficRings(const TrafficRings&, std::uint32_t, std::uint32_t) override {}
    void configureTrafficDisplay(const TrafficDisplaySettings&) override {}
    void showTrafficWindow() override {}
    void toggleTrafficWindow() override {}

private:
    int language() const;
    void printLine(std::string_view text);
    // One line from the input; nullopt at the end of the input.
    std::optional<std::string> readAnswer();

    std::ostream& out_;
    std::istream& in_;
    bool interactive_;
    std::function<int()> language_;
    std::function<void(std::string_view)> logger_;
    std::function<void(int)> quit_;
};

// Whether a typed answer means yes, in either language ("y", "yes", "o", "oui", any case).
bool isYesAnswer(std::string_view answer);

// The terminal as the console's input. The daemon blocks its stop signals for the event loop,
// which does not run while a question waits for its answer: this input ends (as at the end of
// the input, so the question gets its safe answer) as soon as one of them is pending, and the
// loop then handles it. Checks every kStopCheckMs while waiting.
class StopAwareInput final : public std::streambuf {
public:
    static constexpr int kStopCheckMs = 100;

    StopAwareInput(int fd, const std::vector<int>& stopSignals);

private:
    int_type underflow() override;
    bool stopPending() const;

    int fd_;
    sigset_t stops_{};
    std::array<char, 256> buffer_{};
};

}  // namespace quibnet
