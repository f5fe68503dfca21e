/*
 * Changes page values in memory and builds the texts and numbers the page shows or stores; nothing
 * here touches the settings file.
 */
#include "config/LookPage.h"

#include <algorithm>

#include "base/FormatText.h"
#include "config/ConfigTexts.h"

namespace quibnet::config {

namespace {
constexpr std::string_view kBuiltInColour = "-1";
}  // namespace

void restoreDefaultLook(PageValues& values) {
    // Goes by field kind, so a colour or file field added to the page's table is reset as well.
    for (const Field& field : pageTable(PageId::Look).fields) {
        if (field.kind == FieldKind::Colour) {
            values.texts[field.control] = std::string(kBuiltInColour);
        } else if (field.kind == FieldKind::File) {
            values.texts[field.control].clear();
        }
    }
}

unsigned colourValueOf(int red, int green, int blue) {
    // Clamping keeps a component from spilling into its neighbour's byte: red 255, green 128, blue
    // 0 give 255 + 32768 = 33023.
    const auto part = [](int v) { return static_cast<unsigned>(std::clamp(v, 0, 255)); };
    return part(red) | part(green) << 8 | part(blue) << 16;
}

std::string transparencyText(int value, bool moving, int language) {
    const std::string label = tr(str::kTrafficWindowTransparency, language);
    if (!moving) {
        return formatText(kTransparencyFormat, label.c_str(), value);
    }
    // Multiplied before dividing: the other order would give 0 for every value below 255.
    const unsigned percent = static_cast<unsigned>(value) * 100U / static_cast<unsigned>(kTransparencyMax);
    return formatText(kTransparencyMovingFormat, label.c_str(), value, percent);
}

}  // namespace quibnet::config
