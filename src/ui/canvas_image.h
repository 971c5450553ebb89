#pragma once
// A picture control with a canvas: a fixed-size image that handlers draw on and that shows it,
// passing its mouse events on with x and y in its own coordinates.

#include <QImage>
#include <QWidget>
#include <functional>

namespace sr::ui {

class CanvasImage final : public QWidget {
public:
    CanvasImage(int width, int height, QWidget* parent);

    // Drawn on by the handlers; shown at the next paint (update) or at once (repaint).
    QImage& canvas() { return canvas_; }
    const QImage& canvas() const { return canvas_; }

    // button: the button that changed (press, release); buttons: those held (move).
    std::function<void(Qt::MouseButton button, int x, int y)> onMouseDown;
    std::function<void(Qt::MouseButtons buttons, int x, int y)> onMouseMove;
    std::function<void(Qt::MouseButton button, int x, int y)> onMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage canvas_;
};

}  // namespace sr::ui
