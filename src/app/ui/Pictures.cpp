/*
 * Turns a picture number into a resource name and renders the SVG found there through
 * QSvgRenderer. A number with no resource, or one whose file does not parse, gives an empty result
 * rather than an error, so callers test for null.
 */
#include "app/ui/Pictures.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace quibnet {
namespace {

constexpr const char* kPictureFolder = ":/icons/";
constexpr const char* kPictureSuffix = ".svg";
// Tray hosts ask for 16 to 24 pixels, task bars and window switchers for 32 to 64.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64};

}  // namespace

QString Pictures::resourceOf(int id) {
    return QString::fromLatin1(kPictureFolder) + QString::number(id) + QString::fromLatin1(kPictureSuffix);
}

bool Pictures::exists(int id) {
    return QFile::exists(resourceOf(id));
}

QSize Pictures::naturalSize(int id) {
    if (!exists(id)) {
        return {};
    }
    const QSvgRenderer renderer(resourceOf(id));
    return renderer.isValid() ? renderer.defaultSize() : QSize();
}

QPixmap Pictures::pixmap(int id, QSize size) {
    if (!exists(id)) {
        return {};
    }
    QSvgRenderer renderer(resourceOf(id));
    if (!renderer.isValid()) {
        return {};
    }
    // A size with either side zero or negative counts as empty too, so 32 by 0 gives the default
    // size.
    if (size.isEmpty()) {
        size = renderer.defaultSize();
    }
    QPixmap out(size);
    // A new pixmap's pixels are uninitialised; without this fill, whatever the drawing leaves
    // uncovered would show garbage.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return out;
}

QIcon Pictures::icon(int id) {
    QIcon out;
    for (const int side : kIconSizes) {
        const QPixmap picture = pixmap(id, QSize(side, side));
        if (picture.isNull()) {
            // One failed size drops the whole icon, so callers get either all the sizes or a null
            // icon.
            return {};
        }
        out.addPixmap(picture);
    }
    return out;
}

}  // namespace quibnet
