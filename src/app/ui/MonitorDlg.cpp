#include "app/ui/MonitorDlg.h"

#include <QClipboard>
#include <QCloseEvent>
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
#include <QWindow>

#include <utility>

#include "app/Controls.h"
#include "app/EventLog.h"
#include "app/Monitor.h"
#include "app/ui/LanguageDlg.h"
#include "app/ui/MainWindowLayout.h"
#include "app/ui/Pictures.h"
#include "app/ui/SplashWnd.h"
#include "app/ui/UiTexts.h"

namespace quibnet {
namespace {

// Built-in colours of the controls (the settings' COLORS overrides come with the skinned
// controls): dark blue-grey faces, white text on the buttons and the list, yellow figures.
constexpr QRgb kControlBackground = 0x213952;  // RGB(33, 57, 82)
constexpr QRgb kButtonText = 0xFFFFFF;
constexpr QRgb kListText = 0xFFFFFF;
constexpr QRgb kZoneText = 0xFFFF00;
constexpr QRgb kDisabledText = 0x7A8A9C;  // a greyed button reads as unavailable
constexpr QRgb kScrollHandle = 0x4A7C9E;  // the event list's scroll bar, in the tile's colours

// The controls' font: 7-point Tahoma at 96 dpi has a 9-pixel em; the nearest the desktop has.
constexpr const char* kControlFontFamilies[] = {"Tahoma", "DejaVu Sans", "Sans Serif"};
constexpr int kControlFontPixels = 9;
constexpr const char* kTitleFontFamilies[] = {"Arial Black", "DejaVu Sans", "Sans Serif"};

QString cssColour(QRgb rgb) {
    return QColor::fromRgb(rgb).name();
}

QFont fontOf(const char* const* families, std::size_t count) {
    QStringList names;
    for (std::size_t i = 0; i < count; ++i) {
        names << QString::fromLatin1(families[i]);
    }
    QFont font;
    font.setFamilies(names);
    return font;
}

// The classic font height 36 asks for a 36-pixel cell (ascent plus descent), not a 36-pixel em:
// the largest pixel size whose cell fits.
QFont makeTitleFont() {
    QFont font = fontOf(kTitleFontFamilies, std::size(kTitleFontFamilies));
    font.setWeight(QFont::Black);
    for (int pixels = layout::kTitleCellHeight; pixels > 1; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= layout::kTitleCellHeight) {
            break;
        }
    }
    return font;
}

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
        } else if (QLabel* z = dlg_.zone(controlId)) {
            z->setText(QString::fromStdString(text));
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
    void showMessage(const std::string& text) override { dlg_.tell(text); }
    void showCaptionedMessage(const std::string& caption, const std::string& text) override {
        dlg_.tell(text, caption);
    }
    std::optional<int> chooseLanguage() override { return dlg_.chooseLanguage(); }

    void showSplash() override { dlg_.showSplash(); }
    void closeSplash() override { dlg_.closeSplash(); }

    bool copyToClipboard(const std::string& text) override { return dlg_.copyText(text); }
    void playSound(const std::filesystem::path& wavFile) override { dlg_.sound_.play(wavFile); }

    void quit(int exitCode) override { dlg_.quitWith(exitCode); }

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
      background_(Pictures::pixmap(ids::kPictureBackground)),
      linkUp_(Pictures::pixmap(ids::kIconLinkUp, QSize(layout::kLinkIconSize, layout::kLinkIconSize))),
      linkDown_(Pictures::pixmap(ids::kIconLinkDown, QSize(layout::kLinkIconSize, layout::kLinkIconSize))),
      titleFont_(makeTitleFont()) {
    setFixedSize(layout::kWindowWidth, layout::kWindowHeight);
    // Only the ellipse exists: outside it the desktop shows through and receives the mouse.
    setMask(QRegion(ellipseBounds(), QRegion::Ellipse));
    setWindowIcon(iconOf(ids::kIconProgram));

    QFont controlFont = fontOf(kControlFontFamilies, std::size(kControlFontFamilies));
    controlFont.setPixelSize(kControlFontPixels);
    setFont(controlFont);

    createControls();
    applyBuiltInColours();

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
        widget->setGeometry(where);
    }
}

void CMonitorDlg::applyBuiltInColours() {
    const QString background = cssColour(kControlBackground);
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid black;"
                                 " padding: 0px; }"
                                 "QPushButton:pressed { border-color: white; }"
                                 "QPushButton:disabled { color: %3; }"
                                 "QListWidget { background-color: %1; color: %4; border: 1px solid black; }"
                                 "QListWidget QScrollBar:vertical { background-color: %1; width: 11px; margin: 0px;"
                                 " border-left: 1px solid black; }"
                                 "QListWidget QScrollBar::handle:vertical { background-color: %6; min-height: 12px; }"
                                 "QListWidget QScrollBar::add-line:vertical, QListWidget QScrollBar::sub-line:vertical"
                                 " { height: 0px; }"
                                 "QListWidget QScrollBar::add-page:vertical, QListWidget QScrollBar::sub-page:vertical"
                                 " { background: none; }"
                                 "QLabel { background-color: %1; color: %5; }")
                      .arg(background, cssColour(kButtonText), cssColour(kDisabledText), cssColour(kListText),
                           cssColour(kZoneText), cssColour(kScrollHandle)));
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
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The tile inside the ellipse, a thick black outline on its edge (half of it falls outside
    // the window's shape, as the outline of the region it is).
    painter.setPen(QPen(Qt::black, layout::kEllipsePenWidth));
    painter.setBrush(background_.isNull() ? QBrush(QColor::fromRgb(kControlBackground)) : QBrush(background_));
    painter.drawEllipse(ellipseBounds());

    // Title and address: the black copy first, 5 pixels right and down, then the white one.
    painter.setFont(titleFont_);
    auto shadowed = [&](const QString& text, int x, int y) {
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
        const int width = layout::kWindowWidth - x;
        painter.setPen(Qt::black);
        painter.drawText(QRect(x + layout::kShadowOffset, y + layout::kShadowOffset, width, layout::kTitleCellHeight),
                         flags, text);
        painter.setPen(Qt::white);
        painter.drawText(QRect(x, y, width, layout::kTitleCellHeight), flags, text);
    };
    shadowed(productTitle(), layout::kTitleX, layout::kTitleY);
    const QString address = monitor_ != nullptr ? QString::fromStdString(monitor_->currentAddress()) : QString();
    shadowed(address, layout::kAddressX, layout::kAddressY);

    const bool connected = monitor_ != nullptr && monitor_->connected();
    const int addressWidth = QFontMetrics(titleFont_).horizontalAdvance(address);
    painter.drawPixmap(layout::kLinkIconX + addressWidth, layout::kLinkIconY, connected ? linkUp_ : linkDown_);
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

void CMonitorDlg::showNow() {
    showPending_ = false;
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

void CMonitorDlg::tell(const std::string& text, const std::string& caption) {
    const QString title = caption.empty() ? QString::fromUtf8(ui::kProgramCaption) : QString::fromStdString(caption);
    QMessageBox box(QMessageBox::NoIcon, title, QString::fromStdString(text),
                    QMessageBox::Ok, boxParent());
    box.setWindowFlag(Qt::WindowStaysOnTopHint, boxOnTop());
    box.exec();
}

std::optional<int> CMonitorDlg::chooseLanguage() {
    CLanguageDlg chooser(boxParent());
    return chooser.run();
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
    if (quitHandler_) {
        quitHandler_(exitCode);
    } else {
        QCoreApplication::exit(exitCode);
    }
}

}  // namespace quibnet
