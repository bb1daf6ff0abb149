#pragma once

#include "BackoffLock.h"
#include "RawImage.h"
#include "UpdateRequest.h"

#include <atomic>
#include <cmath>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

class QPainter;

// Answers the view's size in view pixels (the background as displayed);
// 0 × 0 when there is no background. Implemented by the layer list.
class ViewSizeSource {
public:
    virtual ~ViewSizeSource() = default;
    virtual void getViewSize(int& width, int& height) const = 0;
};

// Base of everything stacked on the photograph: a picture and an optional
// shadow, each as delivered (source) and as shown (display, with colour
// adjustment and opacity), an anchor kept as fractions of the view, a scale,
// three angles and the layer's project record.
// Threads: the display images are read by the final-render worker and
// rebuilt by the updater or the user-interface thread; every read or
// replacement of displayImage/shadowDisplay happens under tryLock/unlock.
// The source images are replaced only by whoever runs the layer's view-state
// work (under the render service's work lock); sourceImage is swapped under
// its own mutex, so that a rebuild of the display from another thread reads
// a whole picture. Geometry and colour fields are
// atomics so any thread may read them.
class Layer {
public:
    Layer();
    Layer(const Layer& other);
    Layer& operator=(const Layer&) = delete;
    virtual ~Layer();

    // The view whose size positions are relative to (not owned; may be null).
    void setView(const ViewSizeSource* view) { view_.store(view, std::memory_order_relaxed); }
    const ViewSizeSource* view() const { return view_.load(std::memory_order_relaxed); }
    void getViewSize(int& width, int& height) const;

    virtual const RawImage& getDisplayImage() const { return displayImage_; }
    virtual const RawImage& getDisplayShadow() const { return shadowDisplay_; }
    virtual void getPosition(int& x, int& y) const;
    virtual void setPosition(int x, int y);
    virtual void moveBy(int dx, int dy);
    // Whether the layer may stand at (x, y) (content layers: only on the
    // photograph's ground); setPosition and moveBy refuse other points.
    virtual bool acceptsPosition(int /*x*/, int /*y*/) const { return true; }
    // Distance from (x, y) to the picture's top-left when inside it, else -1.
    virtual int hitTest(int x, int y) const;
    virtual double getScale() const { return scale_.load(std::memory_order_relaxed); }
    virtual void setScale(double scale);
    virtual void addScale(double delta);
    // Angles and scales stay finite: a NaN or infinity could not be written
    // to a project and read back.
    virtual void setTilt1(double v) {
        if (std::isfinite(v))
            tilt1_.store(v, std::memory_order_relaxed);
    }
    virtual void addTilt1(double v) { setTilt1(getTilt1() + v); }
    virtual void setTilt2(double v) {
        if (std::isfinite(v))
            tilt2_.store(v, std::memory_order_relaxed);
    }
    virtual void addTilt2(double v) { setTilt2(getTilt2() + v); }
    virtual void setRotation(double v) {
        if (std::isfinite(v))
            rotation_.store(v, std::memory_order_relaxed);
    }
    virtual void addRotation(double v) { setRotation(getRotation() + v); }
    double getTilt1() const { return tilt1_.load(std::memory_order_relaxed); }
    double getTilt2() const { return tilt2_.load(std::memory_order_relaxed); }
    double getRotation() const { return rotation_.load(std::memory_order_relaxed); }
    virtual bool isManualOrder() const { return manualOrder_.load(std::memory_order_relaxed); }
    virtual void setManualOrder(bool manual) {
        manualOrder_.store(manual, std::memory_order_relaxed);
    }

    // Draws the layer into the view (shadow first when asked and present).
    virtual void draw(QPainter& painter, bool withShadow);
    // As draw, but gives up at once (drawing nothing more, false) when a
    // worker holds the layer's pictures, or when it has no picture and one is
    // needed; the user-interface thread's painting never waits for a render.
    [[nodiscard]] bool tryDraw(QPainter& painter, bool withShadow, bool needPicture = false);
    // Blends the layer at full resolution into dest (3 channels). The
    // background instead replaces dest with the full-resolution photograph.
    virtual void renderFinal(RawImage& dest, double factor, int offsetX, int offsetY,
                             bool withShadow);
    // The layer and its shadow as separate full-resolution pictures with
    // their top-left positions; a missing shadow comes back null at 0, 0.
    virtual void renderSeparate(std::unique_ptr<RawImage>& image, int& x, int& y,
                                std::unique_ptr<RawImage>& shadow, int& shadowX, int& shadowY,
                                double factor, bool withShadow, int offsetX, int offsetY);
    virtual void setViewState(ViewLevel level);
    virtual void resetViewState(double factor);

    virtual void getTopLeft(int& x, int& y) const;
    virtual void getFinalTopLeft(int& x, int& y, double factor, int offsetX, int offsetY) const;
    virtual void getSourceSize(int& w, int& h) const;
    virtual void getDisplaySize(int& w, int& h) const;
    virtual void getFinalSize(double factor, int& w, int& h) const;
    virtual bool hasShadow() const { return shadowOn_.load(std::memory_order_relaxed); }
    void setShadowOn(bool on) { shadowOn_.store(on, std::memory_order_relaxed); }
    virtual void getShadowTopLeft(int& x, int& y) const;
    virtual void getFinalShadowTopLeft(int& x, int& y, double factor, int offsetX,
                                       int offsetY) const;
    virtual void getShadowSourceSize(int& w, int& h) const;
    virtual void getShadowDisplaySize(int& w, int& h) const;
    virtual void getFinalShadowSize(int& w, int& h) const;
    virtual void toggleMirror();
    virtual bool isMirrored() const { return mirrored_.load(std::memory_order_relaxed); }
    virtual bool canMirror() const { return false; }
    virtual void setHue(int v);
    virtual void setBrightness(int v);
    virtual void setSaturation(int v);
    virtual int getHue() const { return hue_.load(std::memory_order_relaxed); }
    virtual int getBrightness() const { return brightness_.load(std::memory_order_relaxed); }
    virtual int getSaturation() const { return saturation_.load(std::memory_order_relaxed); }
    virtual void setOpacity(int v);
    virtual int getOpacity() const { return opacity_.load(std::memory_order_relaxed); }
    virtual void setShadowOpacity(int v);
    virtual int getShadowOpacity() const { return shadowOpacity_.load(std::memory_order_relaxed); }
    virtual void moveShadowBy(int dx, int dy);
    virtual void setShadowOffset(int x, int y);
    virtual void getShadowOffset(int& x, int& y) const;

    // Reads the record into this layer; -1 for an unknown version or a
    // damaged record (then the layer is left as it was).
    [[nodiscard]] virtual int readRecord(std::istream& in);
    virtual int writeRecord(std::ostream& out) const;
    virtual double applyScale(double v) const { return v * getScale(); }
    virtual void setRendering(bool rendering) {
        rendering_.store(rendering, std::memory_order_relaxed);
    }
    bool isRendering() const { return rendering_.load(std::memory_order_relaxed); }
    virtual std::string getName() const;
    virtual void setName(const std::string& name);
    virtual void getViewStatePosition(int& x, int& y) const;
    virtual void rebuildDisplay();
    virtual void rebuildShadowDisplay();
    // The stored picture (not a copy): valid until the source is replaced,
    // so only for whoever replaces it (the layer's view-state work).
    virtual const RawImage& getSourceImage() const { return *sourceSnapshot(); }
    virtual const RawImage& getShadowSource() const { return shadowSource_; }
    virtual void setSourceImage(const RawImage& image);
    virtual void setShadowSource(const RawImage& image);
    virtual void getRelativePosition(double& x, double& y) const;
    void setRelativePosition(double x, double y);

    // Alpha-blends image, stretched from its nominal size (sw, sh) to cover
    // (tw, th), with its top-left at (x, y) into the 3-channel dest.
    static void composite(RawImage& dest, const RawImage& image, int x, int y, int sw, int sh,
                          int tw, int th);

    [[nodiscard]] virtual bool tryLock() { return busy_.tryLock(); }
    virtual bool unlock() { return busy_.unlock(); }
    // Repeats tryLock until it holds the lock.
    void lock();
    // Holds a layer's lock for a scope (lock on entry, unlock on every way
    // out, an exception included).
    class Hold {
    public:
        explicit Hold(Layer& layer) : layer_(layer) { layer_.lock(); }
        ~Hold() { layer_.unlock(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        Layer& layer_;
    };

    // The back-off counter that every layer's busy lock shares.
    static BackoffCounter& lockBackoff();

protected:
    // Where the last view state was computed (getViewStatePosition).
    void setViewStatePosition(int x, int y) {
        stateX_.store(x, std::memory_order_relaxed);
        stateY_.store(y, std::memory_order_relaxed);
    }
    // Rebuilds displayImage from sourceImage with the given adjustment.
    void rebuildDisplayWith(int hue, int brightness, int saturation, int opacity);
    // Rebuilds displayImage from another picture than sourceImage.
    void rebuildDisplayFrom(const RawImage& source);
    void rebuildDisplayFrom(const RawImage& source, int hue, int brightness, int saturation,
                            int opacity);
    // Replaces images under the layer's lock.
    void replaceDisplay(RawImage image);
    void replaceSource(RawImage image);
    // Takes the display picture's pixels out (under the lock), leaving it
    // empty; for a caller that rebuilds the display right afterwards.
    RawImage takeDisplay();
    // The displayed size of displayImage, readable from any thread.
    void getDisplayImageSize(int& w, int& h) const;
    // Reads the record's fields into this layer; false when damaged or of an
    // unknown version. Subclasses use it to parse into a scratch layer first.
    [[nodiscard]] bool readBaseRecord(std::istream& in);
    // Whether values read from a record lie within recordLimits.
    [[nodiscard]] static bool recordedValuesInRange(double rx, double ry, double scale,
                                                    double tilt1, double tilt2, double rotation,
                                                    int hue, int brightness, int saturation,
                                                    int opacity, int shadowOpacity);
    // Copies every recorded field of other into this layer.
    void copyRecordedFields(const Layer& other);

private:
    // What the display picture was last built from; a rebuild from the same
    // source with the same settings is skipped (it would copy the same bytes).
    struct DisplayKey {
        uint64_t sourceVersion = 0; // 0: not built from sourceImage
        int hue = 0, brightness = 0, saturation = 0, opacity = 0;
        bool operator==(const DisplayKey&) const = default;
    };
    void buildDisplay(const RawImage& source, const DisplayKey& key);

    // The source is shared out as snapshots: a display rebuild on the
    // user-interface thread keeps the picture it started from alive while
    // the updater puts a new one in place.
    std::shared_ptr<const RawImage> sourceSnapshot() const;
    std::shared_ptr<const RawImage> sourceImage_; // guarded by sourceMutex_
    mutable std::mutex sourceMutex_;
    RawImage displayImage_; // guarded by busy_
    RawImage shadowSource_;
    RawImage shadowDisplay_; // guarded by busy_
    DisplayKey displayKey_;  // guarded by busy_
    std::atomic<uint64_t> sourceVersion_{1};

    std::atomic<const ViewSizeSource*> view_{nullptr};
    std::atomic<double> relX_{0.0};
    std::atomic<double> relY_{0.0};
    std::atomic<int> stateX_{-500};
    std::atomic<int> stateY_{-500};
    std::atomic<int> shadowDX_{0};
    std::atomic<int> shadowDY_{0};
    std::atomic<int> hue_{0};
    std::atomic<int> brightness_{0};
    std::atomic<int> saturation_{0};
    std::atomic<int> opacity_{100};
    std::atomic<int> shadowOpacity_{100};
    std::atomic<bool> shadowOn_{false};
    std::atomic<double> scale_{1.0};
    std::atomic<double> rotation_{0.0};
    std::atomic<double> tilt1_{0.0};
    std::atomic<double> tilt2_{0.0};
    std::atomic<bool> manualOrder_{false};
    std::atomic<bool> mirrored_{false};
    std::atomic<bool> rendering_{false};
    BackoffLock busy_;
    std::string name_; // guarded by nameMutex_: the panel may read it while a worker copies it
    mutable std::mutex nameMutex_;
    // Sizes of the four pictures, kept beside them so any thread may ask.
    std::atomic<int> sourceW_{0}, sourceH_{0};
    std::atomic<int> displayW_{0}, displayH_{0};
    std::atomic<int> shadowW_{0}, shadowH_{0};
};

// What a layer record may hold; a record outside these ranges is refused.
namespace recordLimits {
inline constexpr double kMaxRelative = 1000.0; // anchor, in view sizes from the top-left
inline constexpr double kMinScale = 1e-12;     // above 0: setScale takes any positive value
inline constexpr double kMaxScale = 1e5;
inline constexpr double kMaxAngle = 1e9;   // degrees; turns add up, but not to infinity
inline constexpr int kMaxHue = 360;        // degrees
inline constexpr int kMaxAdjustment = 100; // brightness and saturation, percent
} // namespace recordLimits

// Reading helpers shared by the records of the composition.
namespace record {
// Reads a length-prefixed byte string: whitespace is skipped after the
// length, then exactly length bytes are read. Fails on a negative length or
// when the stream ends first; memory grows only with bytes actually read.
[[nodiscard]] bool readBytes(std::istream& in, long long length, std::string& out);
[[nodiscard]] bool readInt(std::istream& in, int& value);
[[nodiscard]] bool readDouble(std::istream& in, double& value);
} // namespace record
