/*
 * Paints both kinds of icon with QPainter onto transparent pixmaps. toolIcon() draws one picture
 * in fixed 16-pixel coordinates, while applicationIcon() repeats a single 64-unit drawing at five
 * sizes; triangle() supplies the arrow shapes of both. QPixmap needs a QGuiApplication, so neither
 * may be called before that exists.
 */
#include "ui/tool_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace sr::ui {

namespace {

constexpr int kToolPictureSize = 16;

QPainterPath triangle(QPointF a, QPointF b, QPointF c) {
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    return path;
}

}  // namespace

QIcon toolIcon(ToolPicture picture) {
    QPixmap pixmap(kToolPictureSize, kToolPictureSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor ink(24, 48, 120);
    switch (picture) {
        case ToolPicture::Restart:  // |<
            p.fillRect(QRectF(3, 3, 2, 10), ink);
            // The tip stops at 5.5, half a pixel right of the bar's edge at 3 + 2 = 5, so the two
            // shapes stay apart.
            p.fillPath(triangle({13, 3}, {13, 13}, {5.5, 8}), ink);
            break;
        case ToolPicture::Pause:  // ||
            p.fillRect(QRectF(4, 3, 3, 10), ink);
            p.fillRect(QRectF(9, 3, 3, 10), ink);
            break;
        case ToolPicture::Stop:  // a square
            p.fillRect(QRectF(4, 4, 8, 8), QColor(176, 32, 32));
            break;
        case ToolPicture::FastPlay:  // >>
            p.fillPath(triangle({1.5, 3}, {8, 8}, {1.5, 13}), ink);
            p.fillPath(triangle({8, 3}, {14.5, 8}, {8, 13}), ink);
            break;
    }
    return QIcon(pixmap);
}

QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // From here on coordinates are drawing units: at size 16 the factor is 0.25, so the
        // 56-unit screen comes out 14 pixels wide.
        p.scale(size / 64.0, size / 64.0);
        // The same shapes as screenreel.svg (a 64 x 64 drawing).
        p.setPen(QPen(QColor(0x1d, 0x35, 0x57), 3));
        p.setBrush(QColor(0x2f, 0x6f, 0xb3));
        p.drawRoundedRect(QRectF(4, 8, 56, 40), 5, 5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1d, 0x35, 0x57));
        // The foot starts on the screen's lower edge, 8 + 40 = 48, and runs to 54, one unit into
        // the base that starts at 53, so no gap shows between them.
        p.drawRect(QRectF(26, 48, 12, 6));
        p.drawRoundedRect(QRectF(16, 53, 32, 5), 2, 2);
        p.setBrush(Qt::white);
        p.drawPath(triangle({25, 17}, {44, 28}, {25, 39}));
        p.setBrush(QColor(0xe0, 0x3c, 0x31));
        p.drawEllipse(QPointF(50, 16), 6, 6);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace sr::ui
