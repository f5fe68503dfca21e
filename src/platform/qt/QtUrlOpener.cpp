#include "platform/qt/QtUrlOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QString>
#include <QUrl>

namespace quibnet {

void QtUrlOpener::open(const std::string& url) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    // What the desktop makes of the address (none for an empty one) is not reported, as a
    // launch never reports back.
    QMetaObject::invokeMethod(
        app, [target = QUrl(QString::fromStdString(url))] { (void)QDesktopServices::openUrl(target); },
        Qt::QueuedConnection);
}

}  // namespace quibnet
