/*
 * Shows Qt file dialogs for the FileChooser interface. Each dialog runs inside runOnUiThread and
 * hands its result back through locals the lambda captures by reference. The filter strings come
 * from QtUserDialogs::filterString, and extensionOf turns a filter's first pattern into the suffix
 * added to a bare name.
 */
#include "FileChooser.h"

#include "QtUserDialogs.h"
#include "UiThread.h"

#include <QFileDialog>
#include <QStringList>

// Takes the text after the last dot of the first ';'-separated pattern. A pattern without a dot,
// or a wildcard extension such as "*.*", gives an empty suffix, so no extension is added.
QString QtFileChooser::extensionOf(const UserDialogs::Filter& filter) {
    const QString first = QString::fromStdString(filter.patterns).section(';', 0, 0);
    const int dot = first.lastIndexOf('.');
    const QString ext = dot < 0 ? QString() : first.mid(dot + 1);
    return ext == "*" ? QString() : ext;
}

std::optional<QString> QtFileChooser::openFile(const Filters& filters, const QString& start) {
    std::optional<QString> chosen;
    runOnUiThread([&] {
        QFileDialog dialog(owner_.data());
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QtUserDialogs::filterString(filters));
        if (!start.isEmpty())
            dialog.selectFile(start);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().front();
    });
    return chosen;
}

std::optional<QString> QtFileChooser::saveFile(const Filters& filters, const QString& start,
                                               int& filterIndex) {
    std::optional<QString> chosen;
    runOnUiThread([&] {
        QFileDialog dialog(owner_.data());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The split names keep the order of filters. Both the filterSelected handler and the
        // returned filterIndex depend on that shared index order.
        const QStringList names = QtUserDialogs::filterString(filters).split(";;");
        dialog.setNameFilters(names);
        // filterIndex is clamped into 1..filters.size() and turned into the 0-based first. With
        // five filters, 0 selects the first and 9 the fifth.
        const int first = std::clamp(filterIndex, 1, static_cast<int>(filters.size())) - 1;
        dialog.selectNameFilter(names.value(first));
        dialog.setDefaultSuffix(extensionOf(filters[static_cast<size_t>(first)]));
        // The extension added to a bare name follows the filter shown.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog, &names, &filters](const QString& name) {
                             const auto at = names.indexOf(name);
                             if (at >= 0)
                                 dialog.setDefaultSuffix(
                                     extensionOf(filters[static_cast<size_t>(at)]));
                         });
        if (!start.isEmpty())
            dialog.selectFile(start);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        chosen = dialog.selectedFiles().front();
        // indexOf gives -1 for a name not in the list, which makes filterIndex 0. The filter that
        // was selected first is reported instead.
        filterIndex = static_cast<int>(names.indexOf(dialog.selectedNameFilter())) + 1;
        if (filterIndex < 1)
            filterIndex = first + 1;
    });
    return chosen;
}
