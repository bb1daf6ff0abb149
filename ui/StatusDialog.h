#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QProgressBar;
class FinalRenderWindow;

// The small status dialog of the two long jobs. Made hidden on the
// user-interface thread; the job drives it by posting MSG_STATUS_SHOW,
// MSG_STATUS_STEP and MSG_STATUS_CLOSE and by sending MSG_STATUS_RESULT
// (which opens a final render window with the picture). Each dialog keeps
// its own step counters and its own share of the wait cursor, so dialogs of
// overlapping jobs never mix them. Escape and the close button do nothing.
// Threads: user-interface thread only (workers only post to it).
class StatusDialog : public QDialog {
public:
    // Control identifiers of the three lines.
    static constexpr int kOperationLine = 1045;
    static constexpr int kStatusLine = 1046;
    static constexpr int kSpinnerLine = 1047;
    static constexpr int kLoadingTimer = 58;
    static constexpr int kRenderingTimer = 59;
    static constexpr int kSpinnerPeriodMs = 750;

    // mode 0: loading a photograph; 1: rendering (total = layer count);
    // -k: sending layer k of total to the image editor.
    StatusDialog(QWidget* owner, int mode, int total);
    ~StatusDialog() override;

    QString lineText(int control) const;
    int current() const { return current_; }
    int total() const { return total_; }
    int progress() const;
    bool waitCursorShown() const { return cursorShown_; }
    // The spinner glyph of a phase: "\", "|", "/", "---".
    static QString spinnerGlyph(unsigned phase);
    // The phase all spinners share.
    static std::uint16_t spinnerPhase();

    // Opens a final render window with picture (also what MSG_STATUS_RESULT does).
    FinalRenderWindow* showResult(const class RawImage& picture);

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

private:
    void step();
    void showStatus();
    void closeStatus();

    QLabel* operation_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* spinner_ = nullptr;
    QProgressBar* bar_ = nullptr;
    int mode_ = 0;
    int total_ = 0;
    int current_ = 0;
    int timer_ = 0;
    QLabel* spinning_ = nullptr; // the line the timer animates
    bool cursorShown_ = false;
    bool closing_ = false;
};
