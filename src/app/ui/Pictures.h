#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace quibnet {

// Our own pictures by number (ids::kIcon..., ids::kPicture...), drawn from the SVG sources
// compiled into the program under :/icons/<number>.svg.
class Pictures {
public:
    // The resource name of a picture.
    static QString resourceOf(int id);
    // Whether the program carries that picture.
    static bool exists(int id);
    // The size the picture was drawn for; an empty size when there is no such picture.
    static QSize naturalSize(int id);
    // The picture rendered at a size (its own size when size is empty); a null pixmap when the
    // program has no such picture.
    static QPixmap pixmap(int id, QSize size = {});
    // An icon for the tray and the window, rendered at the sizes desktops ask for.
    static QIcon icon(int id);
};

}  // namespace quibnet
