/*
 * Shows an off-screen image in a fixed-size widget and hands mouse events to whichever callbacks
 * are set.
 */
#include "ui/canvas_image.h"

#include <QMouseEvent>
#include <QPainter>

namespace sr::ui {

CanvasImage::CanvasImage(int width, int height, QWidget* parent)
    : QWidget(parent), canvas_(width, height, QImage::Format_RGB32) {
    // A new QImage has undefined pixels, so it is filled before the first paint.
    canvas_.fill(palette().color(QPalette::Button));
    setFixedSize(width, height);
    // paintEvent covers the whole widget, so Qt need not erase the background first, which avoids
    // flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CanvasImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, canvas_);
}

void CanvasImage::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (onMouseDown) onMouseDown(event->button(), at.x(), at.y());
}

void CanvasImage::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (onMouseMove) onMouseMove(event->buttons(), at.x(), at.y());
}

void CanvasImage::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (onMouseUp) onMouseUp(event->button(), at.x(), at.y());
}

}  // namespace sr::ui
