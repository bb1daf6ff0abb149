/*
 * Turns the composition's filter lists into Qt filter strings and shows the warning box and the
 * open-file dialog on the user-interface thread, whichever thread calls.
 */
#include "QtUserDialogs.h"
#include "UiThread.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

QString QtUserDialogs::filterString(const std::vector<Filter>& filters) {
    QStringList entries;
    for (const Filter& f : filters) {
        // Patterns separated by ';' become space-separated; for example, "Images" with
        // "*.png;*.jpg" gives "Images (*.png *.jpg)".
        const QString patterns =
            " (" + QString::fromStdString(f.patterns).split(';').join(' ') + ")";
        const QString description = QString::fromStdString(f.description);
        // A description that already ends with exactly the patterns is shown once.
        entries << (description.endsWith(patterns) ? description : description + patterns);
    }
    return entries.join(";;");
}

void QtUserDialogs::showWarning(const std::string& caption, const std::string& text) {
    runOnUiThread([&] {
        // If the owner has been deleted, QPointer yields null and the box has no parent.
        QMessageBox::warning(owner_.data(), QString::fromStdString(caption),
                             QString::fromStdString(text));
    });
}

std::optional<std::string> QtUserDialogs::getOpenFileName(const std::vector<Filter>& filters) {
    std::optional<std::string> chosen;
    runOnUiThread([&] {
        const QString filter = filterString(filters);
        // The first filter is preselected. A cancelled dialog gives an empty path, so chosen stays
        // empty.
        QString selected = filter.section(";;", 0, 0);
        const QString path =
            QFileDialog::getOpenFileName(owner_.data(), QString(), QString(), filter, &selected);
        if (!path.isEmpty())
            chosen = path.toStdString();
    });
    return chosen;
}
