#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "ContentData.h"

namespace vel {

// A decoded picture or one channel of it: rows top to bottom, no padding.
struct Plane {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;
};

// Decodes the pictures of one content file on first use and keeps the
// results within a byte budget (the oldest dropped first), so repeated
// queries only copy. Any thread may call any operation: each picture's decode
// runs under that picture's own mutex, the tables of kept decodes and derived
// planes under tableMutex_; no thread holds two picture mutexes at once.
class PictureStore {
public:
    // Full decodes kept per content file; more are decoded again when asked for.
    static constexpr std::size_t kDecodedBudget = std::size_t(256) << 20;

    explicit PictureStore(const std::vector<EncodedPicture>& pictures,
                          std::size_t decodedBudget = kDecodedBudget);
    ~PictureStore();
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    // The channel (0 colour RGB, 1 alpha) of picture index, scaled down to fit
    // maxWidth x maxHeight keeping its aspect (0 for no limit). Null when the
    // picture cannot be decoded or lacks the channel.
    [[nodiscard]] std::shared_ptr<const Plane> channel(int index, int channel, int maxWidth,
                                                       int maxHeight);
    // Full size of a picture without keeping more than its decode.
    [[nodiscard]] bool size(int index, int& width, int& height);
    [[nodiscard]] int count() const { return static_cast<int>(pictures_.size()); }
    [[nodiscard]] bool hasAlpha(int index) const;

    // Forgets every decoded picture (the next query decodes again).
    void dropDecoded();

    // Bytes of full decodes kept (for tests and benchmarks).
    [[nodiscard]] std::size_t decodedBytes();

private:
    std::shared_ptr<const Plane> full(int index);
    static std::shared_ptr<const Plane> decode(const EncodedPicture& encoded);
    // Records a new decode and drops the oldest others past the budget.
    void keepDecoded(int index, const std::shared_ptr<const Plane>& plane);

    const std::vector<EncodedPicture>& pictures_;
    const std::size_t decodedBudget_;
    std::vector<std::unique_ptr<std::mutex>> pictureMutex_;
    std::vector<std::shared_ptr<const Plane>> full_; // guarded by pictureMutex_[i]
    std::mutex tableMutex_;
    std::map<std::tuple<int, int, int, int>, std::shared_ptr<const Plane>>
        derived_;                                             // guarded by tableMutex_
    std::deque<std::tuple<int, int, int, int>> derivedOrder_; // guarded by tableMutex_
    std::size_t derivedBytes_ = 0;                            // guarded by tableMutex_
    // Kept decodes, oldest first, with the plane each entry counted.
    std::deque<std::pair<int, std::shared_ptr<const Plane>>>
        decodedOrder_;             // guarded by tableMutex_
    std::size_t decodedBytes_ = 0; // guarded by tableMutex_
};

// Scales a plane down to fit maxWidth x maxHeight (0: no limit), keeping aspect.
void fitSize(int width, int height, int maxWidth, int maxHeight, int& outWidth, int& outHeight);

// Every live store drops its decoded pictures (used to measure cold queries).
void dropAllDecodedPictures();

} // namespace vel
