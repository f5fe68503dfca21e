#pragma once

#include "app/Controls.h"

// Where everything of the main window sits, in pixels of the whole window.
//
// The controls were laid out in dialog units of the window's 7-point Tahoma: at 96 dpi its average
// character is 5 pixels wide and its cell 11 pixels high, so one horizontal unit is 5/4 pixel and
// one vertical unit 11/8 pixel (rounded like MulDiv). The painting (ellipse, title, address, link
// icon, gauges) is fixed in pixels counted from the outer corner of the original window, whose
// client area began 3 pixels in (the dialog frame) and 22 pixels down (frame and caption); our
// frameless window keeps that offset so the controls land where the painting expects them. The
// result is a window of 824 x 532 pixels whose ellipse (90, 50)-(739, 430) frames the controls:
// the event list under the address line, the two rows of buttons, the four text zones around the
// gauges and the three buttons at the bottom. (With an 8-point font's units the same dialog would
// measure about 980 x 600 and the event list would stick out of the ellipse on the right.)
namespace quibnet::layout {

inline constexpr int kBaseUnitX = 5;   // pixels per 4 horizontal dialog units
inline constexpr int kBaseUnitY = 11;  // pixels per 8 vertical dialog units
inline constexpr int kClientLeft = 3;
inline constexpr int kClientTop = 22;
inline constexpr int kFrameRight = 3;
inline constexpr int kFrameBottom = 3;

// Size of the dialog in dialog units.
inline constexpr int kDialogWidthDlu = 654;
inline constexpr int kDialogHeightDlu = 369;

struct PixelRect {
    int x, y, width, height;
    constexpr int right() const { return x + width; }    // one past the last column
    constexpr int bottom() const { return y + height; }  // one past the last row
};

// n * numerator / denominator rounded to the nearest, for the non-negative values used here.
constexpr int mulDiv(int n, int numerator, int denominator) {
    return (n * numerator + denominator / 2) / denominator;
}
constexpr int dluToPixelsX(int dlu) {
    return mulDiv(dlu, kBaseUnitX, 4);
}
constexpr int dluToPixelsY(int dlu) {
    return mulDiv(dlu, kBaseUnitY, 8);
}

// A control's place in dialog units to window pixels.
constexpr PixelRect placeOf(int x, int y, int width, int height) {
    return {kClientLeft + dluToPixelsX(x), kClientTop + dluToPixelsY(y), dluToPixelsX(width), dluToPixelsY(height)};
}

inline constexpr int kWindowWidth = kClientLeft + dluToPixelsX(kDialogWidthDlu) + kFrameRight;    // 824
inline constexpr int kWindowHeight = kClientTop + dluToPixelsY(kDialogHeightDlu) + kFrameBottom;  // 532

// The painting's fixed pixel geometry.
inline constexpr int kEllipseLeft = 90, kEllipseTop = 50, kEllipseRight = 739, kEllipseBottom = 430;
inline constexpr int kEllipsePenWidth = 6;
inline constexpr int kTitleX = 275, kTitleY = 70;
inline constexpr int kAddressX = 275, kAddressY = 105;
inline constexpr int kShadowOffset = 5;  // the black copy is drawn 5 pixels right and down
inline constexpr int kLinkIconX = 285;   // plus the width of the address in the title font
inline constexpr int kLinkIconY = 110;
inline constexpr int kLinkIconSize = 32;
inline constexpr int kTitleCellHeight = 36;  // the title font's cell height in pixels

enum class ControlKind { Button, List, Zone };

struct ControlPlace {
    int id;
    ControlKind kind;
    int x, y, width, height;   // dialog units
    const char* resourceText;  // what the window shows until the language's text replaces it
};

// The controls of the main window, in the dialog's order.
inline constexpr ControlPlace kControls[] = {
    {ids::kEventList, ControlKind::List, 151, 94, 353, 56, ""},
    {ids::kButtonConnect, ControlKind::Button, 143, 153, 60, 11, "Connexion"},
    {ids::kButtonDisconnect, ControlKind::Button, 204, 153, 60, 11, "Déconnexion"},
    {ids::kButtonResetStats, ControlKind::Button, 265, 153, 60, 11, "RAZ stats"},
    {ids::kButtonRasInfo, ControlKind::Button, 325, 153, 60, 11, "Infos RAS"},
    {ids::kButtonStatistics, ControlKind::Button, 385, 153, 60, 11, "Statistiques"},
    {ids::kButtonSetup, ControlKind::Button, 445, 153, 60, 11, "Config"},
    {ids::kButtonNetstat, ControlKind::Button, 143, 164, 60, 11, "Netstat"},
    {ids::kButtonPing, ControlKind::Button, 204, 164, 60, 11, "Ping"},
    {ids::kButtonTraceroute, ControlKind::Button, 265, 164, 60, 11, "Traceroute"},
    {ids::kButtonEzSearch, ControlKind::Button, 325, 164, 60, 11, "EZSearch"},
    {ids::kButtonEzTrack, ControlKind::Button, 385, 164, 60, 11, "EZTrack"},
    {ids::kButtonAbout, ControlKind::Button, 445, 164, 60, 11, "A propos de..."},
    {ids::kButtonTrafficWindow, ControlKind::Button, 507, 153, 18, 23, "+"},
    {ids::kButtonTopmost, ControlKind::Button, 235, 253, 90, 14, "Normal"},
    {ids::kButtonExit, ControlKind::Button, 328, 253, 90, 14, "Quitter"},
    {ids::kButtonMinimize, ControlKind::Button, 235, 269, 183, 14, "Minimiser"},
    {ids::kZoneDownload, ControlKind::Zone, 146, 181, 362, 8, ""},
    {ids::kZoneUpload, ControlKind::Zone, 146, 204, 362, 8, ""},
    {ids::kZoneSystem, ControlKind::Zone, 146, 226, 362, 8, ""},
    {ids::kZoneConnection, ControlKind::Zone, 146, 238, 362, 8, ""},
};

}  // namespace quibnet::layout
