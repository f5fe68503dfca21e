#pragma once

#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MonitorView.h"
#include "app/ui/MainWindowPainter.h"
#include "app/ui/SoundPlayer.h"
#include "app/ui/ToolkitTranslation.h"
#include "app/ui/TrayIcon.h"
#include "config/DialEntryLister.h"
#include "platform/qt/QtUrlOpener.h"

class QDialog;
class QLabel;
class QListWidget;
class QPushButton;

namespace quibnet {

class CMonitor;
class CNetstatDlg;
class CSplashWnd;
class CStatsDlg;
class CTrafficWnd;
struct NetToolsLinux;
struct ToolServices;

// The main window: a frameless window cut to an ellipse, painted with the background tile, the
// title, the public address and the link state, holding the event list, the buttons and the four
// text zones at the places of the classic dialog (see MainWindowLayout.h). Pressing on any point
// that is not a control drags it; Escape hides it like Minimize; Enter does nothing. It also owns
// the tray icon, the splash, the boxes and the desktop services the engine asks for: view() is
// the engine's MonitorView. All logic stays in the engine; the window only shows and forwards.
class CMonitorDlg final : public QWidget {
    Q_OBJECT

public:
    CMonitorDlg();
    ~CMonitorDlg() override;
    CMonitorDlg(const CMonitorDlg&) = delete;
    CMonitorDlg& operator=(const CMonitorDlg&) = delete;

    // What the engine is given as its screen.
    MonitorView& view();
    // The engine this window shows and reports to; set once, before InitMainWindow. Until then
    // the window paints without an address and ignores its buttons.
    void attach(CMonitor& monitor);

    // The first showing after InitMainWindow: at once, or when the splash has faded in.
    void showAtStart();
    // What quit() does; by default it ends Qt's event loop with the exit code.
    void setQuitHandler(std::function<void(int)> handler);
    bool quitRequested() const { return quitting_; }

    // Controls by id (null when the window has no such control).
    QWidget* control(int id) const;
    QPushButton* button(int id) const;
    QLabel* zone(int id) const;
    QListWidget& eventList() const { return *list_; }
    TrayIcon& tray() { return tray_; }
    const CSplashWnd* splash() const { return splash_.get(); }
    bool topmost() const;

    // The product title painted at the top: "Quibnet v0.99".
    static QString productTitle();
    // The title font: "Arial Black" (or the nearest the desktop has) with a 36-pixel cell.
    const QFont& titleFont() const { return painter_.titleFont(); }
    // ---- Traffic accounting ----
    // The traffic curve window, made hidden by attach() with the engine's clock (null before).
    CTrafficWnd* trafficWindow() const { return traffic_.get(); }
    // The statistics dialogs open now, oldest first.
    std::vector<CStatsDlg*> statisticsDialogs() const;
    // ---- Network tools ----
    // The connections window, made hidden by attach() and kept (null before).
    CNetstatDlg* netstatWindow() const { return netstat_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class View;
    friend class View;

    void createControls();
    void onCommand(int id);
    void showSplash();
    void closeSplash();
    void showNow();
    void hideNow();
    void setTopmostNow(bool on);
    void addEventLine(const std::string& line);
    bool ask(const std::string& text, bool defaultNo);
    // ---- IP-change notifications ----
    // The Retry/Cancel box of a server that does not answer: true for Retry.
    bool askRetry(const std::string& caption, const std::string& text);
    // An OK box; an empty caption gives the program's own.
    void tell(const std::string& text, const std::string& caption = {});
    std::optional<int> chooseLanguage();
    // ---- Configuration ----
    bool runConfiguration(const config::ConfigSheetSetup& setup);
    // ---- Version check and about box ----
    // The desktop's handler of the address (browser, mail client); false when it has none.
    bool openAddress(const std::string& url);
    void runAbout(const AboutBox& box, const std::function<void(const AboutButton&)>& pressed);
    bool copyText(const std::string& text);
    void quitWith(int exitCode);
    void reloadBackground();
    const QIcon& iconOf(int id);
    QWidget* boxParent();
    bool boxOnTop() const;

    std::unique_ptr<View> view_;
    CMonitor* monitor_ = nullptr;
    std::map<int, QPushButton*> buttons_;
    std::map<int, QLabel*> zones_;
    QListWidget* list_ = nullptr;
    TrayIcon tray_;
    SoundPlayer sound_;
    std::unique_ptr<CSplashWnd> splash_;
    std::map<int, QIcon> icons_;
    QPixmap background_;
    std::string backgroundPath_;  // the file background_ came from; empty: the built-in tile
    // ---- Traffic accounting ----
    GaugeReading gaugeReading() const;
    void applySkinColours(const SkinColourSettings& colours);
    void drawGaugesNow();
    MainWindowPainter painter_;
    std::optional<SkinColourSettings> colours_;  // the colours the style sheet was made of
    std::uint32_t downCapacity_ = 65536;         // the gauges' scales, from each settings load
    std::uint32_t upCapacity_ = 16384;
    std::unique_ptr<CTrafficWnd> traffic_;
    void openStatistics(const StatsDialogSetup& setup);
    // Windows of their own (no parent: a progress dialog modal to one of them holds that one
    // alone), each let go once closed.
    std::vector<std::unique_ptr<CStatsDlg>> stats_;
    // ---- Network tools ----
    void showNetstatNow();
    void runPing(int language);
    void runTrace(int language);
    std::unique_ptr<NetToolsLinux> netTools_;
    std::unique_ptr<ToolServices> toolServices_;
    std::unique_ptr<CNetstatDlg> netstat_;
    // ---- Configuration ----
    ToolkitTranslation toolkit_;
    // Kept for the window's life: a listing still waiting for the bus when a sheet closes ends
    // on its own (its answer dropped) instead of holding up the close.
    std::unique_ptr<config::DialEntryLister> entryLister_;
    // ---- Web helpers ----
    void runEzSearch(const std::filesystem::path& engineFile, int language);
    void runEzTrack(EzTracker& tracker, int language);
    void placeHelperWindow(QDialog& window);
    QtUrlOpener urlOpener_;
    std::function<void(int)> quitHandler_;
    // While the window is hidden in the tray the lines of its zones are kept here, not set, and
    // set when it shows again: a label given a text relays it out and tells the accessibility
    // layer, every second, for a window nobody sees.
    void setZoneText(int controlId, const std::string& text);
    bool inTray_ = false;
    std::map<int, std::string> trayedTexts_;
    bool showPending_ = false;
    bool quitting_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace quibnet
