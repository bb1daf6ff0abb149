#pragma once

#include "BackgroundLayer.h"
#include "CompositionHooks.h"
#include "Layer.h"
#include "LayerList.h"
#include "RawImage.h"

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// A picture of one colour.
inline RawImage solidImage(int w, int h, int channels, std::vector<uint8_t> pixel) {
    std::vector<uint8_t> data(static_cast<size_t>(w) * h * channels);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = pixel[i % channels];
    return RawImage(w, h, channels, data.data());
}

// A fixed view size for layers that are not in a list.
class FixedView : public ViewSizeSource {
public:
    FixedView(int w, int h) : w_(w), h_(h) {}
    void getViewSize(int& width, int& height) const override {
        width = w_;
        height = h_;
    }
    void resize(int w, int h) {
        w_ = w;
        h_ = h;
    }

private:
    int w_;
    int h_;
};

// The layer kind the tests stack: the base layer that also counts its
// display rebuilds and places itself at full resolution by the factor, as
// the content layers do.
class TestLayer : public Layer {
public:
    TestLayer() = default;
    TestLayer(int w, int h, std::vector<uint8_t> rgba = {200, 100, 50, 255}) {
        setSourceImage(solidImage(w, h, 4, std::move(rgba)));
        Layer::rebuildDisplay();
    }
    void rebuildDisplay() override {
        ++rebuilds;
        Layer::rebuildDisplay();
    }
    void getFinalTopLeft(int& x, int& y, double factor, int offsetX, int offsetY) const override {
        int ax = 0, ay = 0, w = 0, h = 0;
        getPosition(ax, ay);
        getFinalSize(factor, w, h);
        x = static_cast<int>((ax - offsetX) * factor) - w / 2;
        y = static_cast<int>((ay - offsetY) * factor) - h;
    }
    int rebuilds = 0;
};

class TestLayerFactory : public LayerFactory {
public:
    std::unique_ptr<Layer> makeContentLayer() override { return std::make_unique<TestLayer>(); }
};

// A setup block whose record is one integer.
class TestSetup : public SetupRecordIO {
public:
    void writeRecord(std::ostream& out) override { out << value << '\n'; }
    bool readRecord(std::istream& in) override { return static_cast<bool>(in >> staged); }
    void commitRecord(bool read) override {
        if (read)
            value = staged;
        ++commits;
    }
    void discardRecord() override { ++discards; }
    int value = 7;
    int staged = 0;
    int commits = 0;
    int discards = 0;
};

// Records every notification.
class RecordingNotifier : public ViewNotifier {
public:
    void repaintView() override { ++repaints; }
    void refreshLayerList() override { ++refreshes; }
    void backgroundChanged() override { ++backgrounds; }
    int repaints = 0;
    int refreshes = 0;
    int backgrounds = 0;
};

// Records queued requests and carries immediate ones out at once.
class RecordingRequests : public RenderRequests {
public:
    struct Entry {
        Layer* layer;
        UpdateKind kind;
        ViewLevel level;
    };
    bool queueUpdate(Layer* layer, UpdateKind kind, ViewLevel level, double) override {
        std::lock_guard<std::mutex> g(mutex);
        queued.push_back({layer, kind, level});
        return true;
    }
    void updateNow(Layer* layer, UpdateKind kind, ViewLevel level, double factor) override {
        {
            std::lock_guard<std::mutex> g(mutex);
            immediate.push_back({layer, kind, level});
        }
        if (carryOutImmediate)
            composition::carryOut(*layer, kind, level, factor);
    }
    void forgetLayer(Layer* layer) override {
        std::lock_guard<std::mutex> g(mutex);
        forgotten.push_back(layer);
    }
    std::mutex mutex;
    std::vector<Entry> queued;
    std::vector<Entry> immediate;
    // Off: immediate requests are only recorded, as if a worker had yet to
    // carry them out.
    bool carryOutImmediate = true;
    std::vector<Layer*> forgotten;
};

// Installs the hooks for one test and removes them afterwards.
class HookScope {
public:
    HookScope(ViewNotifier* n, RenderRequests* r, UserDialogs* d = nullptr) {
        composition::setViewNotifier(n);
        composition::setRenderRequests(r);
        composition::setUserDialogs(d);
    }
    ~HookScope() {
        composition::setViewNotifier(nullptr);
        composition::setRenderRequests(nullptr);
        composition::setUserDialogs(nullptr);
    }
};

// A background of the given size handed over in memory.
inline std::unique_ptr<BackgroundLayer> memoryBackground(int w, int h,
                                                         std::vector<uint8_t> rgb = {10, 20, 30}) {
    auto bg = std::make_unique<BackgroundLayer>();
    bg->setPhoto(solidImage(w, h, 3, std::move(rgb)));
    return bg;
}
