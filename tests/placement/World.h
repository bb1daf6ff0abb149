#pragma once

#include "LayerList.h"
#include "PlacementSettings.h"
#include "RawImage.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Render;
class SetupLayer;
class VelLayer;

// Settings kept in memory.
class MapSettings : public PlacementSettings {
public:
    std::string value(const std::string& section, const std::string& key) const override;
    void setValue(const std::string& section, const std::string& key,
                  const std::string& value) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

// Warnings recorded instead of shown.
class RecordedDialogs : public UserDialogs {
public:
    std::vector<std::string> warnings;
    void showWarning(const std::string& caption, const std::string& text) override {
        warnings.push_back(caption + ": " + text);
    }
    std::optional<std::string> getOpenFileName(const std::vector<Filter>&) override {
        return std::nullopt;
    }
};

// Content files made in code; each picture fills its frame exactly unless
// said otherwise.
namespace content {
std::string folder();
// 2D, opaque w x h picture of one colour, real height in inches.
std::string flat(const std::string& name, int width, int height, double realHeight,
                 unsigned rgb = 0x808080);
// Image-set content whose front view (azimuth 0, seen from -y) is red and
// every other view blue; kind 2 (2.5D) or 3 (3D).
std::string frontRed(int kind);
// 3D+ box 20 x 20 x 40 inches: its -y face red, the others blue.
std::string frontRedBox();
// A thin box 1 x 2 x 0.1 (y up) packed by vel-pack with --height 72.
std::string packedBox();
} // namespace content

// The composition, the render service and the placement state for one test:
// a background photograph of the given size (display factor 1), the setup
// attached, and the placement object a post of 60 inches (300 pixels).
class PlacementWorld : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the background with this picture.
    void setPhoto(const RawImage& photo);
    // Calibrates through the placement object: foot at (column, base),
    // drawn height base - top, horizon row.
    void calibrate(int column, int base, int top, int horizon);
    void settle();
    static Render& render();

    LayerList list;
    MapSettings settings;
    RecordedDialogs dialogs;
};

// The one content client of the test program (re-created after a test that
// replaced it).
void restoreContentClient();
