/*
 * Qt side of the client UI: showMessage builds an application-modal box whose icon follows the
 * notification kind, and setWaitCursor pushes or pops Qt's application-wide override cursor.
 */
#include "ClientUi.h"

#include <velapi/VELapi.h>

#include <QApplication>
#include <QMessageBox>
#include <QString>

bool QtClientUi::showMessage(int kind, bool ask, const std::string& caption,
                             const std::string& text) {
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    // Information gets a question icon when asking; warning gets its own; error, fatal and any
    // unknown kind fall to critical.
    switch (kind) {
    case VELapi::kNotifyInformation:
        box.setIcon(ask ? QMessageBox::Question : QMessageBox::Information);
        break;
    case VELapi::kNotifyWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    default:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    if (ask)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    const int answer = box.exec();
    return ask && answer == QMessageBox::Yes;
}

// Override cursors stack, so each true must be matched by one false.
void QtClientUi::setWaitCursor(bool on) {
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
