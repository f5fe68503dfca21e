/*
 * Builds a fixed-size, frameless, elliptical window from the layout table and lets the painter
 * draw underneath its child controls. The constructor makes one widget per table entry and keeps
 * the list and the zone labels reachable through public members. The other public fields are read
 * anew at each paint, so a changed value shows at the next repaint.
 */
#pragma once

#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <map>

#include "app/Controls.h"
#include "app/ui/MainWindowLayout.h"
#include "app/ui/MainWindowPainter.h"
#include "app/ui/Pictures.h"

namespace quibnet::test {

// A stand-in for the main window: the painter under the same controls, in the skin's colours.
// paintEvent holds the one line the main window's own paintEvent needs.
class SkinnedWindow final : public QWidget {
public:
    SkinnedWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setFixedSize(layout::kWindowWidth, layout::kWindowHeight);
        // A QRect made from two points includes both of them, so the mask is right - left + 1
        // pixels wide.
        setMask(QRegion(QRect(QPoint(layout::kEllipseLeft, layout::kEllipseTop),
                              QPoint(layout::kEllipseRight, layout::kEllipseBottom)),
                        QRegion::Ellipse));
        QFont controls(QStringLiteral("Tahoma"));
        controls.setPixelSize(9);
        setFont(controls);
        for (const layout::ControlPlace& place : layout::kControls) {
            const layout::PixelRect r = layout::placeOf(place.x, place.y, place.width, place.height);
            // Each kind must set w, because setGeometry below uses it without a check.
            QWidget* w = nullptr;
            switch (place.kind) {
                case layout::ControlKind::Button:
                    w = new QPushButton(QString::fromUtf8(place.resourceText), this);
                    break;
                case layout::ControlKind::List:
                    list = new QListWidget(this);
                    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                    w = list;
                    break;
                case layout::ControlKind::Zone:
                    w = new QLabel(this);
                    static_cast<QLabel*>(w)->setAlignment(Qt::AlignCenter);
                    // The label fills its own background, so the painted picture does not show
                    // through the zone.
                    static_cast<QLabel*>(w)->setAutoFillBackground(true);
                    zones[place.id] = static_cast<QLabel*>(w);
                    break;
            }
            w->setGeometry(r.x, r.y, r.width, r.height);
        }
    }

    void paintEvent(QPaintEvent*) override {
        painter.paint(*this, {&tile, QStringLiteral("Quibnet v0.99"), address, connected, reading});
    }

    MainWindowPainter painter;
    QPixmap tile = Pictures::pixmap(ids::kPictureBackground);
    QString address;
    bool connected = false;
    GaugeReading reading;
    QListWidget* list = nullptr;
    // Keyed by control id; the window owns the labels as their parent, the map only points at
    // them.
    std::map<int, QLabel*> zones;
};

}  // namespace quibnet::test
