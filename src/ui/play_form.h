#pragma once
// The playback window (TPlayForm): shows the display image (Image1) at the display area's place on
// the window colour, carries the playback menu (PopupMenu1, opened by the right mouse button), owns
// the control window and the progress window, turns keys, clicks, resizes and the close box into
// the playback object's commands, and gives the engine every port of view.h: the drawing surface,
// the message boxes, the progress window, the windows' placement, and the widgets that show the
// engine's state. It owns the playback object.

#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/playback_contract.h"
#include "engine/resume_positions.h"
#include "engine/view.h"
#include "qt/qt_messages.h"
#include "qt/qt_painter.h"

class QAction;
class QMenu;
class QSettings;

namespace sr::ui {

class TControlForm;
class TJdForm;
class ResumeOffer;

struct PlayFormServices {
    platform::TimerService& timers;
    platform::WaveAudioDevice& sound;
    platform::StartEvent& startEvent;
    platform::TempFileStore& tempFiles;
};

// TPlayForm: the playback window.
class TPlayForm final : public QWidget,
                        public engine::DrawingSurface,
                        public engine::MessageBoxes,
                        public engine::ProgressDisplay,
                        public engine::PlaybackWindow,
                        public engine::ControlWindow,
                        public engine::StateObserver {
public:
    explicit TPlayForm(PlayFormServices services, QWidget* parent = nullptr);
    ~TPlayForm() override;

    engine::PlaybackSession& playback() { return playback_; }
    TControlForm& controlForm() { return *controlForm_; }
    // The item of the playback menu that carries the engine's mark.
    QAction* menuItem(engine::MenuItem item) const;
    // False once the settings have taken the menu away: right clicks open nothing.
    bool menuAllowed() const { return menuAllowed_; }
    // The progress window while a sound is extracted, else null.
    TJdForm* progressWindow() const { return progress_.get(); }
    // Unattended (a platform that shows nothing): messages go to stderr only and playback goes on
    // as if each had been confirmed, instead of waiting on a box nobody can see.
    void setUnattended(bool unattended) { unattended_ = unattended; }

    // The playback menu, top to bottom; the section items follow N13.
    QMenu* PopupMenu1 = nullptr;  // the playback menu (right mouse button)
    QAction* N1 = nullptr;   // "全屏幕": full screen or window
    QAction* N10 = nullptr;  // "显示时间": the time display on the picture
    QAction* N2 = nullptr;   // "自动缩放": scale the picture to fit a smaller window
    QAction* N3 = nullptr;   // "循环播放": loop the section
    QAction* N9 = nullptr;   // separator
    QAction* N4 = nullptr;   // "重新开始": restart the section
    QAction* N6 = nullptr;   // "暂停": pause / resume
    QAction* N12 = nullptr;  // "快速播放": fast play
    QMenu* SpeedMenu = nullptr;  // "播放速度": the speeds (0.5x ... 3x), the one playing checked
    QMenu* VolumeMenu = nullptr;  // "音量": "静音" (mute), then the volumes (100% ... 25%), the one set checked
    QAction* N5 = nullptr;   // separator
    QAction* N11 = nullptr;  // "控制窗体": show / close the control window
    QAction* remember = nullptr;  // "记住播放位置": offer to continue where a recording was left
    QAction* N14 = nullptr;  // separator
    QAction* N7 = nullptr;   // "结束自动退出": end the program when the recording ends
    QAction* N8 = nullptr;   // "退出": end the program
    QAction* N13 = nullptr;  // separator; the section items follow it

    // --- engine::DrawingSurface ---
    engine::Size clientSize() const override;
    void displayAreaChanged(const engine::DisplayArea& area) override;
    void repaintDisplay() override;

    // --- engine::PlaybackWindow ---
    void applyWindowSettings(const engine::WindowSettings& settings) override;
    void setBordered(bool bordered) override;
    void setMaximized(bool maximized) override;
    void setClientSize(std::int32_t width, std::int32_t height) override;
    void moveWindow(std::int32_t left, std::int32_t top) override;
    void centreWindow() override;
    engine::Size outerSize() const override;
    engine::Size screenSize() const override;
    void exitProgram() override;

    // --- engine::ControlWindow ---
    bool controlWindowVisible() const override;
    void showControlWindow() override;
    void closeControlWindow() override;
    engine::Size controlWindowSize() const override;
    void moveControlWindow(std::int32_t left, std::int32_t top) override;

    // --- engine::StateObserver: the menu's marks, the caption and the control window's widgets ---
    void stateChanged(const engine::PlaybackState& state, engine::StateChange change) override;

    // --- engine::MessageBoxes and engine::ProgressDisplay ---
    void showMessage(const std::string& text) override;
    std::string translate(const char* source) const override;
    void beginProgress(std::int32_t maximum, const std::string& label) override;
    void stepProgress(std::int32_t position) override;
    void endProgress() override;

    // Offers to continue where this recording (`identity`, see platform/recording_identity.h) was
    // left, when `offer` (nothing on the command line chose where to start), and keeps where it is
    // left when the window closes; `settings` outlives the window.
    void rememberPositions(QSettings* settings, std::string identity, bool offer);
    ResumeOffer* resumeOffer() const { return resumeOffer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenu();
    // A menu item that runs `command` when chosen: the N-click handler of that item.
    QAction* addItem(const char* caption, bool checkable, engine::PlaybackCommand command);
    void buildSpeedMenu();
    void buildVolumeMenu();
    // Volume (percent) and mute as the menu and the keys set them: what the playback takes is kept
    // for the next recording.
    void chooseVolume(std::int32_t percent);
    void chooseMuted(bool muted);
    // The section items, appended to the control window's sections menu and after N13.
    void addSectionItems(const std::vector<std::string>& captions);
    // Every item's check mark and enabled state as the engine has them (a checkable item toggles
    // itself when chosen, whatever its handler then decides).
    void syncMenu();
    void applyWindowMode();
    QRect image1() const;  // Image1: the picture area, where the frame is drawn

    qt::QtMessageDelivery messages_;
    std::unique_ptr<engine::OverlayPainter> painter_;
    engine::PlaybackSession playback_;
    engine::DisplayArea area_;
    bool bordered_ = false;
    bool maximized_ = true;
    bool menuAllowed_ = true;
    bool shown_ = false;
    // The title the recording gives the application (the first section's): message boxes carry
    // it, not the window's caption, which changes with every frame.
    QString applicationTitle_;
    // The release that ends a double click: the click it completes was counted at its first release.
    bool doubleClickRelease_ = false;
    void offerToContinue();
    void keepPosition();
    QSettings* settings_ = nullptr;
    std::string identity_;
    bool offerResume_ = false;
    ResumeOffer* resumeOffer_ = nullptr;
    std::optional<std::pair<std::int32_t, std::int32_t>> sectionPeriod_;  // section, frame period (ms)
    bool unattended_ = false;
    std::array<QAction*, engine::kMenuItemCount> items_{};
    std::vector<QAction*> speedItems_;  // in playSpeeds()' order
    QAction* muteItem_ = nullptr;
    std::vector<std::pair<QAction*, std::int32_t>> volumeItems_;  // each with its percent
    std::unique_ptr<TControlForm> controlForm_;
    std::unique_ptr<TJdForm> progress_;  // while a sound is extracted
};

}  // namespace sr::ui
