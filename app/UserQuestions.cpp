/*
 * Implements the question interface with modal QMessageBox dialogs parented to the owner window;
 * once that window is gone, QPointer yields null and the box has no parent.
 */
#include "UserQuestions.h"

QMessageBox::StandardButton MessageBoxQuestions::ask(QMessageBox::Icon icon, const QString& caption,
                                                     const QString& text,
                                                     QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, owner_.data());
    // exec returns the clicked standard button as an int, cast back here.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageBoxQuestions::tell(QMessageBox::Icon icon, const QString& caption,
                               const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner_.data());
    box.exec();
}
