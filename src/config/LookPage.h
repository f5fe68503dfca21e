#pragma once

#include <string>

#include "config/ConfigPage.h"

// The Look page's rules of its own: the restore-defaults button and the transparency label.
namespace quibnet::config {

inline constexpr int kTransparencyMin = 0;
inline constexpr int kTransparencyMax = 255;
inline constexpr int kTransparencyPageStep = 20;
inline constexpr int kRestoreDefaultsButton = 1121;
inline constexpr int kTransparencyLabel = 1107;

// The six colour fields become "-1" (the built-in colours) and the picture field empty; the
// slider keeps its position. Saving is what writes them.
void restoreDefaultLook(PageValues& values);

// What a colour chooser's answer is stored as: the decimal value of 0x00BBGGRR, red in the low
// byte (each component from 0 to 255).
unsigned colourValueOf(int red, int green, int blue);

// Label 1107: "Traffic window transparency : 200" at load; while the slider moves the value in
// percent too, value x 100 / 255 in integer division ("... : 200 (78%)").
std::string transparencyText(int value, bool moving, int language);

}  // namespace quibnet::config
