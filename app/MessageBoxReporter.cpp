#include "MessageBoxReporter.h"
#include "UiThread.h"

#include <QMessageBox>

void MessageBoxReporter::showError(const std::string& caption, const std::string& text) {
    runOnUiThread([&] {
        // No owner and application-modal: the box must be seen whatever
        // window is active, as the message asks the user to save and exit.
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                        QString::fromStdString(text), QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    });
}
