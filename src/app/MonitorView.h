#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigSheetSetup.h"
#include "notify/AboutBox.h"
#include "traffic/StatsTable.h"
#include "traffic/TrafficFigures.h"

namespace quibnet {

class EzTracker;

// One position of the tray menu: a separator, or a command with its text and state.
struct TrayMenuItem {
    int command = 0;  // 0 for a separator
    std::string text;
    bool enabled = true;
    bool separator() const { return command == 0; }
};

// ---- Traffic accounting ----
// The six COLORS settings of the skinned controls, as 0x00BBGGRR values; -1 is the built-in
// colour of that family (dark blue-grey faces, white text, yellow figures in the text zones).
struct SkinColourSettings {
    int buttonsBackground = -1, buttonsText = -1;
    int listsBackground = -1, listsText = -1;
    int zonesBackground = -1, zonesText = -1;
    friend bool operator==(const SkinColourSettings&, const SkinColourSettings&) = default;
};

// What each settings load gives the traffic displays: the curve window and the gauges.
struct TrafficDisplaySettings {
    int language = 1;
    std::filesystem::path settingsFile;  // where the curve keeps its place (TRAFFIC LEFT/RIGHT/TOP/BOTTOM)
    // The line's capacities in bytes per second: the scale of the gauges, and the download one
    // of both curves.
    std::uint32_t downCapacity = 65536;
    std::uint32_t upCapacity = 16384;
    int transparency = 200;  // COLORS/TRANSPARENCY: the curve's opacity, 255 opaque
};

// What the engine asks of the screen. The GUI implements it with Qt widgets, the headless
// daemon with the console (event lines on standard output, questions on the terminal or
// answered by their safe default). Every call comes on the engine thread.
class MonitorView {
public:
    virtual ~MonitorView() = default;

    // Main window.
    virtual void setControlText(int controlId, const std::string& text) = 0;
    virtual void setControlEnabled(int controlId, bool enabled) = 0;
    virtual void showMainWindow() = 0;  // show, bring to the top, make it the foreground window
    virtual void hideMainWindow() = 0;
    virtual void setTopmost(bool on) = 0;
    virtual void repaint() = 0;  // invalidate without erasing and repaint at once
    virtual void setWindowTitle(const std::string& title) = 0;
    // False for a front end without any window (the console): what is said about the main
    // window then makes no sense there.
    virtual bool hasWindow() const { return true; }

    // The event list: a line was added (the view keeps the newest EventLog::kMaxLines).
    virtual void eventLineAdded(const std::string& line) = 0;

    // Tray icon. addTrayIcon returns false when the desktop has no notification area.
    virtual bool trayAvailable() const = 0;
    virtual bool addTrayIcon(int iconId, const std::string& tooltip) = 0;
    virtual void setTrayIcon(int iconId) = 0;
    virtual void setTrayTooltip(const std::string& tooltip) = 0;  // at most 63 characters
    virtual void removeTrayIcon() = 0;
    virtual void setTrayMenu(const std::vector<TrayMenuItem>& items) = 0;

    // Boxes. askYesNo blocks until answered (GUI: message box; daemon: the terminal when standard
    // input is one, otherwise No). defaultNo makes No the default button.
    virtual bool askYesNo(const std::string& text, bool defaultNo) = 0;
    virtual void showMessage(const std::string& text) = 0;
    // The same box with a caption of its own instead of the program's title (the connection's
    // statistics). A view that shows no captions (the console) shows the text alone.
    virtual void showCaptionedMessage(const std::string& caption, const std::string& text) {
        (void)caption;
        showMessage(text);
    }
    // ---- IP-change notifications ----
    // A server that said nothing for the whole reply timeout: Retry (true, keep waiting) or
    // Cancel. Asked on the engine thread for a worker that waits for the answer. A view with
    // nobody to ask (the console) answers Cancel.
    virtual bool askRetryCancel(const std::string& caption, const std::string& text) {
        (void)caption;
        (void)text;
        return false;
    }

    // ---- Version check and about box ----
    // Opens an address with the desktop: a web page in the browser, a mailto: address in the
    // mail client. False when the desktop could not. The console prints the address instead.
    virtual bool openUrl(const std::string& url) {
        (void)url;
        return false;
    }
    // The about box, modal. pressed runs for each button when it is pressed, before the box
    // closes (OK included); a view without windows (the console) shows nothing.
    virtual void runAboutBox(const AboutBox& box, const std::function<void(const AboutButton&)>& pressed) {
        (void)box;
        (void)pressed;
    }

    // First run: the language chooser. The chosen index on "Go !!!", nullopt when closed otherwise.
    virtual std::optional<int> chooseLanguage() = 0;

    // ---- Configuration ----
    // Runs the configuration sheet modally (the first run's wizard when setup.wizard), adding
    // what only the front end has (see ConfigSheetSetup); true when it ended with OK or Finish.
    // A front end without windows has no sheet: false.
    virtual bool runConfiguration(const config::ConfigSheetSetup& setup) {
        (void)setup;
        return false;
    }
    // The language of each settings load, for the toolkit's own texts (the standard buttons of
    // the boxes and choosers).
    virtual void languageChanged(int language) { (void)language; }

    // Splash window during start-up.
    virtual void showSplash() = 0;
    virtual void closeSplash() = 0;

    // Desktop services.
    virtual bool copyToClipboard(const std::string& text) = 0;
    virtual void playSound(const std::filesystem::path& wavFile) = 0;  // asynchronous; silent without a device

    // Ends the front end's event loop (after CloseDown) with this exit status.
    virtual void quit(int exitCode) = 0;

    // ---- Traffic accounting ----
    // The colours of the buttons, the event list and the text zones, from each settings load.
    virtual void setSkinColours(const SkinColourSettings& colours) = 0;
    // A sample was counted: the gauges are drawn again with the engine's rates (nothing while
    // the main window is hidden).
    virtual void drawTrafficGauges() = 0;
    // After every tick of the sampler: the curve window's two rings (indexed by the clock's
    // second) and the last counted rates for its title.
    virtual void showTrafficRings(const TrafficRings& rings, std::uint32_t lastRecvPerSec,
                                  std::uint32_t lastSentPerSec) = 0;
    // The displays' settings from each load. The curve window's showing at start
    // (TRAFFICWINDOW), and ids::kButtonTrafficWindow and ids::kCmdBandwidth, which hide it when
    // it is visible and show it on top otherwise.
    virtual void configureTrafficDisplay(const TrafficDisplaySettings& settings) = 0;
    virtual void showTrafficWindow() = 0;
    virtual void toggleTrafficWindow() = 0;
    // ids::kButtonStatistics and ids::kCmdStatistics: a new statistics dialog, beside any already
    // open, with the language of this moment. A view without windows (the console) has none:
    // quibnetd --stats prints the same lists.
    virtual void openStatistics(const StatsDialogSetup& setup) { (void)setup; }

    // ---- Network tools ----
    // ids::kButtonNetstat and ids::kCmdNetstat: show the connections window and refresh its list.
    // A view without windows (the console) has the headless commands instead.
    virtual void showNetstat() {}
    // The connections window's language, from each settings load.
    virtual void setNetstatLanguage(int language) { (void)language; }
    // The ping and traceroute windows, modal, in the language given.
    virtual void runPingDialog(int language) { (void)language; }
    virtual void runTraceDialog(int language) { (void)language; }

    // ---- Web helpers ----
    // The EZSearch window over the engines of engineFile, and the EZTrack window whose checks
    // run on the engine's tracker: each modal, in the language; they return when it closes. A
    // view without windows (the console) has none to show.
    virtual void runEzSearch(const std::filesystem::path& engineFile, int language) {
        (void)engineFile;
        (void)language;
    }
    virtual void runEzTrack(EzTracker& tracker, int language) {
        (void)tracker;
        (void)language;
    }
};

}  // namespace quibnet
