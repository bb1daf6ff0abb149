#pragma once

#include "VelLayer.h"

#include <iosfwd>
#include <string>

// The placement object: a content item of known real height that the user
// stretches over a real object standing on the photograph's ground. Its
// anchor is its foot point; its own picture comes from the content's image for
// the current heading (not from the renderer), drawn with its bottom centre on
// the anchor; only its shadow is rendered.
class SetupLayer : public VelLayer {
public:
    // Loads the placement content at contentPath.
    explicit SetupLayer(const std::string& contentPath);
    ~SetupLayer() override;

    // Layer
    // The Setup view keeps the foot at or below the horizon itself.
    bool acceptsPosition(int, int) const override { return true; }
    void setPosition(int x, int y) override;
    void moveBy(int dx, int dy) override;
    void setScale(double scale) override;
    void addScale(double delta) override;
    void setViewState(ViewLevel level) override;
    void resetViewState(double factor) override;
    void getTopLeft(int& x, int& y) const override;
    void getDisplaySize(int& w, int& h) const override;
    [[nodiscard]] int readRecord(std::istream& in) override;
    int writeRecord(std::ostream& out) const override;
    // The renderer always receives scale 1 for the placement object.
    double applyScale(double) const override { return 1.0; }
    void getViewStatePosition(int& x, int& y) const override;

    // The content's "Height", truncated to whole units (0 without content).
    int objectHeight() const { return objectHeight_.load(); }
    // Loads new placement content (types 1 to 4 only) keeping the pixels per
    // unit; false, and the old content kept, for any other content.
    [[nodiscard]] bool setContent(const std::string& path);
    // The content's own picture size for the current heading.
    void computeBaseSize(int& width, int& height);
    // Drawn height per unit of object height (0 when the height is 0).
    double heightScale() const;
    // View pixels per pixel of the full-size photograph (1 without one).
    double viewScale() const;
    void setHeightScale(double pixelsPerUnit);
    void renderPlacementImage();
    void renderShadowOnly();

    // The placement layer's own record: the Layer record, then version 1,
    // stepValue and heightScale. parseRecord only reads (for staged loads).
    struct Record;
    [[nodiscard]] static bool parseRecord(std::istream& in, Record& record);
    void applyRecord(const Record& record);

private:
    void configureContent(); // "Jitter" 0, "Cast Shadows" 1, base size, height
    std::atomic<int> baseWidth_{0}, baseHeight_{0};
    std::atomic<int> objectHeight_{0};
};

struct SetupLayer::Record {
    Layer base;
    int stepValue = 0;
    double heightScale = 0.0;
};
