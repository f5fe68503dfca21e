#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/MonitorView.h"

namespace quibnet::test {

// A screen that records what the engine asked of it. Answers to questions and the language
// chooser's choice are scripted by the test; `calls` keeps the order of the notable calls.
class FakeMonitorView : public MonitorView {
public:
    // Main window.
    std::map<int, std::string> texts;
    std::map<int, bool> enabled;
    bool visible = true;
    bool topmost = false;
    int showCount = 0, hideCount = 0, repaintCount = 0;
    std::string title;
    bool windowed = true;  // false: a front end without any window, as the console

    // Event list.
    std::vector<std::string> eventLines;

    // Tray.
    bool hasTray = true;
    bool trayShown = false;
    int trayAddCount = 0, trayRemoveCount = 0;
    int trayIcon = 0;
    std::string trayTooltip;
    std::vector<TrayMenuItem> trayMenu;
    int trayMenuUpdates = 0;

    // Boxes: answers are taken from the front of yesNoAnswers; when it is empty, defaultAnswer.
    std::deque<bool> yesNoAnswers;
    bool defaultAnswer = false;
    std::vector<std::string> questions;
    std::vector<bool> questionsDefaultNo;  // one per question: whether No was the default button
    // Runs while a Yes/No box is open, before its answer: the loop goes on meanwhile (timers
    // fire, workers report), as it does behind a real box.
    std::function<void()> whileAsking;
    // The Retry/Cancel question of a silent server: answers from the front, Cancel when empty.
    std::deque<bool> retryAnswers;
    std::vector<std::string> retryQuestions;  // "caption: text"
    std::vector<std::string> messages;
    std::vector<std::string> messageCaptions;  // one per message: "" for showMessage

    // ---- Version check and about box ----
    // Every address handed to the desktop; whether the desktop takes them.
    std::vector<std::string> openedUrls;
    bool urlsOpen = true;
    // Every about box shown, and the button pressed in each, by id, from the front; when empty
    // (or the button is disabled) the box closes without one, as by Escape.
    std::vector<AboutBox> aboutBoxes;
    std::deque<int> aboutPresses;

    // First run.
    std::optional<int> languageChoice;
    int languageChooserCount = 0;

    // ---- Configuration ----
    // One entry per sheet run: whether it was the wizard; what each run ends with (true: OK or
    // Finish); what the pages would do meanwhile (write the file, Apply), given the setup.
    std::vector<bool> configurationRuns;
    bool configurationAnswer = false;
    std::function<void(const config::ConfigSheetSetup&)> onConfiguration;
    std::vector<int> toolkitLanguages;  // every languageChanged, in order

    // Splash, clipboard, sound, quit.
    int splashShowCount = 0, splashCloseCount = 0;
    bool clipboardWorks = true;
    std::vector<std::string> clipboard;
    std::vector<std::filesystem::path> sounds;
    std::vector<int> quitCodes;

    // ---- Traffic accounting ----
    std::optional<SkinColourSettings> skinColours;  // the last colours given
    int gaugeDraws = 0;
    TrafficRings rings;  // the curve window's copies, as the last tick gave them
    std::uint32_t lastRecvPerSec = 0, lastSentPerSec = 0;
    int ringUpdates = 0;
    std::optional<TrafficDisplaySettings> trafficDisplay;  // the last settings given
    bool trafficWindowShown = false;
    int trafficWindowToggles = 0;
    std::vector<StatsDialogSetup> statisticsOpened;  // one per statistics dialog opened

    // ---- Web helpers: the windows asked for, with what they were given ----
    std::vector<std::filesystem::path> ezSearchFiles;
    std::vector<const EzTracker*> ezTrackers;
    std::vector<int> webLanguages;

    // Names of the calls in order: "showSplash", "closeSplash", "chooseLanguage", "askYesNo",
    // "addTrayIcon", "removeTrayIcon", "showMainWindow", "hideMainWindow", "quit", ...
    std::vector<std::string> calls;

    bool isEnabled(int controlId) const {
        const auto it = enabled.find(controlId);
        return it == enabled.end() || it->second;  // a control never touched keeps its resource state
    }
    const TrayMenuItem* trayItem(int command) const {
        for (const auto& item : trayMenu) {
            if (item.command == command) {
                return &item;
            }
        }
        return nullptr;
    }

    void setControlText(int controlId, const std::string& text) override { texts[controlId] = text; }
    void setControlEnabled(int controlId, bool on) override { enabled[controlId] = on; }
    void showMainWindow() override {
        visible = true;
        ++showCount;
        calls.emplace_back("showMainWindow");
    }
    void hideMainWindow() override {
        visible = false;
        ++hideCount;
        calls.emplace_back("hideMainWindow");
    }
    void setTopmost(bool on) override { topmost = on; }
    void repaint() override { ++repaintCount; }
    void setWindowTitle(const std::string& text) override { title = text; }
    bool hasWindow() const override { return windowed; }

    void eventLineAdded(const std::string& line) override { eventLines.push_back(line); }

    bool trayAvailable() const override { return hasTray; }
    bool addTrayIcon(int iconId, const std::string& tooltip) override {
        calls.emplace_back("addTrayIcon");
        ++trayAddCount;
        if (!hasTray) {
            return false;
        }
        trayShown = true;
        trayIcon = iconId;
        trayTooltip = tooltip;
        return true;
    }
    void setTrayIcon(int iconId) override { trayIcon = iconId; }
    void setTrayTooltip(const std::string& tooltip) override { trayTooltip = tooltip; }
    void removeTrayIcon() override {
        calls.emplace_back("removeTrayIcon");
        ++trayRemoveCount;
        trayShown = false;
    }
    void setTrayMenu(const std::vector<TrayMenuItem>& items) override {
        trayMenu = items;
        ++trayMenuUpdates;
    }

    bool askYesNo(const std::string& text, bool defaultNo) override {
        calls.emplace_back("askYesNo");
        questions.push_back(text);
        questionsDefaultNo.push_back(defaultNo);
        if (whileAsking) {
            whileAsking();
        }
        if (yesNoAnswers.empty()) {
            return defaultAnswer;
        }
        const bool answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }
    void showMessage(const std::string& text) override {
        calls.emplace_back("showMessage");
        messages.push_back(text);
        messageCaptions.emplace_back();
    }
    void showCaptionedMessage(const std::string& caption, const std::string& text) override {
        calls.emplace_back("showMessage");
        messages.push_back(text);
        messageCaptions.push_back(caption);
    }

    // ---- IP-change notifications ----
    bool askRetryCancel(const std::string& caption, const std::string& text) override {
        calls.emplace_back("askRetryCancel");
        retryQuestions.push_back(caption + ": " + text);
        if (retryAnswers.empty()) {
            return false;
        }
        const bool answer = retryAnswers.front();
        retryAnswers.pop_front();
        return answer;
    }

    // ---- Version check and about box ----
    bool openUrl(const std::string& url) override {
        calls.emplace_back("openUrl");
        openedUrls.push_back(url);
        return urlsOpen;
    }
    void runAboutBox(const AboutBox& box, const std::function<void(const AboutButton&)>& pressed) override {
        calls.emplace_back("runAboutBox");
        aboutBoxes.push_back(box);
        if (aboutPresses.empty()) {
            return;
        }
        const int id = aboutPresses.front();
        aboutPresses.pop_front();
        if (const AboutButton* button = box.button(id); button != nullptr && button->enabled()) {
            pressed(*button);
        }
    }

    std::optional<int> chooseLanguage() override {
        calls.emplace_back("chooseLanguage");
        ++languageChooserCount;
        return languageChoice;
    }

    bool runConfiguration(const config::ConfigSheetSetup& setup) override {
        calls.emplace_back("runConfiguration");
        configurationRuns.push_back(setup.wizard);
        if (onConfiguration) {
            onConfiguration(setup);
        }
        return configurationAnswer;
    }
    void languageChanged(int language) override { toolkitLanguages.push_back(language); }

    void showSplash() override {
        calls.emplace_back("showSplash");
        ++splashShowCount;
    }
    void closeSplash() override {
        calls.emplace_back("closeSplash");
        ++splashCloseCount;
    }

    bool copyToClipboard(const std::string& text) override {
        if (!clipboardWorks) {
            return false;
        }
        clipboard.push_back(text);
        return true;
    }
    void playSound(const std::filesystem::path& wavFile) override { sounds.push_back(wavFile); }

    void quit(int exitCode) override {
        calls.emplace_back("quit");
        quitCodes.push_back(exitCode);
    }

    // ---- Traffic accounting ----
    void setSkinColours(const SkinColourSettings& colours) override { skinColours = colours; }
    void drawTrafficGauges() override { ++gaugeDraws; }
    void showTrafficRings(const TrafficRings& newRings, std::uint32_t recv, std::uint32_t sent) override {
        rings = newRings;
        lastRecvPerSec = recv;
        lastSentPerSec = sent;
        ++ringUpdates;
    }
    void configureTrafficDisplay(const TrafficDisplaySettings& settings) override { trafficDisplay = settings; }
    void showTrafficWindow() override {
        calls.emplace_back("showTrafficWindow");
        trafficWindowShown = true;
    }
    void toggleTrafficWindow() override {
        ++trafficWindowToggles;
        trafficWindowShown = !trafficWindowShown;
    }
    void openStatistics(const StatsDialogSetup& setup) override {
        calls.emplace_back("openStatistics");
        statisticsOpened.push_back(setup);
    }

    // ---- Network tools ----
    // The tool windows the engine opened, with their language: "showNetstat", "ping 1", "trace 0".
    std::vector<std::string> toolWindows;
    std::optional<int> netstatLanguage;  // the last language given to the connections window
    void showNetstat() override { toolWindows.emplace_back("showNetstat"); }
    void setNetstatLanguage(int language) override { netstatLanguage = language; }
    void runPingDialog(int language) override { toolWindows.push_back("ping " + std::to_string(language)); }
    void runTraceDialog(int language) override { toolWindows.push_back("trace " + std::to_string(language)); }

    // ---- Web helpers ----
    void runEzSearch(const std::filesystem::path& engineFile, int language) override {
        calls.emplace_back("runEzSearch");
        ezSearchFiles.push_back(engineFile);
        webLanguages.push_back(language);
    }
    void runEzTrack(EzTracker& tracker, int language) override {
        calls.emplace_back("runEzTrack");
        ezTrackers.push_back(&tracker);
        webLanguages.push_back(language);
    }
};

}  // namespace quibnet::test
