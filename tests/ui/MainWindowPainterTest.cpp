#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Controls.h"
#include "app/ui/MainWindowLayout.h"
#include "app/ui/MainWindowPainter.h"
#include "app/ui/Pictures.h"
#include "base/SettingsKeys.h"
#include "fakes/TestSupport.h"
#include "traffic/TrafficGeometry.h"
#include "ui/SkinnedWindow.h"

namespace quibnet {
namespace {

using test::SkinnedWindow;
using test::TempDir;

constexpr std::uint32_t kDown = 65536;
constexpr std::uint32_t kUp = 16384;
const QColor kUntouched(255, 0, 255);  // what the image holds where nothing was painted

QImage blankWindow() {
    QImage img(layout::kWindowWidth, layout::kWindowHeight, QImage::Format_RGB32);
    img.fill(kUntouched);
    return img;
}

QImage gauges(MainWindowPainter& painter, const GaugeReading& reading) {
    QImage img = blankWindow();
    QPainter p(&img);
    painter.drawTrafficGauges(p, reading);
    return img;
}

// Channels within a few steps: gradients land between whole values.
::testing::AssertionResult near(QColor got, QColor want, int tolerance = 3) {
    if (std::abs(got.red() - want.red()) <= tolerance && std::abs(got.green() - want.green()) <= tolerance &&
        std::abs(got.blue() - want.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << got.name().toStdString() << ", want "
                                         << want.name().toStdString();
}

constexpr int kDownRow = 289;  // inside the download bar's rows 285..292
constexpr int kUpRow = 319;    // inside the upload bar's rows 315..322

TEST(MainWindowGauges, HalfTheCapacityEndsMidGreenAfter227Pixels) {
    MainWindowPainter painter;
    const QImage img = gauges(painter, {kDown / 2, kUp / 2, kDown, kUp});
    // White at the left, mid green (G = 127) in the bar's last column, x = 185 + 227 - 1.
    EXPECT_TRUE(near(img.pixelColor(185, kDownRow), QColor(255, 255, 255), 2));
    EXPECT_TRUE(near(img.pixelColor(411, kDownRow), QColor(0, 127, 0)));
    EXPECT_TRUE(near(img.pixelColor(298, kDownRow), QColor(128, 191, 128), 4));  // half way along
    // The dark rest from the column after the bar to the frame: black to dark grey.
    EXPECT_EQ(img.pixelColor(412, kDownRow), QColor(Qt::black));
    EXPECT_TRUE(near(img.pixelColor(413, kDownRow), QColor(0, 0, 0)));
    EXPECT_TRUE(near(img.pixelColor(639, kDownRow), QColor(51, 51, 51)));
    // The upload at half its own capacity: mid red.
    EXPECT_TRUE(near(img.pixelColor(411, kUpRow), QColor(127, 0, 0)));
}

TEST(MainWindowGauges, AboveTheCapacityStopsAt639InFullColour) {
    MainWindowPainter painter;
    const QImage img = gauges(painter, {kDown * 3, kUp * 10, kDown, kUp});
    EXPECT_TRUE(near(img.pixelColor(638, kDownRow), QColor(0, 255, 0)));
    EXPECT_TRUE(near(img.pixelColor(638, kUpRow), QColor(255, 0, 0)));
    EXPECT_EQ(img.pixelColor(639, kDownRow), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(639, kUpRow), QColor(Qt::black));
    // The frame is untouched by the bar.
    EXPECT_EQ(img.pixelColor(640, kDownRow), QColor(150, 150, 150));
    EXPECT_EQ(img.pixelColor(641, kDownRow), kUntouched);
}

TEST(MainWindowGauges, SunkenFramesAndNothingOutsideThem) {
    MainWindowPainter painter;
    const QImage img = gauges(painter, {0, 0, 0, 0});  // capacities 0 count as 1
    for (const int top : {284, 314}) {
        EXPECT_EQ(img.pixelColor(300, top), QColor(200, 200, 200)) << top;      // top side light
        EXPECT_EQ(img.pixelColor(184, top + 4), QColor(200, 200, 200)) << top;  // left side light
        EXPECT_EQ(img.pixelColor(640, top + 4), QColor(150, 150, 150)) << top;  // right side dark
        EXPECT_EQ(img.pixelColor(300, top + 9), QColor(150, 150, 150)) << top;  // bottom side dark
        EXPECT_EQ(img.pixelColor(300, top - 1), kUntouched) << top;
        EXPECT_EQ(img.pixelColor(300, top + 10), kUntouched) << top;
        EXPECT_EQ(img.pixelColor(183, top + 4), kUntouched) << top;
    }
    // Zero traffic: no bar at all, black from the first column inside the frame.
    EXPECT_EQ(img.pixelColor(185, kDownRow), QColor(Qt::black));
    const QRect area = MainWindowPainter::gaugeArea();
    EXPECT_EQ(area, QRect(184, 284, 457, 40));
}

TEST(MainWindowGauges, UseMsImg32ZeroSwitchesToSolidBarsForTheRestOfTheRun) {
    TempDir dir;
    const std::filesystem::path settings = dir / "QUIBNET.INI";
    MainWindowPainter painter;
    painter.setSettingsFile(settings);  // no file yet: the default 1, gradients on
    EXPECT_TRUE(near(gauges(painter, {kDown / 2, 0, kDown, kUp}).pixelColor(185, kDownRow), Qt::white, 2));
    EXPECT_TRUE(painter.gradients());

    keys::writeNumber(settings, keys::kColorsUseMsImg32, 0);
    QImage img = gauges(painter, {kDown / 2, kUp / 2, kDown, kUp});
    EXPECT_FALSE(painter.gradients());
    for (const int x : {185, 300, 411}) {
        EXPECT_EQ(img.pixelColor(x, kDownRow), QColor(0, 150, 0)) << x;
        EXPECT_EQ(img.pixelColor(x, kUpRow), QColor(255, 0, 0)) << x;
    }
    for (const int x : {412, 500, 639}) {
        EXPECT_EQ(img.pixelColor(x, kDownRow), QColor(Qt::black)) << x;
    }

    keys::writeNumber(settings, keys::kColorsUseMsImg32, 1);  // back on only after a restart
    img = gauges(painter, {kDown / 2, kUp / 2, kDown, kUp});
    EXPECT_EQ(img.pixelColor(185, kDownRow), QColor(0, 150, 0));
}

// The painting of the whole window: ellipse, title, address and link icon.
TEST(MainWindowPainting, TileInsideTheEllipseTextsWithShadowsAndTheIconAfterTheAddress) {
    MainWindowPainter painter;
    const QPixmap tile = Pictures::pixmap(ids::kPictureBackground);
    ASSERT_FALSE(tile.isNull());
    auto render = [&](const QString& address, bool connected) {
        QImage img = blankWindow();
        painter.paint(img, {&tile, QStringLiteral("Quibnet v0.99"), address, connected, {kDown / 2, 0, kDown, kUp}});
        return img;
    };
    const QImage img = render(QStringLiteral("203.0.113.45"), true);
    // Outside the ellipse nothing; its outline black; inside it the tile as it starts at the corner.
    EXPECT_EQ(img.pixelColor(10, 10), kUntouched);
    EXPECT_EQ(img.pixelColor(92, 240), QColor(Qt::black));  // on the 6-pixel outline of the left end
    const QImage tileImage = tile.toImage();
    EXPECT_EQ(img.pixelColor(300, 350), tileImage.pixelColor(300 % tileImage.width(), 350 % tileImage.height()));

    // The title: white letters with black copies 5 pixels down-right somewhere in its box.
    bool whiteWithShadow = false;
    for (int y = 70; y < 106 && !whiteWithShadow; ++y) {
        for (int x = 275; x < 520 && !whiteWithShadow; ++x) {
            whiteWithShadow =
                img.pixelColor(x, y) == QColor(Qt::white) && img.pixelColor(x + 5, y + 5) == QColor(Qt::black);
        }
    }
    EXPECT_TRUE(whiteWithShadow);

    // The icon sits right after the address (at x = 285 without one): only that box changes with
    // the link state.
    const int width = QFontMetrics(painter.titleFont()).horizontalAdvance(QStringLiteral("203.0.113.45"));
    const QRect iconBox(285 + width, 110, 32, 32);
    const QRect noAddressBox(285, 110, 32, 32);
    const QImage down = render(QStringLiteral("203.0.113.45"), false);
    EXPECT_NE(img.copy(iconBox), down.copy(iconBox));
    EXPECT_EQ(img.copy(noAddressBox), down.copy(noAddressBox));  // the address's letters there
    const QImage noneUp = render(QString(), true);
    const QImage noneDown = render(QString(), false);
    EXPECT_NE(noneUp.copy(noAddressBox), noneDown.copy(noAddressBox));
    EXPECT_EQ(noneUp.copy(iconBox), noneDown.copy(iconBox));

    // And the gauges are part of the picture.
    EXPECT_TRUE(near(img.pixelColor(411, kDownRow), QColor(0, 127, 0)));
}

TEST(MainWindowPainting, TitleFontHasA36PixelCell) {
    MainWindowPainter painter;
    EXPECT_EQ(painter.titleFont().family(), QLatin1String("Arial Black"));
    EXPECT_LE(QFontMetrics(painter.titleFont()).height(), layout::kTitleCellHeight);
    EXPECT_GE(QFontMetrics(painter.titleFont()).height(), layout::kTitleCellHeight - 4);
}

QColor middleOf(QWidget& w) {
    const QImage img = w.grab().toImage();
    return img.pixelColor(img.width() - 20, img.height() / 2);
}

TEST(SkinColours, StyleSheetPaintsEachFamilyInItsPair) {
    SkinnedWindow window;
    window.setStyleSheet(skinStyleSheet(geometry::skinColours(-1, -1, -1, -1, -1, -1)));
    QLabel* zone = window.zones.at(ids::kZoneDownload);
    EXPECT_EQ(middleOf(*zone), QColor(33, 57, 82));
    EXPECT_EQ(zone->palette().color(QPalette::WindowText), QColor(255, 255, 0));  // yellow figures
    EXPECT_EQ(window.list->palette().color(QPalette::Text), QColor(Qt::white));

    // A list colour, and back to -1: the empty part of the list follows each time.
    window.setStyleSheet(skinStyleSheet(geometry::skinColours(-1, -1, 0x0000FF00, 0x00000000, 0x00FFFFFF, -1)));
    EXPECT_EQ(middleOf(*window.list), QColor(0, 255, 0));
    EXPECT_EQ(window.list->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(middleOf(*zone), QColor(Qt::white));
    window.setStyleSheet(skinStyleSheet(geometry::skinColours(-1, -1, -1, -1, -1, -1)));
    EXPECT_EQ(middleOf(*window.list), QColor(33, 57, 82));
}

}  // namespace
}  // namespace quibnet
