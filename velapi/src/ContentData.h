#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vel {

class PictureStore;

// One picture as stored in a content file: encoded bytes (PNG or JPEG) and
// what is known without decoding it.
struct EncodedPicture {
    std::vector<unsigned char> bytes;
    std::string mimeType = "image/png";
    bool hasAlpha = true;
    bool oneSided = false; // 3D+ only: faces using it are seen from the front only
    int width = 0;         // read from the picture's header by finish()
    int height = 0;
};

// One view of image-set content. Lengths in inches, picture rows top to bottom.
struct ViewInfo {
    double azimuth = 0.0;   // degrees; 0: seen from -y, 90: seen from -x
    double elevation = 0.0; // degrees above the ground
    int frame = 0;          // animation frame (3.5D)
    int picture = 0;        // index into ContentData::pictures
    double inchesPerPixel = 1.0;
    double footX = 0.0; // pixel column of the ground point under the item
    double footY = 0.0; // pixel row of the ground point (usually the picture height)
};

// A parameter as the content file declares it.
struct ParamDecl {
    std::string name;
    bool isDouble = false;
    double value = 0.0;
    double minimum = 0.0;
    double maximum = 1.0;
    int unit = 0;
};

// Triangles of 3D+ content in content coordinates (z up, inches).
struct MeshData {
    std::vector<double> vertices;       // x y z
    std::vector<double> texCoords;      // u v per vertex (same indexing as vertices)
    std::vector<int> triangles;         // three vertex indices
    std::vector<int> trianglePicture;   // picture index per triangle
    std::vector<unsigned char> colours; // r g b per vertex; empty when the content has none
};

enum class ContentKind : int { k2D = 1, k25D = 2, k3D = 3, k35D = 4, k3DPlus = 5 };

// Everything a content file holds. Immutable once loaded; shared by every
// instance made from the same file. The picture store caches decoded pictures
// and is itself thread-safe.
struct ContentData {
    ContentKind kind = ContentKind::k2D;
    std::string name;
    double realHeight = 68.0; // inches
    std::vector<ParamDecl> params;
    std::vector<EncodedPicture> pictures;
    std::vector<ViewInfo> views; // image-set content
    MeshData mesh;               // 3D+ content
    int frameCount = 1;

    std::shared_ptr<PictureStore> store; // set by finish()

    // Adds the parameters every item has (when missing) and the picture store.
    void finish();
    [[nodiscard]] bool isImageSet() const { return kind != ContentKind::k3DPlus; }
};

// The parameters every content item carries, in panel order.
void addStandardParams(ContentData& data);

} // namespace vel
