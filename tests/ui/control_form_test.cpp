// The control window: its frame and fold-out panel, the key-frame bar, the positioning bar,
// previous / next frame, go-to-frame and the frame label.

#include "ui/control_form.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include "ui/canvas_image.h"
#include "windows_fixture.h"

namespace sr::ui::test {
namespace {

using engine::MenuItem;

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kBlack = qRgb(0, 0, 0);

// Forces the alpha byte to 255 so that only red, green and blue count in a comparison, whatever
// format the canvas has.
QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

// Delivers one mouse event at row 12 of the target, synchronously, so a test can check the result
// on the next line. As in Qt, held is the state after the event: a press includes its own button,
// a release no longer does.
void mouse(QWidget* target, QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held) {
    const QPoint p(x, 12);
    QMouseEvent event(type, p, target->mapToGlobal(p), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

TEST(ControlFormTest, IsAToolWindowOnTopThatFoldsItsPanelOutAndIn) {
    UiHarness h;
    h.start();
    TControlForm& c = h.control();
    EXPECT_EQ(c.windowTitle(), "控制");
    EXPECT_EQ(c.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(c.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(c.size(), QSize(282, 75));
    EXPECT_FALSE(c.Panel2->isVisible());

    c.SpeedButton4->click();
    EXPECT_EQ(c.size(), QSize(282, 146));
    EXPECT_TRUE(c.Panel2->isVisible());
    // Folded out, the panel shows the frame on the screen at once.
    EXPECT_EQ(c.Edit1->text().toInt(), h.pb().state().nextFrame);
    c.SpeedButton4->click();
    EXPECT_EQ(c.size(), QSize(282, 76));
    EXPECT_FALSE(c.Panel2->isVisible());
}

TEST(ControlFormTest, TheFrameStepWritesTheLabelAndTheFoldedOutPanel) {
    UiHarness h;
    h.start();
    TControlForm& c = h.control();
    c.SpeedButton4->click();
    // Focus is put in the visible field first; otherwise the check on Edit2 below could pass
    // without the frame step moving it.
    c.Edit1->setFocus();
    // Frame 0 is on the screen after the start, so three steps bring index 3, which the label and
    // the field count from one as 4. Thirty frames at 100 ms make the 0:3 total.
    h.runFrames(3);
    EXPECT_EQ(c.Label1->text(), "帧: 4/30 时间: 0:0/0:3");
    EXPECT_EQ(c.Edit1->text(), "4");
    // The focus goes to the hidden field at every frame.
    EXPECT_EQ(c.focusWidget(), c.Edit2);
    // The thumb stands at the frame shown (index 3) of the last index, 29.
    const int x = static_cast<int>(276.0f * (3.0f / 29.0f));
    EXPECT_EQ(at(c.Image1->canvas(), x, 11), kBlack);
}

TEST(ControlFormTest, TheKeyFrameBarDrawsItsTicksAndCurrentMark) {
    UiHarness h;
    h.start();  // 30 frames, key frames 0, 10, 20
    KeyFrameBar& bar = h.control().keyFrameBar();
    ASSERT_EQ(bar.markCount, 3);
    EXPECT_EQ(bar.span, 274);
    const QImage& image = h.control().Image2->canvas();
    // The first tick is at 1 and the last at span + 1, with the rest spread evenly between: for
    // three marks, 1 + 274 / 2 = 138 and 1 + 274 = 275.
    for (auto [i, x] : {std::pair{0, 1}, {1, 138}, {2, 275}}) {
        EXPECT_EQ(bar.tickX(i), x);
        EXPECT_EQ(at(image, x, 12), kRed) << x;
    }
    // Two rows of one column are compared, so no background colour is assumed; x = 70 is about
    // midway between the ticks at 1 and 138.
    EXPECT_EQ(at(image, 70, 12), at(image, 70, 20));  // no tick between key frames
    EXPECT_EQ(at(image, 70, 7), kBlue);               // the scale
    EXPECT_EQ(at(image, 1, 2), kRed);                 // the current mark, above the scale
    EXPECT_NE(at(image, 138, 2), kRed);
}

TEST(ControlFormTest, ReleasingTheKeyFrameBarOnAnotherKeyFrameRestartsThere) {
    UiHarness h;
    RecordingOptions options;
    options.soundMs = 5000;
    h.start(options);
    TControlForm& c = h.control();
    KeyFrameBar& bar = c.keyFrameBar();

    mouse(c.Image2, QEvent::MouseButtonPress, 200, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(bar.dragging);
    // The target is the nearest key frame, not the one before the pointer: 200 is 62 from the tick
    // at 138 and 75 from the one at 275, while 260 is nearer to 275.
    EXPECT_EQ(bar.target, 1);
    EXPECT_EQ(at(c.Image2->canvas(), 138, 2), kBlue);
    EXPECT_TRUE((h.pb().clock().playing.load() != 0));  // dragging does not pause
    mouse(c.Image2, QEvent::MouseMove, 260, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(bar.target, 2);
    mouse(c.Image2, QEvent::MouseMove, 280, Qt::NoButton, Qt::LeftButton);  // beyond span + 1
    EXPECT_EQ(bar.target, 2);
    mouse(c.Image2, QEvent::MouseMove, 150, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(bar.target, 1);

    h.sound.commands.clear();
    mouse(c.Image2, QEvent::MouseButtonRelease, 150, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(bar.dragging);
    EXPECT_EQ(bar.target, -1);
    EXPECT_EQ(bar.current, 1);
    EXPECT_EQ(h.pb().state().keyFrameBar.current, 1);
    EXPECT_EQ(h.pb().state().nextFrame, 11);  // key frame 10 is on the screen
    // Playing: the sound follows, from key frame 10's time.
    ASSERT_FALSE(h.sound.commands.empty());
    EXPECT_EQ(h.sound.commands.back(), platform::WaveAudioCommand::playFrom(1000));

    // A release on the key frame that is current only redraws.
    mouse(c.Image2, QEvent::MouseButtonPress, 140, Qt::LeftButton, Qt::LeftButton);
    mouse(c.Image2, QEvent::MouseButtonRelease, 140, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(h.pb().state().nextFrame, 11);
    EXPECT_NE(at(c.Image2->canvas(), 138, 2), kBlue);
}

TEST(ControlFormTest, ABarWithOneKeyFrameNeverSeeks) {
    UiHarness h;
    RecordingOptions options;
    // An interval of 0 leaves frame 0 as the only key frame, so there is no gap between marks to
    // divide the span by.
    options.keyFrameInterval = 0;
    h.start(options);
    // Moves playback away from frame 0, so that a seek to the only key frame would show as a
    // changed nextFrame.
    h.runFrames(4);
    TControlForm& c = h.control();
    KeyFrameBar& bar = c.keyFrameBar();
    ASSERT_EQ(bar.markCount, 1);
    EXPECT_EQ(at(c.Image2->canvas(), 1, 12), kRed);
    const std::int32_t before = h.pb().state().nextFrame;
    for (int x : {0, 137, 275}) {
        mouse(c.Image2, QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton);
        EXPECT_EQ(bar.target, 0);
        mouse(c.Image2, QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(bar.current, 0);
    }
    EXPECT_EQ(h.pb().state().nextFrame, before);
}

TEST(ControlFormTest, ThePositioningBarMapsPointerPlacesToFrames) {
    struct Case {
        std::int32_t frameCount;
        int x;
        std::int32_t frame;
    };
    // The cases fit a straight line from x = 2 to 274 onto index 0 to frameCount - 1, rounded:
    // (140 - 2) * 630 / 272 = 319.6 gives 320, and 138 * 29 / 272 = 14.7 gives 15. Places beyond
    // either end are held at the first or last frame.
    for (const Case& c : std::initializer_list<Case>{
             {631, 140, 320}, {631, 2, 0}, {631, 0, 0}, {631, 274, 630}, {631, 300, 630}, {30, 140, 15}, {1, 200, 0}}) {
        EXPECT_EQ(TControlForm::positionBarFrame(c.frameCount, c.x, 276), c.frame) << c.frameCount << " at " << c.x;
    }
}

TEST(ControlFormTest, DrawpositionbarDrawsTrackThumbAndTarget) {
    UiHarness h;
    h.start();
    TControlForm& c = h.control();
    // A QImage made this way has uninitialized pixels, so the checks for "not black" also rely on
    // the call painting the background itself.
    QImage image(276, 25, QImage::Format_RGB32);
    // The last three numbers are the last index, the frame shown and the target. 276 * 50 / 100
    // puts the thumb at 138, and a target equal to the frame shown leaves its tip black.
    c.drawpositionbar(image, 276, 25, 100, 50, 50);
    EXPECT_EQ(at(image, 138, 11), kBlack);  // the thumb's tip
    EXPECT_EQ(at(image, 138, 1), kBlack);   // its top edge
    EXPECT_EQ(at(image, 140, 4), kBlack);   // its right side
    EXPECT_NE(at(image, 138, 5), kBlack);   // hollow
    EXPECT_EQ(at(image, 10, 13), kBlack);   // the track
    EXPECT_NE(at(image, 1, 13), kBlack);
    EXPECT_NE(at(image, 10, 16), kBlack);

    c.drawpositionbar(image, 276, 25, 100, 50, 75);
    EXPECT_EQ(at(image, 207, 11), kBlue);
    EXPECT_EQ(at(image, 138, 11), kBlack);
    // A last index of 0 would make the thumb's place 0 / 0, so this case has to be handled apart.
    c.drawpositionbar(image, 276, 25, 0, 0, 0);  // one frame: the thumb at the left
    EXPECT_EQ(at(image, 0, 11), kBlack);
}

TEST(ControlFormTest, ReleasingThePositioningBarShowsTheFrameUnderThePointer) {
    UiHarness h;
    RecordingOptions options;
    options.frameCount = 631;
    options.keyFrameInterval = 100;
    h.start(options);
    TControlForm& c = h.control();
    c.SpeedButton4->click();

    mouse(c.Image1, QEvent::MouseButtonPress, 100, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(h.form->N6->isChecked());  // pressed: paused
    mouse(c.Image1, QEvent::MouseMove, 140, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(c.Edit1->text(), "321");
    EXPECT_EQ(h.pb().state().nextFrame, 1);  // nothing sought while dragging
    const int targetX = static_cast<int>(276.0 * 320 / 630);
    EXPECT_EQ(at(c.Image1->canvas(), targetX, 11), kBlue);
    mouse(c.Image1, QEvent::MouseMove, 200, Qt::NoButton, Qt::NoButton);  // no button held: ignored
    EXPECT_EQ(c.Edit1->text(), "321");

    mouse(c.Image1, QEvent::MouseButtonRelease, 140, Qt::LeftButton, Qt::NoButton);
    // Index 320 is on the screen, so nextFrame is 321. Key frames stand at 0, 100, 200 and 300 up
    // to here, so the last one reached has index 3 in the bar.
    EXPECT_EQ(h.pb().state().nextFrame, 321);
    EXPECT_TRUE(c.Label1->text().startsWith("帧: 321/631 ")) << c.Label1->text().toStdString();
    EXPECT_EQ(c.Edit1->text(), "321");
    EXPECT_EQ(h.pb().state().keyFrameBar.current, 3);

    // Back one frame: frame 319 on the screen, nextFrame 320, which is what x = 140 maps to. A
    // release there changes nothing but the drawing.
    c.SpeedButton5->click();
    ASSERT_EQ(h.pb().state().nextFrame, 320);
    const QString label = c.Label1->text();
    mouse(c.Image1, QEvent::MouseButtonPress, 140, Qt::LeftButton, Qt::LeftButton);
    mouse(c.Image1, QEvent::MouseButtonRelease, 140, Qt::LeftButton, Qt::NoButton);
    // Had the release sought index 320, nextFrame would be 321 and the label would read
    // differently.
    EXPECT_EQ(h.pb().state().nextFrame, 320);
    EXPECT_EQ(c.Label1->text(), label);
}

TEST(ControlFormTest, PreviousAndNextFrameStopAtTheEnds) {
    UiHarness h;
    RecordingOptions options;
    options.frameCount = 12;
    h.start(options);
    TControlForm& c = h.control();

    c.SpeedButton5->click();  // frame 0 on the screen: nothing before it
    // The button pauses even where there is no earlier frame to show.
    EXPECT_TRUE(h.form->N6->isChecked());
    EXPECT_EQ(h.pb().state().nextFrame, 1);

    c.SpeedButton6->click();
    c.SpeedButton6->click();
    EXPECT_EQ(h.pb().state().nextFrame, 3);
    EXPECT_TRUE(h.form->N6->isChecked());
    c.SpeedButton5->click();
    EXPECT_EQ(h.pb().state().nextFrame, 2);  // frame 1 shown
    c.SpeedButton5->click();
    EXPECT_EQ(h.pb().state().nextFrame, 1);  // frame 0 shown
    c.SpeedButton5->click();
    EXPECT_EQ(h.pb().state().nextFrame, 1);

    // From nextFrame 1, eleven clicks reach 12 and the other four must change nothing.
    for (int i = 0; i < 15; ++i) c.SpeedButton6->click();
    EXPECT_EQ(h.pb().state().nextFrame, 12);  // the last frame is on the screen and stays
    // Stepping at the last frame must not begin closing the playback.
    EXPECT_FALSE(h.pb().state().closing());
}

TEST(ControlFormTest, GoToFrameRefusesWhatIsNoFrameNumber) {
    UiHarness h;
    RecordingOptions options;
    options.frameCount = 30;
    h.start(options);
    TControlForm& c = h.control();
    c.SpeedButton4->click();

    // Accepted numbers run from 1 to the frame count, so 0 and 31 lie just outside; a fraction is
    // refused rather than cut to 1.
    for (const char* text : {"abc", "", "0", "31", "-2", "1.5"}) {
        SCOPED_TRACE(text);
        h.messages.texts.clear();
        c.Edit1->setText(QString::fromUtf8(text));
        c.Button10->click();
        ASSERT_EQ(h.messages.texts.size(), 1u);
        EXPECT_EQ(h.messages.texts[0], "输入的数据有误");
        EXPECT_EQ(h.pb().state().nextFrame, 1);
    }
    EXPECT_TRUE(h.form->N6->isChecked());

    h.messages.texts.clear();
    c.Edit1->setText("2");  // nextFrame + 1: already the next frame
    c.Button10->click();
    EXPECT_EQ(h.pb().state().nextFrame, 1);
    // Spaces around the number are accepted, and the last frame can be reached.
    c.Edit1->setText(" 30 ");
    c.Button10->click();
    EXPECT_EQ(h.pb().state().nextFrame, 30);
    EXPECT_TRUE(c.Label1->text().startsWith("帧: 30/30 ")) << c.Label1->text().toStdString();
    c.Edit1->setText("5");
    c.Button10->click();
    EXPECT_EQ(h.pb().state().nextFrame, 5);
    EXPECT_TRUE(h.messages.texts.empty());
}

TEST(ControlFormTest, ClickingTheFrameFieldPausesAndSelectsIt) {
    UiHarness h;
    h.start();
    TControlForm& c = h.control();
    c.SpeedButton4->click();
    h.runFrames(2);
    const QPoint p(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, p, c.Edit1->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(c.Edit1, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, c.Edit1->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // The selection is checked after the whole click, since QLineEdit's own handling of a press
    // places the cursor and drops a selection.
    QCoreApplication::sendEvent(c.Edit1, &release);
    EXPECT_TRUE(h.form->N6->isChecked());
    EXPECT_EQ(c.Edit1->selectedText(), c.Edit1->text());
    // Guards the check above, which two empty strings would also pass.
    EXPECT_FALSE(c.Edit1->text().isEmpty());
}

TEST(ControlFormTest, FastPlayLetsThePositioningCommandsActWithoutPausing) {
    UiHarness h;
    h.start();
    TControlForm& c = h.control();
    // This button switches fast play on, shown by N12; after it, the same next-frame click that
    // pauses elsewhere leaves the clock playing.
    c.ToolButton7->click();
    c.SpeedButton6->click();
    EXPECT_EQ(h.pb().state().nextFrame, 2);
    EXPECT_TRUE((h.pb().clock().playing.load() != 0));
    EXPECT_TRUE(h.form->N12->isChecked());
}

TEST(ControlFormTest, TheCatchUpProgressIsDrawnOnThePositioningBar) {
    UiHarness h;
    h.start();
    TControlForm& c = h.control();
    // The argument is the x the bar ends before: blue fills up to 99, while x = 100 and row 22 lie
    // just outside it.
    c.drawCatchUpProgress(100);
    const QImage& image = c.Image1->canvas();
    EXPECT_EQ(at(image, 2, 18), kBlue);
    EXPECT_EQ(at(image, 99, 21), kBlue);
    EXPECT_NE(at(image, 100, 20), kBlue);
    EXPECT_NE(at(image, 50, 22), kBlue);
}

TEST(ControlFormTest, TheMenuButtonOpensThePlaybackMenuBelowIt) {
    UiHarness h;
    h.start();
    TControlForm& c = h.control();
    c.move(0, 0);  // room below the button on the screen
    processEvents();
    c.SpeedButton1->click();
    ASSERT_TRUE(h.form->PopupMenu1->isVisible());
    EXPECT_EQ(h.form->PopupMenu1->pos(), c.SpeedButton1->mapToGlobal(QPoint(0, c.SpeedButton1->height())));
    h.form->PopupMenu1->hide();
}

TEST(ControlFormTest, HandlersDoNothingOnceThePlaybackWindowIsGone) {
    UiHarness h;
    h.start();
    TControlForm& c = h.control();
    // Triggering N8 closes the playback while the control window still exists, so its handlers can
    // still be called.
    h.form->N8->trigger();
    ASSERT_TRUE(h.pb().state().closed());
    mouse(c.Image2, QEvent::MouseButtonPress, 200, Qt::LeftButton, Qt::LeftButton);
    mouse(c.Image2, QEvent::MouseButtonRelease, 200, Qt::LeftButton, Qt::NoButton);
    // A press at 200 chose mark 1 in the drag test; here it must start no drag and leave the mark
    // at 0.
    EXPECT_EQ(c.keyFrameBar().current, 0);
    EXPECT_FALSE(c.keyFrameBar().dragging);
    c.SpeedButton6->click();
    c.Edit1->setText("5");
    c.Button10->click();
    EXPECT_TRUE(h.messages.texts.empty());
}

}  // namespace
}  // namespace sr::ui::test
