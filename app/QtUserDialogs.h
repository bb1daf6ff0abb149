#pragma once

#include "CompositionHooks.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

// The relocation's warning box and open-file dialog as Qt widgets owned by
// the main window. Callable from any thread: a call from a worker blocks
// until the user-interface thread has shown the box or dialog.
class QtUserDialogs : public UserDialogs {
public:
    explicit QtUserDialogs(QWidget* owner) : owner_(owner) {}
    void showWarning(const std::string& caption, const std::string& text) override;
    std::optional<std::string> getOpenFileName(const std::vector<Filter>& filters) override;

    // The filters as one Qt filter string: "Description (*.a *.b);;...".
    static QString filterString(const std::vector<Filter>& filters);

private:
    QPointer<QWidget> owner_;
};
