/*
 * Builds a dialog of three centred lines and a progress bar, each set up according to the mode.
 * Posted custom events then step it, show it, close it or open a result window. A timer animates
 * one line with a spinner whose phase is a single counter shared by every dialog. Closing hides
 * the dialog and queues its deletion. The wait cursor is restored only by the dialog that set it.
 */
#include "StatusDialog.h"

#include "FinalRenderWindow.h"
#include "WindowEvents.h"
#include "WindowMessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {

// Each tick of any dialog's timer advances this counter, so two spinning dialogs step through one
// shared sequence of glyphs.
std::uint16_t gSpinnerPhase = 0; // shared by every spinner (user-interface thread)

QLabel* centredLine(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    // 172 dialog units wide.
    label->setMinimumWidth(258);
    return label;
}

} // namespace

StatusDialog::StatusDialog(QWidget* owner, int mode, int total)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), mode_(mode) {
    setWindowTitle("Quorvane Photoloom Status");
    setModal(false);
    operation_ = centredLine("Operation", this);
    status_ = centredLine("Status", this);
    spinner_ = centredLine("", this);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(operation_);
    layout->addWidget(status_);
    layout->addWidget(spinner_);
    layout->addWidget(bar_);

    // Loading: the status line spins and the bar counts nothing; the spinner line stays empty.
    if (mode == 0) {
        operation_->setText("Loading Background Image...");
        status_->setText("---");
        spinning_ = status_;
        timer_ = startTimer(kSpinnerPeriodMs);
        bar_->setRange(0, 0); // a photograph's load has no steps to count
    } else if (mode == 1) {
        // With total 3 the range is 0..5. Steps set the bar to 2, 3 and 4, and the result fills it
        // to 5.
        total_ = total;
        current_ = 0;
        operation_->setText("Rendering Final Image...");
        status_->setText("Rendering Background Layer");
        spinner_->setText("---");
        spinning_ = spinner_;
        timer_ = startTimer(kSpinnerPeriodMs);
        // Background, each layer, and saving.
        bar_->setRange(0, total_ + 2);
        bar_->setValue(0);
    } else {
        total_ = total;
        // Mode −2 with total 4 starts at "Rendering Layer 2 of 4". No timer is started here, so
        // timer_ stays 0 and spinning_ stays null.
        current_ = -mode;
        operation_->setText("Rendering Final Image...");
        status_->setText(QString::asprintf("Rendering Layer %d of %d", current_, total_));
        spinner_->setText("");
        // With total 0, a range of 0..0 would turn the bar into a busy indicator; the floor of 1
        // prevents that.
        bar_->setRange(0, std::max(total_, 1));
        bar_->setValue(current_);
    }
    adjustSize();
}

StatusDialog::~StatusDialog() {
    // timer_ is 0 in the −k mode, where no timer was started.
    if (timer_)
        killTimer(timer_);
    if (cursorShown_)
        QApplication::restoreOverrideCursor();
}

QString StatusDialog::lineText(int control) const {
    switch (control) {
    case kOperationLine:
        return operation_->text();
    case kStatusLine:
        return status_->text();
    case kSpinnerLine:
        return spinner_->text();
    default:
        return {};
    }
}

int StatusDialog::progress() const {
    return bar_->value();
}

QString StatusDialog::spinnerGlyph(unsigned phase) {
    static const char* const glyphs[] = {"\\", "|", "/", "---"};
    // Any phase wraps onto the four glyphs: phase 6 gives "/".
    return glyphs[phase % 4];
}

std::uint16_t StatusDialog::spinnerPhase() {
    return gSpinnerPhase;
}

// With total 2, the first two steps name layers 1 and 2, and the third shows the saving line.
void StatusDialog::step() {
    ++current_;
    if (current_ <= total_)
        status_->setText(QString::asprintf("Rendering Layer %d of %d", current_, total_));
    else
        status_->setText("Saving Image To Disk...");
    // Only the rendering mode moves the bar. Bar slot 0 is the background, so layer n sits at n +
    // 1, clamped to the maximum.
    if (mode_ == 1)
        bar_->setValue(std::min(current_ + 1, bar_->maximum()));
}

void StatusDialog::showStatus() {
    show();
    raise();
    activateWindow();
    // Every dialog puts up one wait cursor and takes down only its own.
    if (!cursorShown_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorShown_ = true;
    }
}

void StatusDialog::closeStatus() {
    // A repeated close message stops here, so the dialog is hidden and queued for deletion only
    // once.
    if (closing_)
        return;
    closing_ = true;
    hide();
    deleteLater();
}

FinalRenderWindow* StatusDialog::showResult(const RawImage& picture) {
    // Having no parent, the window is top level and is not destroyed along with this dialog.
    auto* window = new FinalRenderWindow(nullptr); // deletes itself when closed
    window->setPicture(picture);
    window->show();
    return window;
}

bool StatusDialog::event(QEvent* event) {
    const QEvent::Type type = event->type();
    // Each handled message returns true so QDialog never sees it; any other event goes to the base
    // class.
    if (type == eventTypeOf(MSG_STATUS_STEP)) {
        step();
        return true;
    }
    if (type == eventTypeOf(MSG_STATUS_SHOW)) {
        showStatus();
        return true;
    }
    if (type == eventTypeOf(MSG_STATUS_CLOSE)) {
        closeStatus();
        return true;
    }
    if (type == eventTypeOf(MSG_STATUS_RESULT)) {
        // The cast assumes MSG_STATUS_RESULT is always posted as a FinalImageEvent.
        showResult(static_cast<FinalImageEvent*>(event)->image());
        if (mode_ == 1)
            bar_->setValue(bar_->maximum());
        return true;
    }
    return QDialog::event(event);
}

void StatusDialog::timerEvent(QTimerEvent* event) {
    // Other timers go to the base class; a dialog with no animated line ignores the tick.
    if (event->timerId() != timer_ || !spinning_) {
        QDialog::timerEvent(event);
        return;
    }
    spinning_->setText(spinnerGlyph(gSpinnerPhase));
    // The counter stays within 0..3.
    gSpinnerPhase = static_cast<std::uint16_t>((gSpinnerPhase + 1) % 4);
}

void StatusDialog::keyPressEvent(QKeyEvent* event) {
    // Escape would close a dialog; this one closes only when its job ends.
    event->accept();
}

// The title-bar close is refused. closeStatus uses hide, which sends no close event, so this does
// not block it.
void StatusDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
}
