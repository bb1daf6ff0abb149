#pragma once

#include "Placer.h"
#include "SetupLayer.h"

#include <Renderer.h>

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

class LayerList;
class PlacementSettings;
class QPainter;
class SetupLayer;

// What the user set in the Setup step (horizon, placement object, light,
// shadows switch, horizon colour) and the operations that feed the camera and
// the renderer. One process-wide instance (Setup::instance()).
// Threads: everything that changes the setup, the camera or the placement
// layer runs on the user-interface thread. Workers read the light, the
// shadows switch and the camera (as an immutable snapshot) while rendering;
// those reads take no lock of this class beyond the camera's swap mutex.
class Setup {
public:
    // Interaction modes of the Setup view.
    enum InteractionMode { kNoInteraction = 0, kDragHorizon = 1, kManipulateObject = 2 };
    // Actions of setupDrag.
    enum DragAction { kActionMove = 2, kActionTurn = 3, kActionScale = 4 };

    static Setup& instance();
    ~Setup();

    // The composition the setup measures (not owned; null detaches).
    void attach(LayerList* list);
    LayerList* layerList() const { return list_.load(); }
    // Where "SetupVEL" and "Quality" live (not owned; null: none stored).
    void setSettings(PlacementSettings* settings) { settings_.store(settings); }
    PlacementSettings* settings() const { return settings_.load(); }
    // The program folder (ending with '/'): the default placement content is
    // "setup.vel" there.
    void setProgramFolder(const std::string& folder);
    std::string programFolder() const;

    Placer& placer() { return placer_; }
    const Placer& placer() const { return placer_; }
    std::shared_ptr<const placement::Camera> camera() const { return placer_.camera(); }

    // Gathers the calibration inputs from the background and the placement
    // layer and calibrates; false when they give no camera (the previous one
    // stays). User-interface thread.
    bool recalibrate();
    // Background height × horizon fraction, truncated.
    int horizonRow() const;
    double horizonFractionForRow(int row) const;
    double horizonFraction() const { return horizonFraction_.load(); }
    // Clamped to [0, 1].
    void setHorizonFraction(double fraction);

    // Each clamped to [-1, 1]; queues the placement layer for its shadow alone.
    void setLightDirection(double x, double y);
    void getLightDirection(double& x, double& y) const;
    void setCastShadows(bool on);
    bool castShadows() const { return castShadows_.load(); }
    void setHorizonColor(int index) { horizonColor_.store(index); }
    int horizonColor() const { return horizonColor_.load(); }
    // The horizon colour as 0xRRGGBB (any unknown index gives black).
    static unsigned horizonRgb(int index);
    bool setupChanged() const { return setupChanged_.load(); }
    void setSetupChanged(bool changed) { setupChanged_.store(changed); }
    int interactionMode() const { return interactionMode_; }

    // The ground point under (column, row) and the renderer's rotation
    // triple (tiltX, turn, tiltZ); the turn shows heading 180 from the front. False when the pixel
    // is not on the ground in front of the camera (nothing written).
    [[nodiscard]] bool groundPointForLayer(int column, int row, double tiltX, double tiltZ,
                                           double heading, double& x, double& y, double& z,
                                           double& angle1, double& angle2, double& angle3) const;
    // Fill the renderer's viewing parameters for one item on one camera
    // snapshot. False (renderer untouched) when there is no camera, no
    // background, or the item's foot is not on the ground.
    [[nodiscard]] bool setPreviewViewing(Renderer& renderer, int column, int row, double scale,
                                         bool shadows, double factor, double tiltX, double tiltZ,
                                         double heading, bool mirrored,
                                         Renderer::RENDER_TYPE type) const;
    [[nodiscard]] bool setFinalViewing(Renderer& renderer, int column, int row, double scale,
                                       bool shadows, double factor, double tiltX, double tiltZ,
                                       double heading, int& fullWidth, int& fullHeight,
                                       bool mirrored, Renderer::RENDER_TYPE type) const;
    // initializeRenderState when the view has a size; false otherwise or
    // when the renderer refuses the instance.
    bool prepareRenderState(Renderer& renderer, VELapi::Instance* instance, double tiltX,
                            double tiltZ, double heading) const;
    // "Reset Setup" and a new background: horizon in the middle, the
    // placement object back at (W/2, 0.8 H) at scale 1, shadows off, light 0.
    void resetSetup();

    // The placement object.
    std::string placementContentPath();
    // Stores the path and loads it into the placement layer (when there is
    // one), rendering it at once. False, and nothing stored, when the layer
    // refuses the content (not 2D to 3.5D, or unreadable).
    bool setPlacementContentPath(const std::string& path);
    // Creates the placement layer when it is missing; an existing one stays
    // as it is. Null only when it cannot be made (no content library).
    SetupLayer* ensurePlacementLayer();
    SetupLayer* placementLayer() const { return placementLayer_.get(); }
    // Deletes the placement layer (through the render service) and forgets
    // the cached path.
    void destroySetup();

    // The Setup view, drawn and driven by the image view.
    void paintSetupView(QPainter& painter, int width, int height);
    // True when (x, y) grabs the horizon line (vertical-resize cursor).
    bool setupCursorOnHorizon(int x, int y) const;
    // Returns the toolbar's hit code, 2 for the horizon line, else defaultHit.
    int setupMouseDown(int x, int y, int defaultHit);
    void setupDrag(int dx, int dy, int action);
    void enterSetupTab();
    // Re-renders every layer when the setup changed; the caller shows the
    // wait cursor around it.
    void leaveSetupTab();

    // The setup block of a project file: 0, or -1 for an unknown version or
    // a damaged block (then nothing changed).
    void writeSetup(std::ostream& out) const;
    [[nodiscard]] int readSetup(std::istream& in);
    // The block read into a scratch record first, applied later (the layer
    // list applies it only when the whole project record was read).
    struct Block;
    [[nodiscard]] bool parseSetup(std::istream& in, Block& block) const;
    void applySetup(const Block& block);

    // Back to the state at program start (tests, closing the main window).
    void resetState();

private:
    Setup();
    // Deletes the placement layer through the render service.
    void dropPlacementLayer();

    Placer placer_;
    std::atomic<LayerList*> list_{nullptr};
    std::atomic<PlacementSettings*> settings_{nullptr};
    std::string programFolder_;                  // user-interface thread
    std::unique_ptr<SetupLayer> placementLayer_; // user-interface thread
    std::string placementContentPath_;           // user-interface thread; "" until first asked
    int interactionMode_ = kNoInteraction;       // user-interface thread
    std::atomic<bool> castShadows_{false};
    std::atomic<double> lightX_{0.0};
    std::atomic<double> lightY_{0.0};
    std::atomic<int> horizonColor_{0};
    std::atomic<bool> setupChanged_{false};
    std::atomic<double> horizonFraction_{0.5};
};

struct Setup::Block {
    int version = 2;
    double horizonFraction = 0.5;
    int oldA = 0, oldB = 0; // version 1: b places the placement object
    bool castShadows = false;
    double lightX = 0.0, lightY = 0.0;
    int horizonColor = 0;
    bool hasLayer = false;
    SetupLayer::Record layer;
};
