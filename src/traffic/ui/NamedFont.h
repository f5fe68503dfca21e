#pragma once

#include <QFont>
#include <QString>

namespace quibnet {

// The faces the windows were drawn with.
inline constexpr const char* kFaceTahoma = "Tahoma";
inline constexpr const char* kFaceArialBlack = "Arial Black";
inline constexpr const char* kFaceCourierNew = "Courier New";

// A font asked for by its face name. A desktop without that face gets the font matcher's nearest
// installed family of the same kind (sans serif, or fixed pitch for Courier New), so the text
// keeps its size and weight. cellHeight is the classic font height: ascent plus descent in
// pixels, so the largest pixel size whose line fits in it is taken.
QFont namedFont(const QString& face, int cellHeight, QFont::Weight weight = QFont::Normal);

}  // namespace quibnet
