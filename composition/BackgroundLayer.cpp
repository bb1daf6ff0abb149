#include "BackgroundLayer.h"

#include "ImageFile.h"
#include "ImageMessages.h"

#include <QFileInfo>

#include <algorithm>
#include <istream>
#include <ostream>

const std::vector<UserDialogs::Filter>& photoFileFilters() {
    static const std::vector<UserDialogs::Filter> filters = {
        {"Supported Images", "*.bmp;*.jpg;*.jpeg;*.gif;*.png;*.tif;*.tiff;*.wmf;*.emf"},
        {"BMP (*.bmp)", "*.bmp"},
        {"GIF (*.gif)", "*.gif"},
        {"JPEG (*.jpg, *.jpeg)", "*.jpg;*.jpeg"},
        {"PNG (*.png)", "*.png"},
        {"TIFF (*.tif, *.tiff)", "*.tif;*.tiff"},
        {"WMF (*.wmf)", "*.wmf"},
        {"EMF (*.emf)", "*.emf"},
        {"All", "*.*"},
    };
    return filters;
}

BackgroundLayer::BackgroundLayer() {
    setName("Background Layer");
}

BackgroundLayer::BackgroundLayer(const BackgroundLayer& other)
    : Layer(other), filePath_(other.getFilePath()) {
    displayFactor_ = other.getDisplayFactor();
    imageOrigin_ = other.getImageOrigin();
    if (!filePath_) {
        fullWidth_ = other.fullWidth_.load();
        fullHeight_ = other.fullHeight_.load();
    }
}

BackgroundLayer::~BackgroundLayer() = default;

void BackgroundLayer::setFilePath(const std::string& path) {
    std::lock_guard<std::mutex> guard(pathMutex_);
    filePath_ = path;
    imageOrigin_ = -1;
}

std::optional<std::string> BackgroundLayer::getFilePath() const {
    std::lock_guard<std::mutex> guard(pathMutex_);
    return filePath_;
}

std::optional<std::string> BackgroundLayer::getFileName(bool full) const {
    const std::optional<std::string> path = getFilePath();
    if (full)
        return path;
    if (!path)
        return std::string(kUntitledName);
    const size_t cut = path->find_last_of("\\/");
    return cut == std::string::npos ? *path : path->substr(cut + 1);
}

void BackgroundLayer::setPhoto(const RawImage& image) {
    setSourceImage(image);
    imageOrigin_ = 1;
    composition::updateNow(this, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
}

void BackgroundLayer::getFullSize(int& w, int& h) const {
    w = fullWidth_.load(std::memory_order_relaxed);
    h = fullHeight_.load(std::memory_order_relaxed);
}

void BackgroundLayer::recordFullSize() {
    int w = 0, h = 0;
    getSourceSize(w, h);
    fullWidth_ = w;
    fullHeight_ = h;
}

namespace {

// Loads path; when the file is there but cannot be read (a metafile, a
// damaged picture), tells the user why before anything else is asked.
bool loadTelling(RawImage& image, const std::string& path) {
    const ImageLoadStatus status = loadImageFile(image, path);
    if (status.ok)
        return true;
    // A missing file is the relocation's own message; the memory error has
    // been shown already.
    UserDialogs* dialogs = composition::userDialogs();
    if (dialogs && QFileInfo::exists(QString::fromStdString(path)) &&
        status.reason != kMemoryErrorText)
        dialogs->showWarning(kWarningCaption, status.reason);
    return false;
}

} // namespace

void BackgroundLayer::loadFromFile() {
    const std::optional<std::string> path = getFilePath();
    if (!path)
        return;
    RawImage image;
    if (loadTelling(image, *path))
        replaceSource(std::move(image));
    else
        relocateMissingFile();
}

void BackgroundLayer::relocateMissingFile() {
    UserDialogs* dialogs = composition::userDialogs();
    if (!dialogs)
        return;
    dialogs->showWarning(kWarningCaption, kMissingBackgroundText);
    const std::optional<std::string> chosen = dialogs->getOpenFileName(photoFileFilters());
    if (!chosen)
        return;
    RawImage image;
    if (!loadTelling(image, *chosen))
        return;
    replaceSource(std::move(image));
    setFilePath(*chosen);
}

void BackgroundLayer::setViewState(ViewLevel /*level*/) {
    loadFromFile();
    recordFullSize();
    const double factor = getDisplayFactor();
    if (factor == 1.0) {
        rebuildDisplay();
        return;
    }
    auto reduced = getSourceImage().reduce(factor);
    RawImage view = reduced ? std::move(*reduced) : RawImage();
    if (getFilePath()) {
        replaceSource(std::move(view));
        rebuildDisplay();
    } else {
        // A photograph from memory keeps its full resolution as the source.
        rebuildDisplayFrom(view);
    }
}

void BackgroundLayer::resetViewState(double /*factor*/) {
    loadFromFile();
    recordFullSize();
    rebuildDisplay();
}

void BackgroundLayer::setDisplayFactor(double factor) {
    // The view picture is rebuilt by the view-state work, under the render
    // service's work lock: reducing the source here, on the user-interface
    // thread, raced with the updater replacing it.
    displayFactor_.store(factor);
    composition::updateNow(this, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
}

void BackgroundLayer::getTopLeft(int& x, int& y) const {
    getPosition(x, y);
}

void BackgroundLayer::getDisplaySize(int& w, int& h) const {
    int dw = 0, dh = 0;
    getDisplayImageSize(dw, dh);
    // Clamped before the conversion: a size beyond int has no meaning (and
    // converting it would be undefined).
    const double s = getScale();
    auto size = [](double v) { return v > 0 ? static_cast<int>(std::min(v, 2147483647.0)) : 0; };
    w = size(dw * s);
    h = size(dh * s);
}

namespace {

// The final image is three-channel colour whatever the photograph held.
RawImage asColour(RawImage picture) {
    std::unique_ptr<RawImage> rgb;
    if (picture.getChannels() == 4)
        rgb = picture.dropAlpha();
    else if (picture.getChannels() == 1)
        rgb = picture.grayToRGB();
    else
        return picture;
    return rgb ? std::move(*rgb) : RawImage();
}

} // namespace

void BackgroundLayer::renderFinal(RawImage& dest, double, int, int, bool) {
    const std::optional<std::string> path = getFilePath();
    if (path) {
        // The full-resolution photograph is made by a scratch layer with this
        // one's settings: the view keeps drawing this layer's small pictures
        // meanwhile (drawing the full picture into the view would stall it).
        BackgroundLayer scratch;
        scratch.copyRecordedFields(*this);
        scratch.setFilePath(*path);
        composition::updateNow(&scratch, UpdateKind::FullQuality, ViewLevel::None, 1.0);
        dest = asColour(scratch.takeDisplay());
        return;
    }
    composition::updateNow(this, UpdateKind::FullQuality, ViewLevel::None, 1.0);

    // The display picture is rebuilt right below, so its pixels can become
    // the destination without a copy.
    dest = asColour(takeDisplay());
    composition::updateNow(this, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
}

int BackgroundLayer::writeRecord(std::ostream& out) const {
    Layer::writeRecord(out);
    const std::string path = getFilePath().value_or(std::string());
    out << 1 << '\n' << path.size() << '\n';
    out.write(path.data(), static_cast<std::streamsize>(path.size()));
    return 0;
}

bool BackgroundLayer::readRecordFields(std::istream& in) {
    // Parse into a scratch layer so a damaged record changes nothing here.
    BackgroundLayer scratch;
    scratch.setView(view());
    if (!scratch.readBaseRecord(in))
        return false;
    int marker = 0;
    long long length = 0;
    std::string path;
    if (!record::readInt(in, marker) || marker != 1 || !(in >> length) ||
        !record::readBytes(in, length, path))
        return false;
    copyRecordedFields(scratch);
    setName(scratch.getName());
    if (length != 0)
        setFilePath(path);
    return true;
}

int BackgroundLayer::readRecord(std::istream& in) {
    if (getImageOrigin() == 1) {
        // The photograph was handed over in memory and stays; the record is
        // only read past.
        BackgroundLayer discarded;
        return discarded.readRecordFields(in) ? 0 : -1;
    }
    if (!readRecordFields(in))
        return -1;
    composition::updateNow(this, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    return 0;
}
