/*
 * Builds a font from a face name, then lowers its pixel size until a line fits the cell.
 */
#include "traffic/ui/NamedFont.h"

#include <QFontMetrics>

namespace quibnet {

QFont namedFont(const QString& face, int cellHeight, QFont::Weight weight) {
    QFont font(face);
    const bool fixedPitch = face.compare(QLatin1String(kFaceCourierNew), Qt::CaseInsensitive) == 0;
    font.setStyleHint(fixedPitch ? QFont::TypeWriter : QFont::SansSerif);
    font.setFixedPitch(fixedPitch);
    font.setWeight(weight);
    // If nothing fits, size 2 stays.
    for (int pixels = cellHeight; pixels > 1; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= cellHeight) {
            break;
        }
    }
    return font;
}

}  // namespace quibnet
