/*
 * A frame laid across the parent's top edge, with two buttons and a single-shot timer. offer()
 * arms it with a callback; Continue runs that callback through accept(), while Start over and the
 * timeout both end in dismiss(), which drops it. The parent must not be null, since the
 * constructor and placeAtTop() use it unchecked.
 */
#include "ui/resume_offer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>

#include "engine/resume_positions.h"

namespace sr::ui {

ResumeOffer::ResumeOffer(QWidget* parent) : QFrame(parent) {
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    continueButton = new QPushButton(this);
    startOverButton = new QPushButton(QCoreApplication::translate("Resume", "从头开始"), this);
    // The playback window keeps the keyboard: Escape still ends the playback, Enter continues.
    continueButton->setFocusPolicy(Qt::NoFocus);
    startOverButton->setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->addStretch();
    row->addWidget(continueButton);
    row->addWidget(startOverButton);
    row->addStretch();
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &ResumeOffer::dismiss);
    connect(continueButton, &QPushButton::clicked, this, &ResumeOffer::accept);
    connect(startOverButton, &QPushButton::clicked, this, &ResumeOffer::dismiss);
    parent->installEventFilter(this);
    hide();
}

void ResumeOffer::offer(const QString& timeText, std::function<void()> accept) {
    accept_ = std::move(accept);
    continueButton->setText(QCoreApplication::translate("Resume", "从 %1 继续").arg(timeText));
    placeAtTop();
    show();
    raise();
    timer_->start(static_cast<int>(engine::kResumeOfferMs));
}

void ResumeOffer::accept() {
    if (!isVisible()) return;
    // Taken out first because dismiss() clears accept_. Running it after the bar has gone lets the
    // callback make a new offer without having it dismissed at once.
    std::function<void()> run = std::exchange(accept_, nullptr);
    dismiss();
    if (run) run();
}

void ResumeOffer::dismiss() {
    timer_->stop();
    accept_ = nullptr;
    hide();
}

void ResumeOffer::placeAtTop() {
    const QWidget* window = parentWidget();
    setGeometry(0, 0, window->width(), sizeHint().height());
}

bool ResumeOffer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) placeAtTop();
    // False lets the parent go on to handle its own resize; the bar just follows the new width.
    return false;
}

}  // namespace sr::ui
