#pragma once
// The progress window (TJdForm): borderless, on top of the others, centred on the desktop, shown
// while a section's sound is extracted. The extraction runs on the UI thread without returning to
// the event loop, so every change is painted at once.

#include <QWidget>
#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;

namespace sr::ui {

// TJdForm: the progress window.
class TJdForm final : public QWidget {
public:
    static constexpr int kClientWidth = 386;
    static constexpr int kClientHeight = 64;

    explicit TJdForm(QWidget* parent = nullptr);

    // Shows the window with the bar at 0 of 0 .. maximum and the label's text ("正在打开", ...).
    void begin(std::int32_t maximum, const std::string& label);
    void step(std::int32_t position);

    QLabel* Label1 = nullptr;              // the text over the bar
    QProgressBar* ProgressBar1 = nullptr;  // the bar
};

}  // namespace sr::ui
