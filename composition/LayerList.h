#pragma once

#include "BackgroundLayer.h"
#include "BackoffLock.h"
#include "CompositionHooks.h"
#include "Layer.h"

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class LayerData;
class QAction;
class QMenu;
class QPainter;
class QPoint;
class QWidget;

// Makes the layers that a project record holds (content layers).
class LayerFactory {
public:
    virtual ~LayerFactory() = default;
    virtual std::unique_ptr<Layer> makeContentLayer() = 0;
    // A content layer showing the content file; null when it cannot be loaded.
    virtual std::unique_ptr<Layer> makeContentLayerFor(const std::string& /*contentPath*/) {
        return nullptr;
    }
};

// The setup block's part of the composition's record. Reading only stages
// what it read; the list applies it when the whole record was read.
class SetupRecordIO {
public:
    virtual ~SetupRecordIO() = default;
    virtual void writeRecord(std::ostream& out) = 0;
    [[nodiscard]] virtual bool readRecord(std::istream& in) = 0;
    // Applies the staged record (when one was read) and brings the setup up
    // to date.
    virtual void commitRecord(bool recordWasRead) = 0;
    virtual void discardRecord() = 0;
};

// The composition: the background photograph and the stack of layers above
// it, bottom first. Places: 0 the background, 1 … count the stack.
// Threads: the user-interface thread changes the stack, the final-render
// worker walks it; every walk or change of the stack and the selection is
// under the list lock (lockList/unlockList). The background pointer is
// guarded by backgroundMutex_, a leaf lock. Lock order: list, then the
// render service's queue and work locks, then a layer's own lock (the
// updater rebuilds pictures under the work lock; nothing takes the work or
// queue lock while holding a layer).
class LayerList : public ViewSizeSource {
public:
    LayerList();
    ~LayerList() override;
    LayerList(const LayerList&) = delete;
    LayerList& operator=(const LayerList&) = delete;

    // The full-resolution composite; saved when fileName is given, then
    // shown through the receiver (not when saving failed). False without a
    // background, when the receiver asked to stop, or when saving failed.
    // The stack is walked as a snapshot taken under the list lock: layers
    // render without it, so the view keeps drawing and the user keeps
    // working; a layer removed meanwhile lives until the snapshot lets go.
    [[nodiscard]] bool renderComposite(const std::string* fileName, int format,
                                       CompositeReceiver* receiver);
    void drawView(QPainter& painter, int width, int height);
    // As drawView, but never waits: false (painter untouched) when the list
    // or a layer's pictures are held by a worker at this moment.
    [[nodiscard]] bool tryDrawView(QPainter& painter, int width, int height);
    // Fills packet with the layer at place as full-resolution pictures.
    bool exportLayer(int place, LayerData* packet);

    BackgroundLayer* getBackground() const;
    // A copy of background becomes the background; null removes it.
    void setBackground(const BackgroundLayer* background);
    double getBackgroundScale() const;
    void getBackgroundTopLeft(int& x, int& y) const;
    void getViewSize(int& width, int& height) const override;
    Layer* getSelected() const;

    // Inserts by depth and selects the layer; returns it (owned by the list).
    Layer* addLayer(std::unique_ptr<Layer> layer);
    // A new content layer for the content file with its foot at (x, y) in
    // view pixels, added by depth and queued for its first render. Null (and
    // nothing added) without a factory, when the content cannot be loaded, or
    // when (x, y) is not on the photograph's ground.
    Layer* addContentLayer(const std::string& contentPath, int x, int y);
    // Unlinks the layer at offset (0 the bottom) and hands it back; it is
    // retired when the last holder (a running final render) lets go.
    std::shared_ptr<Layer> removeAt(int offset);
    std::optional<std::string> getNameAt(int place) const;
    void selectAt(int place);
    int getSelectedIndex() const;
    void selectAtPoint(int x, int y);
    int hitToolbar(int x, int y) const;
    void restack(Layer* layer);
    void moveLayer(int from, int to);
    void markForMassEdit(MassEditSession* session);
    // Replaces the composition with the record; -1 (nothing changed) when it
    // is damaged. setupStaged: the setup record already holds a staged block
    // (an old file's own setup), applied or discarded with the rest.
    [[nodiscard]] int readRecord(std::istream& in, bool setupStaged = false);
    int writeRecord(std::ostream& out);
    void requestRender(ViewLevel level);
    Layer* getLayerAt(int place) const;
    std::string nextDefaultName();
    void closeAll();
    int getCount() const;
    void lockList() const;
    void unlockList() const;
    void clearLayers();

    // Shows exec's choice among the layers under (x, y), a popup menu at
    // the point in window's coordinates; true when there was any layer.
    using MenuExec = std::function<QAction*(QMenu& menu, const QPoint& screenPos)>;
    bool chooseLayerAt(int x, int y, QWidget* window, const MenuExec& exec = {});

    // The on-image toolbar (not owned); drawn over the selected layer.
    void setToolbar(Layer* toolbar) { toolbar_.store(toolbar); }
    Layer* toolbar() const { return toolbar_.load(); }
    // Whether layers draw and render their shadows: the installed global
    // setting when there is one (read on any thread, so it must be
    // thread-safe), else the stored flag.
    void setShowShadows(bool on) { showShadows_.store(on); }
    bool showShadows() const { return shadowsSetting_ ? shadowsSetting_() : showShadows_.load(); }
    // Installed once, before workers use the list; an empty one uninstalls.
    void setShadowsSetting(std::function<bool()> setting) { shadowsSetting_ = std::move(setting); }
    void setLayerFactory(LayerFactory* factory) { factory_ = factory; }
    void setSetupRecordIO(SetupRecordIO* setup) { setup_ = setup; }
    SetupRecordIO* setupRecordIO() const { return setup_; }

    // The back-off counter of the list lock, shared by every layer list.
    static BackoffCounter& lockBackoff();

private:
    std::shared_ptr<BackgroundLayer> backgroundRef() const;
    static std::shared_ptr<BackgroundLayer> makeBackground(const BackgroundLayer* copyOf);
    // Shared ownership that retires the layer when the last holder lets go.
    static std::shared_ptr<Layer> share(std::unique_ptr<Layer> layer);
    Layer* addShared(std::shared_ptr<Layer> layer);
    // Depth-sorted insertion; the caller holds the list lock.
    Layer* insertByDepth(std::shared_ptr<Layer> layer);
    int placeOf(const Layer* layer) const;
    [[nodiscard]] int readRecordStaged(std::istream& in, int version,
                                       std::shared_ptr<BackgroundLayer>& newBackground,
                                       std::vector<std::unique_ptr<Layer>>& newLayers,
                                       bool& setupRead);

    std::vector<std::shared_ptr<Layer>> stack_;   // guarded by the list lock
    Layer* selected_ = nullptr;                   // guarded by the list lock
    int nameCounter_ = 1;                         // user-interface thread only
    std::shared_ptr<BackgroundLayer> background_; // guarded by backgroundMutex_
    mutable std::mutex backgroundMutex_;
    mutable BackoffLock locked_;
    std::atomic<Layer*> toolbar_{nullptr};
    std::atomic<bool> showShadows_{true};
    std::function<bool()> shadowsSetting_;
    LayerFactory* factory_ = nullptr;
    SetupRecordIO* setup_ = nullptr;
};
