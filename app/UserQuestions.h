#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

class QWidget;

// The message boxes through which the main window asks and tells the user,
// behind an interface so tests can script the answers and check their order.
// Threads: user-interface thread only.
class UserQuestions {
public:
    virtual ~UserQuestions() = default;
    // Buttons are Yes/No or Yes/No/Cancel; the answer is one of them.
    virtual QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& caption,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons) = 0;
    virtual void tell(QMessageBox::Icon icon, const QString& caption, const QString& text) = 0;
};

// Modal message boxes owned by a window.
class MessageBoxQuestions : public UserQuestions {
public:
    explicit MessageBoxQuestions(QWidget* owner) : owner_(owner) {}
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& caption,
                                    const QString& text,
                                    QMessageBox::StandardButtons buttons) override;
    void tell(QMessageBox::Icon icon, const QString& caption, const QString& text) override;

private:
    QPointer<QWidget> owner_;
};
