#pragma once

#include "CompositionHooks.h"

#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

// The program's open and save file dialogs, behind an interface so tests
// can script the choices. Callable from any thread: a worker's call blocks
// until the user-interface thread has shown the dialog (the caller must hold
// no lock).
class FileChooser {
public:
    using Filters = std::vector<UserDialogs::Filter>;
    virtual ~FileChooser() = default;
    // An existing file; start is the previous choice. nullopt when cancelled.
    virtual std::optional<QString> openFile(const Filters& filters, const QString& start) = 0;
    // A file to write, confirming before an existing one is overwritten.
    // filterIndex (1-based) is the filter selected first and, on return,
    // the one the user chose. A name without an extension gets the chosen
    // filter's.
    virtual std::optional<QString> saveFile(const Filters& filters, const QString& start,
                                            int& filterIndex) = 0;
};

// The file dialogs as Qt widgets owned by a window.
class QtFileChooser : public FileChooser {
public:
    explicit QtFileChooser(QWidget* owner) : owner_(owner) {}
    std::optional<QString> openFile(const Filters& filters, const QString& start) override;
    std::optional<QString> saveFile(const Filters& filters, const QString& start,
                                    int& filterIndex) override;

    // The first pattern's extension of a filter ("*.jpg;*.jpeg" gives "jpg").
    static QString extensionOf(const UserDialogs::Filter& filter);

private:
    QPointer<QWidget> owner_;
};
