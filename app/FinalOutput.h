#pragma once

#include "CompositionHooks.h"

#include <QString>

#include <vector>

// The file a final render is saved to and its format code (1 bmp, 2 gif,
// 3 jpeg, 4 png, 5 tiff: the order of the save dialog's filters).
struct FinalOutput {
    QString path;
    int format = 1;
};

// The save dialog's filters, in format-code order.
const std::vector<UserDialogs::Filter>& finalImageFilters();

// The format follows the extension the user typed when it is one of the
// five; otherwise the chosen filter's, whose extension is appended.
FinalOutput resolveFinalOutput(const QString& typed, int filterIndex);

// The format code of a file name's extension; 0 when it is none of the five.
int formatOfExtension(const QString& path);
