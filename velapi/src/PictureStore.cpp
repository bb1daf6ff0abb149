/*
 * Decodes each picture of a content file through Qt into RGBA planes, and derives from them colour
 * or alpha planes scaled to a requested size. Both kinds are cached in insertion order under
 * separate byte budgets. full() decodes under that picture's own mutex, then hands the result to
 * keepDecoded(), which evicts older decodes. channel() builds on full() and keeps its results in
 * derived_, keyed by index, channel and final size. Each store adds itself to a process-wide
 * registry when built and removes itself when destroyed, so dropAllDecodedPictures() can empty
 * every live cache.
 */
#include "PictureStore.h"

#include <QImage>
#include <algorithm>
#include <cmath>

namespace vel {
namespace {

// Channel planes kept per content file besides the decodes, oldest dropped first.
constexpr std::size_t kDerivedBudget = std::size_t(256) << 20;

// Never destroyed: content held by a program's static objects is released
// after this library's own statics have gone at process exit.
std::mutex& registryMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// Holds every live store; like the mutex it is allocated once and never freed, and it is only
// touched with registryMutex() held.
std::vector<PictureStore*>& registry() {
    static auto* stores = new std::vector<PictureStore*>;
    return *stores;
}

} // namespace

// Only shrinks, never enlarges, and one factor serves both sides so the aspect is kept: 4000x3000
// into 1000x1000 gives factors 0.25 and 0.333, the smaller wins, and the result is 1000x750.
// Non-positive sizes pass through unchanged.
void fitSize(int width, int height, int maxWidth, int maxHeight, int& outWidth, int& outHeight) {
    outWidth = width;
    outHeight = height;
    if (width <= 0 || height <= 0)
        return;
    double factor = 1.0;
    if (maxWidth > 0 && width > maxWidth)
        factor = std::min(factor, double(maxWidth) / width);
    if (maxHeight > 0 && height > maxHeight)
        factor = std::min(factor, double(maxHeight) / height);
    if (factor < 1.0) {
        // Rounding could reach 0 for a very thin picture, so each side is held at 1 or more.
        outWidth = std::max(1, int(std::lround(width * factor)));
        outHeight = std::max(1, int(std::lround(height * factor)));
    }
}

// Each picture gets a mutex held by pointer, since a std::mutex cannot be moved inside a growing
// vector; pictures_ is a reference, so the vector passed in must outlive the store.
PictureStore::PictureStore(const std::vector<EncodedPicture>& pictures, std::size_t decodedBudget)
    : pictures_(pictures), decodedBudget_(decodedBudget), full_(pictures.size()) {
    for (std::size_t i = 0; i < pictures.size(); ++i)
        pictureMutex_.push_back(std::make_unique<std::mutex>());
    std::lock_guard lock(registryMutex());
    registry().push_back(this);
}

PictureStore::~PictureStore() {
    std::lock_guard lock(registryMutex());
    auto& stores = registry();
    stores.erase(std::remove(stores.begin(), stores.end(), this), stores.end());
}

bool PictureStore::hasAlpha(int index) const {
    return index >= 0 && index < count() && pictures_[std::size_t(index)].hasAlpha;
}

std::shared_ptr<const Plane> PictureStore::full(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    std::shared_ptr<const Plane> decoded;
    {
        std::lock_guard lock(*pictureMutex_[std::size_t(index)]);
        auto& slot = full_[std::size_t(index)];
        // A kept decode is shared, so a caller's copy stays valid even after the store later drops
        // its slot.
        if (slot)
            return slot;
        decoded = decode(pictures_[std::size_t(index)]);
        if (!decoded)
            return nullptr;
        slot = decoded;
    }
    // Called after the picture mutex is released, so no thread waits for tableMutex_ while holding
    // a picture mutex.
    keepDecoded(index, decoded);
    return decoded;
}

void PictureStore::keepDecoded(int index, const std::shared_ptr<const Plane>& plane) {
    std::vector<std::pair<int, std::shared_ptr<const Plane>>> dropped;
    {
        std::lock_guard lock(tableMutex_);
        decodedOrder_.emplace_back(index, plane);
        decodedBytes_ += plane->pixels.size();
        // The newest entry is never dropped, so a single decode larger than the budget is still
        // kept. With 256 MiB and 4000x3000 pictures of 48,000,000 bytes, the sixth decode reaches
        // 288,000,000 and drops the first, leaving 240,000,000.
        while (decodedBytes_ > decodedBudget_ && decodedOrder_.size() > 1) {
            dropped.push_back(std::move(decodedOrder_.front()));
            decodedOrder_.pop_front();
            decodedBytes_ -= dropped.back().second->pixels.size();
        }
    }
    // Each picture's slot under its own mutex, after the table's is released.
    for (const auto& [i, old] : dropped) {
        std::lock_guard lock(*pictureMutex_[std::size_t(i)]);
        // The slot may already hold a newer decode of the same picture; only the plane that was
        // counted is released.
        if (full_[std::size_t(i)] == old)
            full_[std::size_t(i)].reset();
    }
}

std::size_t PictureStore::decodedBytes() {
    std::lock_guard lock(tableMutex_);
    return decodedBytes_;
}

std::shared_ptr<const Plane> PictureStore::decode(const EncodedPicture& encoded) {
    QImage image;
    if (!image.loadFromData(encoded.bytes.data(), int(encoded.bytes.size())))
        return nullptr;
    // Whatever the source format, a decode is always 4 bytes per pixel with alpha last.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    auto plane = std::make_shared<Plane>();
    plane->width = image.width();
    plane->height = image.height();
    plane->channels = 4;
    plane->pixels.resize(std::size_t(plane->width) * plane->height * 4);
    // Rows are copied through constScanLine, so QImage's own row stride never reaches the unpadded
    // plane.
    for (int y = 0; y < plane->height; ++y)
        std::copy_n(image.constScanLine(y), plane->width * 4,
                    plane->pixels.data() + std::size_t(y) * plane->width * 4);
    return plane;
}

bool PictureStore::size(int index, int& width, int& height) {
    auto picture = full(index);
    width = picture ? picture->width : 0;
    height = picture ? picture->height : 0;
    return picture != nullptr;
}

std::shared_ptr<const Plane> PictureStore::channel(int index, int channel, int maxWidth,
                                                   int maxHeight) {
    if (channel != 0 && channel != 1)
        return nullptr;
    if (channel == 1 && !hasAlpha(index))
        return nullptr;
    auto picture = full(index);
    if (!picture)
        return nullptr;
    int width = 0, height = 0;
    fitSize(picture->width, picture->height, maxWidth, maxHeight, width, height);
    // The key uses the fitted size, so different limits that fit to the same size share one
    // derived plane.
    const auto key = std::make_tuple(index, channel, width, height);
    {
        std::lock_guard lock(tableMutex_);
        if (auto found = derived_.find(key); found != derived_.end())
            return found->second;
    }

    // Scale in premultiplied form so transparent pixels do not bleed their colour.
    const Plane* source = picture.get();
    Plane scaled;
    if (width != picture->width || height != picture->height) {
        // Wraps the kept decode without copying it; the stride is width*4 because planes have no
        // row padding.
        QImage wrapped(picture->pixels.data(), picture->width, picture->height, picture->width * 4,
                       QImage::Format_RGBA8888);
        QImage small = wrapped.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                           .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGBA8888);
        scaled.width = small.width();
        scaled.height = small.height();
        scaled.channels = 4;
        scaled.pixels.resize(std::size_t(scaled.width) * scaled.height * 4);
        for (int y = 0; y < scaled.height; ++y)
            std::copy_n(small.constScanLine(y), scaled.width * 4,
                        scaled.pixels.data() + std::size_t(y) * scaled.width * 4);
        source = &scaled;
    }

    auto plane = std::make_shared<Plane>();
    plane->width = source->width;
    plane->height = source->height;
    // Colour drops the alpha byte, keeping 3 bytes per pixel; alpha keeps only byte 3, 1 per
    // pixel.
    plane->channels = channel == 0 ? 3 : 1;
    const std::size_t n = std::size_t(source->width) * source->height;
    plane->pixels.resize(n * plane->channels);
    const std::uint8_t* in = source->pixels.data();
    std::uint8_t* out = plane->pixels.data();
    if (channel == 0) {
        for (std::size_t i = 0; i < n; ++i, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    } else {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = in[i * 4 + 3];
    }

    std::lock_guard lock(tableMutex_);
    // Another thread may have built the same key while the lock was free; its plane is then
    // returned and this one discarded.
    auto [it, inserted] = derived_.emplace(key, std::move(plane));
    if (inserted) {
        derivedOrder_.push_back(key);
        derivedBytes_ += it->second->pixels.size();
        auto result = it->second;
        // Same rule as keepDecoded, with the fixed kDerivedBudget: the entry just added is at the
        // back and always survives.
        while (derivedBytes_ > kDerivedBudget && derivedOrder_.size() > 1) {
            auto oldest = derived_.find(derivedOrder_.front());
            derivedBytes_ -= oldest->second->pixels.size();
            derived_.erase(oldest);
            derivedOrder_.pop_front();
        }
        return result;
    }
    return it->second;
}

// Picture mutexes are taken one at a time and then tableMutex_, so no thread ever holds two
// picture mutexes.
void PictureStore::dropDecoded() {
    for (std::size_t i = 0; i < full_.size(); ++i) {
        std::lock_guard lock(*pictureMutex_[i]);
        full_[i].reset();
    }
    std::lock_guard lock(tableMutex_);
    derived_.clear();
    derivedOrder_.clear();
    derivedBytes_ = 0;
    decodedOrder_.clear();
    decodedBytes_ = 0;
}

// Holding the registry mutex means no store can finish its destructor while the loop runs.
void dropAllDecodedPictures() {
    std::lock_guard lock(registryMutex());
    for (PictureStore* store : registry())
        store->dropDecoded();
}

} // namespace vel
