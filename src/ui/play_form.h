#pragma once
// The playback window (TPlayForm): shows the display image (Image1) at the display area's place on
// the window colour, turns keys, clicks, resizes and the close box into the playback object's
// operations, and is the engine's view. It owns the playback object.
//
// Not here yet: the popup menu, the control window with its key-frame bar and positioning panel,
// and the password dialog. The view operations for them keep their state only (check marks,
// enabled states) or do nothing, as noted at each.

#include <QWidget>
#include <memory>

#include "engine/playback.h"
#include "engine/qt_messages.h"
#include "engine/view.h"

class QLabel;
class QProgressBar;

namespace sr::ui {

struct PlayFormServices {
    platform::TimerService& timers;
    platform::WaveAudioDevice& sound;
    platform::StartEvent& startEvent;
    platform::TempFileStore& tempFiles;
};

class TPlayForm final : public QWidget, public engine::PlaybackView {
public:
    explicit TPlayForm(PlayFormServices services, QWidget* parent = nullptr);
    ~TPlayForm() override;

    engine::Playback& playback() { return playback_; }

    // --- engine::PlaybackView ---
    void applyWindowSettings(const engine::WindowSettings& settings) override;
    void setCaption(const std::string& caption) override;
    void setBordered(bool bordered) override;
    void setMaximized(bool maximized) override;
    void setClientSize(std::int32_t width, std::int32_t height) override;
    void moveWindow(std::int32_t left, std::int32_t top) override;
    void centreWindow() override;
    engine::Size clientSize() const override;
    engine::Size outerSize() const override;
    engine::Size screenSize() const override;
    void displayAreaChanged(const engine::DisplayArea& area) override;
    void repaintDisplay() override;
    void setMenuAllowed(bool allowed) override { menuAllowed_ = allowed; }  // the menu comes later

    // Kept for the popup menu that comes later.
    void setMenuChecked(engine::MenuItem, bool) override {}
    void setMenuEnabled(engine::MenuItem, bool) override {}
    // The control window comes later: its outputs go nowhere yet and it is never visible.
    void setToolButton(engine::ToolButton, bool, bool) override {}
    void setFrameLabel(const std::string&) override {}
    void refreshdingwei(std::int32_t) override {}
    void drawKeyFrameBar(std::int32_t, std::int32_t) override {}
    void setSectionsButton(bool, const std::string&) override {}
    void addSectionItems(const std::vector<std::string>&) override {}
    void drawCatchUpProgress(std::int32_t) override {}
    bool controlWindowVisible() const override { return false; }
    void showControlWindow() override {}
    void closeControlWindow() override {}
    engine::Size controlWindowSize() const override;
    void moveControlWindow(std::int32_t, std::int32_t) override {}

    void showMessage(const std::string& text) override;
    void beginProgress(std::int32_t maximum, const std::string& label) override;
    void stepProgress(std::int32_t position) override;
    void endProgress() override;
    void exitProgram() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applyWindowMode();
    QRect image1() const;

    engine::QtMessageDelivery messages_;
    engine::Playback playback_;
    engine::DisplayArea area_;
    bool bordered_ = false;
    bool maximized_ = true;
    bool menuAllowed_ = true;
    bool shown_ = false;
    std::unique_ptr<QWidget> progress_;  // TJdForm while a sound is extracted
    QLabel* progressLabel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
};

}  // namespace sr::ui
