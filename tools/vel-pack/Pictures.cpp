/*
 * Turns transparent cutout pictures into encoded views for content data. Each picture is loaded,
 * checked for an alpha channel, cropped to its visible pixels plus a one-pixel margin, measured
 * for its ground row and visible height, and then PNG-encoded into ContentData. packPicture makes
 * single-view 2D content. packViews validates a set of azimuth, elevation and frame inputs, picks
 * or checks the content kind, and gives every view one shared inches-per-pixel scale. Its inputs
 * come from listFolder, which reads the angles from file names through parseName, or from
 * readList, which reads them from a text list; every failure returns false with the error string
 * set.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "ContentFile.h"
#include "Packer.h"

namespace velpack {
namespace {

// A picture cut to the box of its visible pixels.
struct Cutout {
    // Converted to RGBA8888 before cropping, so each pixel is four bytes with alpha at offset 3,
    // which the visible-pixel scans rely on.
    QImage image;      // RGBA8888, cropped
    int fullWidth = 0; // before cropping
    // Offset of the crop in the picture as read; together with fullWidth it places the uncropped
    // middle column in cropped coordinates.
    int cropLeft = 0;
    int cropTop = 0;
};

// Loads path into out and refuses missing files, unreadable or oversized pictures, pictures
// without an alpha channel and fully transparent ones; out is assigned only at the end, so a
// failure leaves it untouched.
bool readCutout(const std::string& path, Cutout& out, std::string& error) {
    const QString file = QString::fromStdString(path);
    if (!QFileInfo(file).isFile()) {
        error = "picture not found: " + path;
        return false;
    }
    QImageReader reader(file);
    // The size comes from the reader before read() decodes anything, so a picture over
    // kMaxPictureSide on either side is refused without decoding it; an invalid size counts as
    // unreadable.
    const QSize size = reader.size();
    if (!size.isValid()) {
        error = "cannot read picture " + path + ": " + reader.errorString().toStdString();
        return false;
    }
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) {
        error = "picture " + path + " is too large (" + std::to_string(size.width()) + " x " +
                std::to_string(size.height()) + "); the limit is " +
                std::to_string(kMaxPictureSide) + " pixels a side";
        return false;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        error = "cannot read picture " + path + ": " + reader.errorString().toStdString();
        return false;
    }
    if (!image.hasAlphaChannel()) {
        error = "picture " + path + " has no alpha channel; save the cutout with transparency";
        return false;
    }
    image = image.convertToFormat(QImage::Format_RGBA8888);
    // The box starts empty, with left past the right edge and right at -1, so the first visible
    // pixel sets all four sides; right stays -1 only when no pixel has nonzero alpha.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (row[x * 4 + 3] != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0) {
        error = "picture " + path + " is fully transparent";
        return false;
    }
    // Keep one clear pixel around the item so edges sample cleanly.
    left = std::max(0, left - 1);
    // Each margin is clamped to the picture, so a visible pixel on the border gets no margin past
    // the edge; e.g. visible columns 0..9 in a 20-wide picture crop to columns 0..10.
    top = std::max(0, top - 1);
    right = std::min(image.width() - 1, right + 1);
    bottom = std::min(image.height() - 1, bottom + 1);
    out.fullWidth = image.width();
    out.cropLeft = left;
    out.cropTop = top;
    // The bounds are inclusive, hence the +1; e.g. left 4 and right 13 keep 10 columns.
    out.image = image.copy(left, top, right - left + 1, bottom - top + 1);
    return true;
}

// First and last rows with a visible pixel.
void visibleRows(const QImage& image, int& top, int& bottom) {
    top = image.height();
    bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (row[x * 4 + 3] != 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                break;
            }
    }
    // A picture with no visible pixel gives top = bottom = 0, so visibleHeight returns 1 rather
    // than 0 and the scale divisions stay finite.
    if (bottom < top)
        top = bottom = 0;
}

// Counts rows from the first to the last visible row, inclusive; e.g. visible rows 1..40 give 40,
// with the clear margin rows left out.
int visibleHeight(const QImage& image) {
    int top = 0, bottom = 0;
    visibleRows(image, top, bottom);
    return bottom - top + 1;
}

// The row under the lowest visible pixel: where the item meets the ground.
int groundRow(const QImage& image) {
    int top = 0, bottom = 0;
    visibleRows(image, top, bottom);
    // One past the last visible row, the bottom edge of the lowest pixel; e.g. visible rows 1..40
    // put the ground at row 41.
    return bottom + 1;
}

// Copies the image into a tightly packed RGBA buffer, PNG-encodes it into picture and sets its
// size; an empty result from encodePng counts as failure.
bool encode(const QImage& image, const std::string& path, vel::EncodedPicture& picture,
            std::string& error) {
    // PNG rows are packed; copy row by row in case the image has padding.
    std::vector<unsigned char> rgba(std::size_t(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(image.constScanLine(y), image.width() * 4,
                    rgba.data() + std::size_t(y) * image.width() * 4);
    picture.bytes = vel::encodePng(rgba.data(), image.width(), image.height(), true);
    if (picture.bytes.empty()) {
        error = "cannot encode " + path + " as PNG";
        return false;
    }
    picture.width = image.width();
    picture.height = image.height();
    return true;
}

// Reads the azimuth, and optionally the elevation and frame, from a base name; only the azimuth is
// required, and fields that are not found keep whatever input already holds. Each key must start
// the name or follow _, -, . or a space, may be short or long (az/azimuth, el/elevation, f/frame),
// may be followed by _ or -, and matches in any case; e.g. "chair_az045_el10_f3" gives azimuth 45,
// elevation 10 and frame 3.
bool parseName(const QString& baseName, PictureInput& input) {
    static const QRegularExpression az(
        QStringLiteral("(?:^|[_\\-. ])az(?:imuth)?[_\\-]?(-?\\d+(?:\\.\\d+)?)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression el(
        QStringLiteral("(?:^|[_\\-. ])el(?:evation)?[_\\-]?(-?\\d+(?:\\.\\d+)?)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fr(QStringLiteral("(?:^|[_\\-. ])f(?:rame)?[_\\-]?(\\d+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto a = az.match(baseName);
    if (!a.hasMatch())
        return false;
    input.azimuth = a.captured(1).toDouble();
    if (const auto e = el.match(baseName); e.hasMatch())
        input.elevation = e.captured(1).toDouble();
    if (const auto f = fr.match(baseName); f.hasMatch())
        input.frame = f.captured(1).toInt();
    return true;
}

} // namespace

// NaN and infinities fail isfinite, so text such as "inf" is refused along with zero, negatives
// and anything over 100000.
bool validHeight(double height) {
    return std::isfinite(height) && height > 0.0 && height <= 100000.0;
}

// Packs one cutout as 2D content with a single view of picture 0. out is reset only after the
// picture has been read, so a height or read failure leaves it unchanged, while an encode failure
// leaves it partly filled.
bool packPicture(const std::string& path, const std::string& name, double height,
                 vel::ContentData& out, std::string& error) {
    if (!validHeight(height)) {
        error = "the height must be a positive number of inches";
        return false;
    }
    Cutout cutout;
    if (!readCutout(path, cutout, error))
        return false;
    out = vel::ContentData{};
    out.kind = vel::ContentKind::k2D;
    out.name = name;
    out.realHeight = height;
    out.pictures.emplace_back();
    if (!encode(cutout.image, path, out.pictures.back(), error))
        return false;
    vel::ViewInfo view;
    view.picture = 0;
    // The foot sits at the horizontal middle of the cropped picture, on its ground row; e.g. a
    // cropped width of 51 puts it at 25.5.
    view.footX = cutout.image.width() / 2.0;
    view.footY = groundRow(cutout.image);
    // Maps the visible height to the real height; e.g. 68 inches over 340 visible rows gives 0.2
    // inches per pixel.
    view.inchesPerPixel = height / visibleHeight(cutout.image);
    out.views.push_back(view);
    return true;
}

// Checks all inputs before reading any picture, so bad angles, bad frames and duplicates fail
// before any decoding. A kind of 0 lets the inputs choose the kind; 2, 3 or 4 are checked against
// them instead. progress, when set, is called after each picture with the count done and the
// total.
bool packViews(const std::vector<PictureInput>& pictures, int kind, const std::string& name,
               double height, vel::ContentData& out, std::string& error, const Progress& progress) {
    if (!validHeight(height)) {
        error = "the height must be a positive number of inches";
        return false;
    }
    if (pictures.empty()) {
        error = "no pictures to pack";
        return false;
    }
    bool hasFrames = false, hasElevations = false;
    std::set<std::tuple<double, double, int>> seen;
    for (const auto& p : pictures) {
        // The azimuth only has to be finite, since any value wraps below; the elevation must be
        // finite and within -90..90.
        if (!std::isfinite(p.azimuth) || !std::isfinite(p.elevation) || p.elevation < -90 ||
            p.elevation > 90) {
            error = "picture " + p.path + " has an elevation outside -90 to 90 degrees";
            return false;
        }
        if (p.frame < 0 || p.frame > 100000) {
            error = "picture " + p.path + " has a frame number out of range";
            return false;
        }
        // Normalizes into [0, 360) before the duplicate check, so -90 and 270 are the same angle:
        // fmod(-90, 360) is -90, plus 360 gives 270, and fmod(270, 360) stays 270.
        const double azimuth = std::fmod(std::fmod(p.azimuth, 360.0) + 360.0, 360.0);
        if (!seen.insert({azimuth, p.elevation, p.frame}).second) {
            error = "two pictures have the same azimuth, elevation and frame (" + p.path + ")";
            return false;
        }
        // Any nonzero frame or elevation marks the set as animated or multi-elevation, which
        // drives the choice and the checks of the kind below.
        hasFrames = hasFrames || p.frame != 0;
        hasElevations = hasElevations || p.elevation != 0.0;
    }
    // With no kind given, frames make 4 (3.5D), otherwise elevations make 3 (3D), otherwise it is
    // 2 (2.5D).
    if (kind == 0)
        kind = hasFrames ? 4 : hasElevations ? 3 : 2;
    if (kind < 2 || kind > 4) {
        error = "a picture folder makes 2.5D, 3D or 3.5D content";
        return false;
    }
    if (kind == 2 && (hasFrames || hasElevations)) {
        error = "2.5D content takes one picture per azimuth, without elevations or frames";
        return false;
    }
    if (kind == 3 && hasFrames) {
        error = "3D content has no animation frames; use 3.5D";
        return false;
    }
    out = vel::ContentData{};
    out.kind = static_cast<vel::ContentKind>(kind);
    out.name = name;
    out.realHeight = height;
    // Each picture is encoded as soon as it is read, so only one decoded
    // picture is held at a time however many there are.
    struct Measured {
        int visibleHeight = 1;
        int groundRow = 0;
        // Column of the cropped picture that stands over the turntable axis; it may be fractional.
        double axisColumn = 0;
    };
    std::vector<Measured> measured(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        Cutout cutout;
        if (!readCutout(pictures[i].path, cutout, error))
            return false;
        measured[i].visibleHeight = visibleHeight(cutout.image);
        // Both measures are taken on the cropped picture, and the axis is moved into the same
        // coordinates; e.g. a 1000-wide picture cropped from column 300 has its axis at 500 - 300
        // = 200.
        measured[i].groundRow = groundRow(cutout.image);
        // The turntable's axis is the middle column of the uncropped picture.
        measured[i].axisColumn = cutout.fullWidth / 2.0 - cutout.cropLeft;
        // Pictures are appended in input order, so picture i and view i both belong to input i.
        out.pictures.emplace_back();
        if (!encode(cutout.image, pictures[i].path, out.pictures.back(), error))
            return false;
        if (progress)
            progress(int(i + 1), int(pictures.size()));
    }
    // One scale for all pictures: they were taken from the same distance, so
    // the tallest view nearest the ground plane stands for the real height.
    double lowest = 1e9;
    // Finds the smallest absolute elevation; e.g. elevations 30, -10 and 10 give 10, so the views
    // at both -10 and 10 join the search for the tallest.
    for (const auto& p : pictures)
        lowest = std::min(lowest, std::abs(p.elevation));
    // Starts at 1 so the divisor is never zero.
    int tallest = 1;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (std::abs(pictures[i].elevation) == lowest)
            tallest = std::max(tallest, measured[i].visibleHeight);
    // E.g. a height of 36 over a tallest view of 180 pixels gives 0.2 inches per pixel for every
    // view, so the shorter views keep their true size relative to it.
    const double inchesPerPixel = height / tallest;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        vel::ViewInfo view;
        // Normalized the same way as for the duplicate check, so the stored azimuth matches the
        // one checked.
        view.azimuth = std::fmod(std::fmod(pictures[i].azimuth, 360.0) + 360.0, 360.0);
        view.elevation = pictures[i].elevation;
        view.frame = pictures[i].frame;
        view.picture = int(i);
        view.footX = measured[i].axisColumn;
        view.footY = measured[i].groundRow;
        view.inchesPerPixel = inchesPerPixel;
        out.views.push_back(view);
    }
    return true;
}

// Takes only files with the listed extensions, sorted by name, and reads each file's angles from
// its base name; a single name without an azimuth fails the whole folder. completeBaseName drops
// only the last suffix, so dots left in the name can still separate keys.
bool listFolder(const std::string& folder, std::vector<PictureInput>& out, std::string& error) {
    const QDir dir(QString::fromStdString(folder));
    if (!dir.exists()) {
        error = "folder not found: " + folder;
        return false;
    }
    // out is cleared first, so after a failure it may hold the pictures listed before the bad
    // name.
    out.clear();
    const QStringList files = dir.entryList(
        {"*.png", "*.PNG", "*.tif", "*.tiff", "*.webp", "*.gif"}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        PictureInput input;
        if (!parseName(QFileInfo(file).completeBaseName(), input)) {
            error = "cannot tell the azimuth of " + file.toStdString() +
                    "; name pictures like az045_el00_f0.png or give a list file";
            return false;
        }
        input.path = dir.filePath(file).toStdString();
        out.push_back(input);
    }
    if (out.empty()) {
        error = "folder " + folder + " holds no pictures";
        return false;
    }
    return true;
}

// Reads one picture per line as a path, an azimuth and an optional elevation and frame, separated
// by whitespace; blank lines and lines starting with # are skipped. Relative paths are taken from
// the list file's own folder, not the working directory. A wrong field count or a number that
// fails to parse stops with the line number.
bool readList(const std::string& listFile, std::vector<PictureInput>& out, std::string& error) {
    QFile file(QString::fromStdString(listFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = "cannot open list file " + listFile;
        return false;
    }
    const QDir base = QFileInfo(file).absoluteDir();
    out.clear();
    QTextStream in(&file);
    int lineNumber = 0;
    while (!in.atEnd()) {
        // Trimming keeps leading spaces from making an empty first field in the split and lets
        // indented # lines be skipped as comments.
        const QString line = in.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Every run of whitespace splits fields, so a path containing spaces cannot be listed.
        const QStringList parts = line.split(QRegularExpression("\\s+"));
        bool ok = parts.size() >= 2 && parts.size() <= 4;
        PictureInput input;
        if (ok) {
            // filePath keeps an absolute path as it is and joins a relative one to base.
            input.path = base.filePath(parts[0]).toStdString();
            input.azimuth = parts[1].toDouble(&ok);
        }
        if (ok && parts.size() >= 3)
            input.elevation = parts[2].toDouble(&ok);
        if (ok && parts.size() >= 4)
            input.frame = parts[3].toInt(&ok);
        if (!ok) {
            error = listFile + " line " + std::to_string(lineNumber) +
                    ": expected \"file azimuth [elevation [frame]]\"";
            return false;
        }
        out.push_back(input);
    }
    if (out.empty()) {
        error = "list file " + listFile + " names no pictures";
        return false;
    }
    return true;
}

} // namespace velpack
