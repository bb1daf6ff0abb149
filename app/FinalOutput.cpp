/*
 * Maps the file name of a final render to one of five image format codes, taken from the typed
 * extension or else from the chosen save filter.
 */
#include "FinalOutput.h"

#include <QFileInfo>

#include <algorithm>

const std::vector<UserDialogs::Filter>& finalImageFilters() {
    static const std::vector<UserDialogs::Filter> filters = {
        {"BMP (*.bmp)", "*.bmp"},
        {"GIF (*.gif)", "*.gif"},
        {"JPEG (*.jpg, *.jpeg)", "*.jpg;*.jpeg"},
        {"PNG (*.png)", "*.png"},
        {"TIFF (*.tif, *.tiff)", "*.tif;*.tiff"},
    };
    return filters;
}

int formatOfExtension(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "bmp")
        return 1;
    if (ext == "gif")
        return 2;
    if (ext == "jpg" || ext == "jpeg")
        return 3;
    if (ext == "png")
        return 4;
    if (ext == "tif" || ext == "tiff")
        return 5;
    return 0;
}

FinalOutput resolveFinalOutput(const QString& typed, int filterIndex) {
    // The typed extension wins over the filter: "sunset.PNG" keeps its name and gets format 4,
    // whatever the filter.
    if (const int format = formatOfExtension(typed))
        return {typed, format};
    // An index outside 1..5 is clamped. Typed "sunset" with filterIndex 3 gives "sunset.jpg" and
    // format 3.
    const int format = std::clamp(filterIndex, 1, 5);
    const QString patterns =
        QString::fromStdString(finalImageFilters()[static_cast<size_t>(format - 1)].patterns);
    const QString ext = patterns.section(';', 0, 0).mid(2); // "*.jpg" gives "jpg"
    return {typed + "." + ext, format};
}
