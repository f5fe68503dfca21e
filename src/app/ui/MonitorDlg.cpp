#include "app/ui/MonitorDlg.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <utility>

#include "app/Controls.h"
#include "app/Monitor.h"
#include "app/ui/LanguageDlg.h"
#include "app/ui/MainWindowLayout.h"
#include "app/ui/Pictures.h"
#include "app/ui/SplashWnd.h"
#include "app/ui/UiTexts.h"
#include "base/EventLog.h"
#include "config/ui/MyPropertySheet.h"
#include "notify/ui/AboutDlg.h"
#include "platform/linux/NetToolsLinux.h"
#include "tools/ToolServices.h"
#include "tools/ui/NetstatDlg.h"
#include "tools/ui/PingDlg.h"
#include "tools/ui/TraceDlg.h"
#include "traffic/TrafficGeometry.h"
#include "traffic/ui/StatsDlg.h"
#include "traffic/ui/TrafficWnd.h"
#include "web/ui/EZSearchDlg.h"
#include "web/ui/EZTrackDlg.h"

namespace quibnet {
namespace {

// The controls' font: 7-point Tahoma at 96 dpi has a 9-pixel em; the nearest the desktop has.
constexpr const char* kControlFontFamilies[] = {"Tahoma", "DejaVu Sans", "Sans Serif"};
constexpr int kControlFontPixels = 9;
QFont fontOf(const char* const* families, std::size_t count) {
    QStringList names;
    for (std::size_t i = 0; i < count; ++i) {
        names << QString::fromLatin1(families[i]);
    }
    QFont font;
    font.setFamilies(names);
    return font;
}

constexpr int kAboutIconPx = 32;

QRect toRect(const layout::PixelRect& r) {
    return {r.x, r.y, r.width, r.height};
}

QRect ellipseBounds() {
    return {QPoint(layout::kEllipseLeft, layout::kEllipseTop), QPoint(layout::kEllipseRight, layout::kEllipseBottom)};
}

}  // namespace

// The engine's screen, forwarding every call to the window.
class CMonitorDlg::View final : public MonitorView {
public:
    explicit View(CMonitorDlg& dlg) : dlg_(dlg) {}

    void setControlText(int controlId, const std::string& text) override {
        if (QPushButton* b = dlg_.button(controlId)) {
            b->setText(plainLabel(text));
        } else {
            dlg_.setZoneText(controlId, text);
        }
    }
    void setControlEnabled(int controlId, bool enabled) override {
        if (QWidget* w = dlg_.control(controlId)) {
            w->setEnabled(enabled);
        }
    }
    void showMainWindow() override { dlg_.showNow(); }
    void hideMainWindow() override { dlg_.hideNow(); }
    void setTopmost(bool on) override { dlg_.setTopmostNow(on); }
    void repaint() override {
        dlg_.reloadBackground();
        dlg_.repaint();
    }
    void setWindowTitle(const std::string& title) override { dlg_.setWindowTitle(QString::fromStdString(title)); }

    void eventLineAdded(const std::string& line) override { dlg_.addEventLine(line); }

    bool trayAvailable() const override { return TrayIcon::available(); }
    bool addTrayIcon(int iconId, const std::string& tooltip) override {
        return dlg_.tray_.add(dlg_.iconOf(iconId), tooltip);
    }
    void setTrayIcon(int iconId) override { dlg_.tray_.setIcon(dlg_.iconOf(iconId)); }
    void setTrayTooltip(const std::string& tooltip) override { dlg_.tray_.setTooltip(tooltip); }
    void removeTrayIcon() override { dlg_.tray_.remove(); }
    void setTrayMenu(const std::vector<TrayMenuItem>& items) override { dlg_.tray_.setMenu(items); }

    bool askYesNo(const std::string& text, bool defaultNo) override { return dlg_.ask(text, defaultNo); }
    // ---- IP-change notifications ----
    bool askRetryCancel(const std::string& caption, const std::string& text) override {
        return dlg_.askRetry(caption, text);
    }
    void showMessage(const std::string& text) override { dlg_.tell(text); }
    void showCaptionedMessage(const std::string& caption, const std::string& text) override {
        dlg_.tell(text, caption);
    }
    std::optional<int> chooseLanguage() override { return dlg_.chooseLanguage(); }
    // ---- Configuration ----
    bool runConfiguration(const config::ConfigSheetSetup& setup) override { return dlg_.runConfiguration(setup); }
    void languageChanged(int language) override { (void)dlg_.toolkit_.apply(language); }
    // ---- Version check and about box ----
    bool openUrl(const std::string& url) override { return dlg_.openAddress(url); }
    void runAboutBox(const AboutBox& box, const std::function<void(const AboutButton&)>& pressed) override {
        dlg_.runAbout(box, pressed);
    }

    void showSplash() override { dlg_.showSplash(); }
    void closeSplash() override { dlg_.closeSplash(); }

    bool copyToClipboard(const std::string& text) override { return dlg_.copyText(text); }
    void playSound(const std::filesystem::path& wavFile) override { dlg_.sound_.play(wavFile); }

    void quit(int exitCode) override { dlg_.quitWith(exitCode); }

    // ---- Traffic accounting ----
    void setSkinColours(const SkinColourSettings& colours) override { dlg_.applySkinColours(colours); }
    void drawTrafficGauges() override { dlg_.drawGaugesNow(); }
    void showTrafficRings(const TrafficRings& rings, std::uint32_t lastRecvPerSec,
                          std::uint32_t lastSentPerSec) override {
        if (CTrafficWnd* curve = dlg_.trafficWindow()) {
            curve->updateRings(rings.recv, rings.sent, lastRecvPerSec, lastSentPerSec);
        }
    }
    void configureTrafficDisplay(const TrafficDisplaySettings& settings) override {
        dlg_.downCapacity_ = settings.downCapacity;
        dlg_.upCapacity_ = settings.upCapacity;
        if (CTrafficWnd* curve = dlg_.trafficWindow()) {
            curve->setLanguage(settings.language);
            curve->setSettingsPath(settings.settingsFile);
            curve->setCapacities(settings.downCapacity, settings.upCapacity);
            curve->setAlpha(settings.transparency);
        }
    }
    void showTrafficWindow() override {
        if (CTrafficWnd* curve = dlg_.trafficWindow(); curve != nullptr && !curve->isVisible()) {
            curve->toggle();
        }
    }
    void toggleTrafficWindow() override {
        if (CTrafficWnd* curve = dlg_.trafficWindow()) {
            curve->toggle();
        }
    }
    void openStatistics(const StatsDialogSetup& setup) override { dlg_.openStatistics(setup); }

    // ---- Network tools ----
    void showNetstat() override { dlg_.showNetstatNow(); }
    void setNetstatLanguage(int language) override {
        if (CNetstatDlg* netstat = dlg_.netstatWindow()) {
            netstat->setLanguage(language);
        }
    }
    void runPingDialog(int language) override { dlg_.runPing(language); }
    void runTraceDialog(int language) override { dlg_.runTrace(language); }

    // ---- Web helpers ----
    void runEzSearch(const std::filesystem::path& engineFile, int language) override {
        dlg_.runEzSearch(engineFile, language);
    }
    void runEzTrack(EzTracker& tracker, int language) override { dlg_.runEzTrack(tracker, language); }

private:
    CMonitorDlg& dlg_;
};

CMonitorDlg::CMonitorDlg()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      view_(std::make_unique<View>(*this)),
      tray_(TrayIcon::Handlers{[this] {
                                   if (monitor_ != nullptr) {
                                       monitor_->OnTrayDoubleClick();
                                   }
                               },
                               [this](int command) { onCommand(command); }}),
      background_(Pictures::pixmap(ids::kPictureBackground)) {
    setFixedSize(layout::kWindowWidth, layout::kWindowHeight);
    // Only the ellipse exists: outside it the desktop shows through and receives the mouse.
    setMask(QRegion(ellipseBounds(), QRegion::Ellipse));
    setWindowIcon(iconOf(ids::kIconProgram));

    QFont controlFont = fontOf(kControlFontFamilies, std::size(kControlFontFamilies));
    controlFont.setPixelSize(kControlFontPixels);
    setFont(controlFont);

    createControls();
    applySkinColours(SkinColourSettings{});  // the built-in colours until the settings are read

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

CMonitorDlg::~CMonitorDlg() = default;

MonitorView& CMonitorDlg::view() {
    return *view_;
}

void CMonitorDlg::attach(CMonitor& monitor) {
    monitor_ = &monitor;
    // ---- Traffic accounting ----
    // COLORS/USEMSIMG32 is read by the gauges at each drawing.
    painter_.setSettingsFile(monitor.paths().settingsIni);
    // No parent: the curve stays up while the main window hides in the tray.
    traffic_ = std::make_unique<CTrafficWnd>(monitor.clock());
    // ---- Network tools ----
    // Kept for the whole run like the curve, hidden until its button or tray command.
    netTools_ = std::make_unique<NetToolsLinux>();
    toolServices_ =
        std::make_unique<ToolServices>(ToolServices{monitor.mainThread(), monitor.clock(), netTools_->resolver,
                                                    netTools_->icmp, netTools_->tcpTable, monitor.paths().settingsIni});
    netstat_ = std::make_unique<CNetstatDlg>(*toolServices_);
}

void CMonitorDlg::setQuitHandler(std::function<void(int)> handler) {
    quitHandler_ = std::move(handler);
}

QString CMonitorDlg::productTitle() {
    return QStringLiteral("Quibnet v") + QStringLiteral(QUIBNET_VERSION_TEXT);
}

void CMonitorDlg::createControls() {
    for (const layout::ControlPlace& place : layout::kControls) {
        const QRect where = toRect(layout::placeOf(place.x, place.y, place.width, place.height));
        QWidget* widget = nullptr;
        switch (place.kind) {
            case layout::ControlKind::Button: {
                auto* b = new QPushButton(plainLabel(place.resourceText), this);
                b->setAutoDefault(false);
                b->setDefault(false);
                const int id = place.id;
                connect(b, &QPushButton::clicked, this, [this, id] { onCommand(id); });
                buttons_[place.id] = b;
                widget = b;
                break;
            }
            case layout::ControlKind::List: {
                list_ = new QListWidget(this);
                list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                list_->setSelectionMode(QAbstractItemView::SingleSelection);
                list_->setUniformItemSizes(true);
                widget = list_;
                break;
            }
            case layout::ControlKind::Zone: {
                auto* z = new QLabel(QString::fromUtf8(place.resourceText), this);
                z->setAlignment(Qt::AlignCenter);
                z->setAutoFillBackground(true);
                zones_[place.id] = z;
                widget = z;
                break;
            }
        }
        widget->setObjectName(QString::number(place.id));
        // Each control holds the font itself: the style sheet of configured colours polishes
        // the controls again, which would leave an inherited font at the application's.
        widget->setFont(font());
        widget->setGeometry(where);
    }
}

// ---- Traffic accounting ----
void CMonitorDlg::applySkinColours(const SkinColourSettings& colours) {
    // A new style sheet polishes every control again: only when the colours changed.
    if (colours_ == colours) {
        return;
    }
    colours_ = colours;
    setStyleSheet(
        skinStyleSheet(geometry::skinColours(colours.buttonsBackground, colours.buttonsText, colours.listsBackground,
                                             colours.listsText, colours.zonesBackground, colours.zonesText)));
}

QWidget* CMonitorDlg::control(int id) const {
    if (id == ids::kEventList) {
        return list_;
    }
    if (QPushButton* b = button(id)) {
        return b;
    }
    return zone(id);
}

QPushButton* CMonitorDlg::button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

QLabel* CMonitorDlg::zone(int id) const {
    const auto it = zones_.find(id);
    return it == zones_.end() ? nullptr : it->second;
}

bool CMonitorDlg::topmost() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

const QIcon& CMonitorDlg::iconOf(int id) {
    auto it = icons_.find(id);
    if (it == icons_.end()) {
        it = icons_.emplace(id, Pictures::icon(id)).first;
    }
    return it->second;
}

void CMonitorDlg::onCommand(int id) {
    if (monitor_ != nullptr) {
        monitor_->OnCommand(id);
    }
}

// ---------------------------------------------------------------------------------------------
// Painting

void CMonitorDlg::reloadBackground() {
    // The settings name a picture file, or nothing for the built-in tile.
    const std::string wanted = monitor_ != nullptr ? monitor_->settings().bitmapPath : std::string();
    if (wanted == backgroundPath_) {
        return;
    }
    QPixmap loaded;
    if (!wanted.empty()) {
        loaded.load(QString::fromStdString(wanted));
    }
    background_ = loaded.isNull() ? Pictures::pixmap(ids::kPictureBackground) : loaded;
    backgroundPath_ = loaded.isNull() ? std::string() : wanted;
}

void CMonitorDlg::paintEvent(QPaintEvent* /*event*/) {
    // The tile in the ellipse, the title and the address with their shadows, the link icon and
    // the gauges; the controls paint themselves over it. The texts of the four zones are the
    // labels' own, so nothing needs setting again here.
    const bool attached = monitor_ != nullptr;
    painter_.paint(*this, MainWindowScene{&background_, productTitle(),
                                          attached ? QString::fromStdString(monitor_->currentAddress()) : QString(),
                                          attached && monitor_->connected(), gaugeReading()});
}

// ---- Traffic accounting ----
GaugeReading CMonitorDlg::gaugeReading() const {
    if (monitor_ == nullptr) {
        return {};
    }
    const TrafficFigures& figures = monitor_->trafficFigures();
    return GaugeReading{figures.recvPerSec, figures.sentPerSec, downCapacity_, upCapacity_};
}

void CMonitorDlg::drawGaugesNow() {
    // Only the gauges' strip, and nothing at all while the window is hidden in the tray.
    if (isVisible()) {
        update(MainWindowPainter::gaugeArea());
    }
}

void CMonitorDlg::openStatistics(const StatsDialogSetup& setup) {
    auto dialog = std::make_unique<CStatsDlg>(setup);
    CStatsDlg* opened = dialog.get();
    // Let go after its close event has returned.
    connect(opened, &CStatsDlg::closed, this, [this, opened] {
        QMetaObject::invokeMethod(
            this,
            [this, opened] {
                std::erase_if(stats_, [opened](const std::unique_ptr<CStatsDlg>& d) { return d.get() == opened; });
            },
            Qt::QueuedConnection);
    });
    stats_.push_back(std::move(dialog));
    opened->show();
    opened->raise();
    opened->activateWindow();
}

std::vector<CStatsDlg*> CMonitorDlg::statisticsDialogs() const {
    std::vector<CStatsDlg*> open;
    for (const auto& dialog : stats_) {
        open.push_back(dialog.get());
    }
    return open;
}

// ---------------------------------------------------------------------------------------------
// Window behaviour

void CMonitorDlg::mousePressEvent(QMouseEvent* event) {
    // Presses on the controls never come here: everything else is the caption.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (QWindow* window = windowHandle(); window != nullptr && window->startSystemMove()) {
        return;  // the window manager moves it
    }
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CMonitorDlg::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void CMonitorDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void CMonitorDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            event->accept();
            if (monitor_ != nullptr) {
                monitor_->OnEscape();
            }
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();  // no default button: Enter does nothing
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void CMonitorDlg::closeEvent(QCloseEvent* event) {
    if (quitting_ || monitor_ == nullptr) {
        event->accept();
        return;
    }
    // The desktop's close command (a shortcut, the task bar) hides the window; the program runs on.
    event->ignore();
    monitor_->OnSystemCloseOrMinimize();
}

void CMonitorDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && windowState().testFlag(Qt::WindowMinimized)) {
        // Minimizing hides to the tray rather than to the task bar. After the event: whoever
        // minimized may still be showing the window (showMinimized shows it after the change).
        QMetaObject::invokeMethod(
            this,
            [this] {
                setWindowState(windowState() & ~Qt::WindowMinimized);
                if (monitor_ != nullptr) {
                    monitor_->OnSystemCloseOrMinimize();
                }
            },
            Qt::QueuedConnection);
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        repaint();
    }
    QWidget::changeEvent(event);
}

void CMonitorDlg::showAtStart() {
    if (quitting_) {
        return;
    }
    if (splash_ && splash_->isVisible()) {
        showPending_ = true;  // shown when the splash has faded in and closed
        return;
    }
    showNow();
}

void CMonitorDlg::setZoneText(int controlId, const std::string& text) {
    if (inTray_) {
        trayedTexts_[controlId] = text;
    } else if (QLabel* z = zone(controlId)) {
        z->setText(QString::fromStdString(text));
    }
}

void CMonitorDlg::showNow() {
    showPending_ = false;
    inTray_ = false;
    for (const auto& [controlId, text] : std::exchange(trayedTexts_, {})) {
        setZoneText(controlId, text);
    }
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void CMonitorDlg::hideNow() {
    showPending_ = false;
    inTray_ = true;
    hide();
}

void CMonitorDlg::setTopmostNow(bool on) {
    if (topmost() == on) {
        return;
    }
    // Changing the flag makes a new native window, hidden: show it again at the same place.
    const QPoint where = pos();
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    move(where);
    if (wasVisible) {
        show();
        raise();
    }
}

void CMonitorDlg::addEventLine(const std::string& line) {
    list_->addItem(QString::fromStdString(line));
    while (list_->count() > static_cast<int>(EventLog::kMaxLines)) {
        delete list_->takeItem(0);
    }
    // Selecting the last line scrolls it into view.
    list_->setCurrentRow(list_->count() - 1);
}

// ---------------------------------------------------------------------------------------------
// Network tools

void CMonitorDlg::showNetstatNow() {
    if (!netstat_) {
        return;
    }
    netstat_->show();
    netstat_->raise();
    netstat_->activateWindow();
    netstat_->refresh();
}

void CMonitorDlg::runPing(int language) {
    if (toolServices_) {
        CPingDlg dlg(*toolServices_, language, boxParent());
        dlg.exec();
    }
}

void CMonitorDlg::runTrace(int language) {
    if (toolServices_) {
        CTraceDlg dlg(*toolServices_, language, boxParent());
        dlg.exec();
    }
}

// ---------------------------------------------------------------------------------------------
// Splash, boxes and desktop services

void CMonitorDlg::showSplash() {
    splash_ = std::make_unique<CSplashWnd>();
    splash_->start();
}

void CMonitorDlg::closeSplash() {
    if (!splash_) {
        return;
    }
    splash_->closeWhenFaded([this] {
        // Called from the splash's own timer tick: let that tick end before the window goes.
        if (splash_) {
            splash_.release()->deleteLater();
        }
        if (showPending_) {
            showNow();
        }
    });
}

QWidget* CMonitorDlg::boxParent() {
    // Over the window when it is on screen; free-standing while it is hidden.
    return isVisible() ? this : nullptr;
}

bool CMonitorDlg::boxOnTop() const {
    // Above a topmost window, and above the splash, which stays on top of everything until the
    // start-up sequence has run (the first run asks its questions meanwhile).
    return topmost() || (splash_ && splash_->isVisible());
}

bool CMonitorDlg::ask(const std::string& text, bool defaultNo) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(ui::kProgramCaption), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, boxParent());
    box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, boxOnTop());
    return box.exec() == QMessageBox::Yes;
}

// ---- IP-change notifications ----
bool CMonitorDlg::askRetry(const std::string& caption, const std::string& text) {
    // Free-standing, like the question of the classic socket: it may come while the window is
    // hidden and concerns no window of ours.
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Retry | QMessageBox::Cancel, nullptr);
    box.setDefaultButton(QMessageBox::Retry);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, boxOnTop());
    return box.exec() == QMessageBox::Retry;
}

void CMonitorDlg::tell(const std::string& text, const std::string& caption) {
    const QString title = caption.empty() ? QString::fromUtf8(ui::kProgramCaption) : QString::fromStdString(caption);
    QMessageBox box(QMessageBox::NoIcon, title, QString::fromStdString(text), QMessageBox::Ok, boxParent());
    box.setWindowFlag(Qt::WindowStaysOnTopHint, boxOnTop());
    box.exec();
}

// ---- Version check and about box ----
bool CMonitorDlg::openAddress(const std::string& url) {
    // Strict: an address the settings spelled wrong is refused, never guessed at.
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    return address.isValid() && QDesktopServices::openUrl(address);
}

void CMonitorDlg::runAbout(const AboutBox& box, const std::function<void(const AboutButton&)>& pressed) {
    // No parent: the skin's style sheet of this window would colour the box's labels and buttons
    // as the main window's zones. Over the window when it is on screen, and kept above it.
    CAboutDlg about(box, Pictures::pixmap(ids::kIconProgram, QSize(kAboutIconPx, kAboutIconPx)), pressed, nullptr);
    about.setWindowFlag(Qt::WindowStaysOnTopHint, boxOnTop());
    if (isVisible()) {
        about.adjustSize();
        about.move(frameGeometry().center() - about.rect().center());
        about.winId();  // the native window, to be told whose box it is
        if (QWindow* own = about.windowHandle(); own != nullptr && windowHandle() != nullptr) {
            own->setTransientParent(windowHandle());
        }
    }
    about.exec();
}

// ---- Web helpers ----
// The helpers' windows are the desktop's ordinary dialogs: no parent widget, so the skin's style
// sheet stays on the main window, but shown over it and kept above it while it is on screen.
void CMonitorDlg::placeHelperWindow(QDialog& window) {
    window.setWindowFlag(Qt::WindowStaysOnTopHint, boxOnTop());
    if (!isVisible()) {
        return;
    }
    window.adjustSize();
    window.move(frameGeometry().center() - window.rect().center());
    window.winId();  // its native window, to be made transient for ours
    if (QWindow* own = window.windowHandle(); own != nullptr && windowHandle() != nullptr) {
        own->setTransientParent(windowHandle());
    }
}

void CMonitorDlg::runEzSearch(const std::filesystem::path& engineFile, int language) {
    CEZSearchDlg window(engineFile, language, urlOpener_);
    placeHelperWindow(window);
    window.exec();
}

void CMonitorDlg::runEzTrack(EzTracker& tracker, int language) {
    CEZTrackDlg window(tracker, language, urlOpener_);
    placeHelperWindow(window);
    window.exec();
}

std::optional<int> CMonitorDlg::chooseLanguage() {
    CLanguageDlg chooser(boxParent());
    return chooser.run();
}

// ---- Configuration ----
bool CMonitorDlg::runConfiguration(const config::ConfigSheetSetup& given) {
    config::ConfigSheetSetup setup = given;
    // The wizard comes before the first settings load: the toolkit's texts take its language now.
    (void)toolkit_.apply(setup.language);
    setup.executable = QCoreApplication::applicationFilePath().toStdString();
    setup.previewAlpha = [this](int alpha) {
        if (traffic_) {
            traffic_->setAlpha(alpha);
        }
    };
    if (setup.mainThread != nullptr) {
        if (!entryLister_) {
            entryLister_ = std::make_unique<config::DialEntryLister>(setup.dialer, *setup.mainThread);
        }
        setup.entryLister = entryLister_.get();
    }
    // Free-standing: a window of ours would hand it the main window's skin (the style sheet of
    // its buttons and labels reaches every window it owns). Modal all the same, and placed over
    // the main window when that is on screen.
    CMyPropertySheet sheet(std::move(setup), nullptr);
    QDialog& window = sheet.window();
    window.setWindowFlag(Qt::WindowStaysOnTopHint, boxOnTop());
    if (isVisible()) {
        window.adjustSize();
        window.move(frameGeometry().center() - window.rect().center());
    }
    return sheet.run();
}

bool CMonitorDlg::copyText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return false;
    }
    const QString wanted = QString::fromStdString(text);
    clipboard->setText(wanted);
    // The desktop may refuse the selection: it took the text only if it gives it back.
    return clipboard->text() == wanted;
}

void CMonitorDlg::quitWith(int exitCode) {
    quitting_ = true;
    showPending_ = false;
    hide();
    if (traffic_) {
        traffic_->hide();  // its place is saved while this instance still holds the folder
    }
    for (const auto& dialog : stats_) {
        dialog->close();  // their workers stop now
    }
    if (quitHandler_) {
        quitHandler_(exitCode);
    } else {
        QCoreApplication::exit(exitCode);
    }
}

}  // namespace quibnet
