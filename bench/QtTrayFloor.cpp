// The memory and CPU floor of the toolkit for the tray program: Qt 6 Widgets with a tray icon and
// a hidden window, nothing else. bench/memory_cpu_vs_peers.sh runs it beside quibnet hidden in
// the tray, on the same virtual screen.
#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QWidget window;
    window.resize(320, 240);
    QPixmap picture(16, 16);
    picture.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(picture)};
    tray.setToolTip(QStringLiteral("tray floor"));
    tray.show();
    return QApplication::exec();
}
