#pragma once
// The control window (TControlForm): a small tool window on top of the others with the toolbar
// (restart, pause, stop, fast play, the playback menu, the sections menu, the positioning panel's
// toggle), the key-frame bar, the frame and time label, and the fold-out positioning panel with
// the positioning bar, previous / next frame and go-to-frame.
//
// It holds no playback state: its handlers run the playback object's commands, and the playback
// window passes on the parts of the engine's state shown here (button states, label, bars,
// sections) as they change.
// The controls keep the names they were designed with and are public, as the handlers and the
// tests reach them.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/view.h"
#include "ui/key_frame_bar.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace sr::engine {
class PlaybackSession;
}

namespace sr::ui {

class CanvasImage;

// TControlForm: the control window.
class TControlForm final : public QWidget {
public:
    // Client area as designed, and with the positioning panel folded out or in again.
    static constexpr int kClientWidth = 282;
    static constexpr int kClientHeight = 75;
    static constexpr int kFoldedOutHeight = 146;
    static constexpr int kFoldedInHeight = 76;

    // playbackMenu: the playback window's menu, which "菜单" opens; view: where messages go.
    TControlForm(engine::PlaybackSession& playback, QMenu& playbackMenu, engine::MessageBoxes& view);
    ~TControlForm() override;

    // --- what the playback window passes on from the engine ---
    void setToolButton(engine::ToolButton button, bool down, bool enabled);
    void setFrameLabel(const std::string& text);
    // The speed beside the frame label when it is not 1x (hundredths).
    void showSpeed(std::int32_t speed);
    // refreshdingwei: refresh the positioning panel (frame number in Edit1, the bar's thumb), while
    // it is folded out.
    void refreshdingwei(std::int32_t number);
    void drawKeyFrameBar(std::int32_t markCount, std::int32_t current);
    void setSectionsButton(bool enabled, const std::string& caption);
    // Appends one item per section to the sections menu; returns them (their hints are set).
    std::vector<QAction*> addSectionItems(const std::vector<std::string>& captions);
    void drawCatchUpProgress(std::int32_t g);
    void setMenuAllowed(bool allowed);

    // --- handlers ---
    void ToolButton1Click();   // restart (N4Click)
    void ToolButton2Click();   // pause / resume (N6Click)
    void ToolButton3Click();   // stop: end the program (N8Click)
    void ToolButton7Click();   // fast play (N12Click)
    void SpeedButton1Click();  // "菜单": open the playback menu
    void SpeedButton2Click();  // "多节": open the sections menu
    void SpeedButton4Click();  // "定位": fold the positioning panel out or in
    void SpeedButton5Click();  // "前一帧": pause, show the previous frame
    void SpeedButton6Click();  // "后一帧": pause, show the next frame
    void Button10Click();      // "定位": pause, go to the frame number in Edit1
    void Edit1Click();         // a click in the frame-number field pauses
    // The positioning bar (Image1): pause on press, follow the drag, go to the frame on release.
    void Image1MouseDown(Qt::MouseButton button, int x, int y);
    void Image1MouseMove(Qt::MouseButtons buttons, int x, int y);
    void Image1MouseUp(Qt::MouseButton button, int x, int y);
    // The key-frame bar (Image2): drag to a key frame and play on from it.
    void Image2MouseDown(Qt::MouseButton button, int x, int y);
    void Image2MouseMove(Qt::MouseButtons buttons, int x, int y);
    void Image2MouseUp(Qt::MouseButton button, int x, int y);
    // The sections menu's handler (not the playback menu's N1Click, which is full screen): starts
    // the section the item names; the item's hint is its 1-based section number.
    void N1Click(QAction* item);

    // drawpositionbar: paints the positioning bar: the track, the thumb at position p of 0 .. last, and a blue
    // thumb at t when t differs from p.
    void drawpositionbar(QImage& canvas, int width, int height, std::int32_t last, std::int32_t p, std::int32_t t);
    // The frame index under x on a positioning bar `width` pixels wide, 0 .. frameCount - 1.
    static std::int32_t positionBarFrame(std::int32_t frameCount, int x, int width);

    QFrame* Panel1 = nullptr;    // the upper part: toolbar, key-frame bar, label
    QWidget* ToolBar1 = nullptr;  // the row of buttons
    QToolButton* ToolButton1 = nullptr;  // restart
    QToolButton* ToolButton2 = nullptr;  // pause
    QToolButton* ToolButton3 = nullptr;  // stop
    QToolButton* ToolButton7 = nullptr;  // fast play
    QToolButton* SpeedButton1 = nullptr;  // "菜单"
    QToolButton* SpeedButton2 = nullptr;  // "多节"
    QToolButton* SpeedButton4 = nullptr;  // "定位" (toggle)
    CanvasImage* Image2 = nullptr;        // the key-frame bar
    QLabel* Label1 = nullptr;  // the frame and time label
    QLabel* SpeedLabel = nullptr;  // "1.5x" right of Label1; hidden at 1x
    QFrame* Panel2 = nullptr;  // the positioning panel, folded out by SpeedButton4
    CanvasImage* Image1 = nullptr;  // the positioning bar
    QToolButton* SpeedButton5 = nullptr;  // "前一帧"
    QToolButton* SpeedButton6 = nullptr;  // "后一帧"
    QLabel* Label2 = nullptr;     // "当前帧:"
    QLineEdit* Edit1 = nullptr;   // the frame-number field
    QPushButton* Button10 = nullptr;  // "定位"
    QLineEdit* Edit2 = nullptr;       // the hidden focus field
    QMenu* PopupMenu1 = nullptr;      // the sections menu (the playback menu is TPlayForm's PopupMenu1)
    QAction* N1 = nullptr;            // the sections menu's "缺省" item, hidden

    KeyFrameBar& keyFrameBar() { return *keyFrameBar_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void buildPositioningPanel();
    void setClientHeight(int height);
    // The playback window is gone (its teardown has begun): the handlers do nothing.
    bool gone() const;
    // The positioning commands pause first (which fast play does not allow).
    void pause();
    void drawPositionBarAt(std::int32_t p, std::int32_t t);

    engine::PlaybackSession& playback_;
    QMenu& playbackMenu_;
    engine::MessageBoxes& view_;
    std::unique_ptr<KeyFrameBar> keyFrameBar_;
};

}  // namespace sr::ui
