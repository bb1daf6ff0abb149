#pragma once

#include "CompositionHooks.h"
#include "Layer.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kWarningCaption = "Quorvane Photoloom Warning";
inline constexpr const char* kMissingBackgroundText =
    "Could not open the specified background image.\nPlease select the correct image file.";
inline constexpr const char* kUntitledName = "Untitiled";

// The filters of every dialog that chooses a photograph, in this order.
const std::vector<UserDialogs::Filter>& photoFileFilters();

// The photograph everything is composed on. From a file only the path is
// kept and the picture is reloaded whenever needed; a photograph handed over
// in memory keeps its full-resolution picture as sourceImage. For the view it
// holds a copy reduced by the display factor.
// Threads: setViewState/resetViewState run under the render service's work
// lock on whichever thread asked; renderFinal on the final-render worker;
// setDisplayFactor and setPhoto on the user-interface thread. The path is
// guarded by pathMutex_, the factor and sizes are atomics.
class BackgroundLayer : public Layer {
public:
    BackgroundLayer();
    BackgroundLayer(const BackgroundLayer& other);
    ~BackgroundLayer() override;

    // Replaces dest with the full-resolution photograph as 3 channels.
    void renderFinal(RawImage& dest, double factor, int offsetX, int offsetY,
                     bool withShadow) override;
    void setViewState(ViewLevel level) override;
    void resetViewState(double factor) override;
    void getTopLeft(int& x, int& y) const override;
    void getDisplaySize(int& w, int& h) const override;
    [[nodiscard]] int readRecord(std::istream& in) override;
    int writeRecord(std::ostream& out) const override;

    void setFilePath(const std::string& path);
    std::optional<std::string> getFilePath() const;
    // With full: the path (nullopt without one). Without: the file's name
    // after the last separator, or "Untitiled" when there is no path.
    std::optional<std::string> getFileName(bool full) const;
    void setPhoto(const RawImage& image);
    void getFullSize(int& w, int& h) const;
    double getDisplayFactor() const { return displayFactor_.load(std::memory_order_relaxed); }
    double getFullFactor() const { return 1.0 / getDisplayFactor(); }
    void setDisplayFactor(double factor);
    // Stores the factor without rebuilding, for a layer not loaded yet.
    void presetDisplayFactor(double factor) { displayFactor_.store(factor); }
    // 0: no photograph yet, -1: from a file, 1: handed over in memory.
    int getImageOrigin() const { return imageOrigin_.load(std::memory_order_relaxed); }
    // Warns, offers the file dialog, and takes the chosen file if it loads.
    void relocateMissingFile();

    // Reads the record without loading the photograph; false when damaged.
    [[nodiscard]] bool readRecordFields(std::istream& in);

private:
    // Loads the photograph file into sourceImage, relocating it on failure.
    void loadFromFile();
    void recordFullSize();

    std::optional<std::string> filePath_; // guarded by pathMutex_
    mutable std::mutex pathMutex_;
    std::atomic<double> displayFactor_{1.0};
    std::atomic<int> imageOrigin_{0};
    std::atomic<int> fullWidth_{0};
    std::atomic<int> fullHeight_{0};
};
