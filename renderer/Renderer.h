#pragma once

#include "Mesh.h"
#include "RenderBitmap.h"
#include "RendererExport.h"
#include "TileRender.h"

#include <velapi/VELapi.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace render {
struct JitterTables;
// Releases a content-library object the way the library asks for.
struct ContentObjectDeleter {
    int flag = VELapi::kDestroySingle;
    void operator()(VELapi::BaseObject* object) const {
        if (object)
            object->destroy(flag);
    }
};
template <typename T> using ContentPtr = std::unique_ptr<T, ContentObjectDeleter>;
} // namespace render

class RendererTestAccess;

// Renders one content item offscreen with GL for a camera the program gives it
// and hands back RGBA buffers. Not thread-safe: one thread at a time drives a
// renderer (the render service serialises its threads); every entry point that
// touches GL makes the render window current on the calling thread and releases
// it on return, so the next call may come from another thread.
class Renderer {
public:
    using RenderBitmap = render::RenderBitmap;
    using Mesh = render::Mesh;
    using TileRender = render::TileRender;

    enum RENDER_TYPE { RENDER_SHADOW = 1, RENDER_OBJECT = 2 };
    enum RENDER_QUALITY {
        QUALITY_1 = 1,
        QUALITY_2 = 2,
        QUALITY_3 = 3,
        QUALITY_4 = 4,
        QUALITY_5 = 5,
        QUALITY_6 = 6,
        QUALITY_8 = 7,
        QUALITY_PREVIEW = 8,
    };
    enum VIEW_TEST_ERROR {
        VIEW_OK = 0,
        VIEW_NEAR_TOO_CLOSE = 4,
        VIEW_FAR_TOO_DISTANT = 5,
        VIEW_FAR_CLIPS = 6
    };
    enum CHANNEL { CHANNEL_RGB = 0, CHANNEL_ALPHA = 1, CHANNEL_RGBA = 2 };

    RENDERER_API explicit Renderer(const VELapi* api);
    // The vector argument is not used.
    RENDERER_API Renderer(const VELapi* api, VELapi::Instance* instance, VELapi::Vector* unused,
                          int width, int height);
    RENDERER_API Renderer(const VELapi* api, VELapi::Vector* target, int width, int height);
    // Copies take the settings and viewing parameters, never the item's data or
    // buffers, so two renderers never free the same memory.
    RENDERER_API Renderer(const Renderer& other);
    RENDERER_API Renderer& operator=(const Renderer& other);
    RENDERER_API ~Renderer();

    // Makes the instance the current item and opens the render window; false
    // (and no window) when the instance is not valid.
    RENDERER_API bool initializeRenderState(VELapi::Instance* instance, double rotX, double rotY,
                                            double rotZ, int width, int height, RENDER_TYPE type);

    RENDERER_API void setPreviewObjectViewingParameters(
        double rotX, double rotY, double rotZ, char* rotationOrder, double tx, double ty, double tz,
        double scale, bool castShadows, double shadowOpacity, double shadowA, double shadowB,
        double fov, double eyeX, double eyeY, double eyeZ, double targetX, double targetY,
        double targetZ, double upX, double upY, double upZ, double zNear, double zFar, int windowY,
        int windowX, bool mirror, RENDER_TYPE type);
    RENDERER_API void setFinalObjectViewingParameters(
        double rotX, double rotY, double rotZ, char* rotationOrder, double tx, double ty, double tz,
        double scale, bool castShadows, double shadowOpacity, double shadowA, double shadowB,
        double fov, double eyeX, double eyeY, double eyeZ, double targetX, double targetY,
        double targetZ, double upX, double upY, double upZ, double zNear, double zFar, int windowY,
        int windowX, int finalHeight, int finalWidth, bool mirror, RENDER_TYPE type);

    // Final render at full quality: x = y = -1 asks for the whole final image,
    // anything else for the item's rectangle only. Returns a new RGBA buffer
    // (rows top to bottom, free with delete[]) and its rectangle in final-image
    // pixels, y counted from the top; null and zeros for an invalid instance.
    RENDERER_API unsigned char* RenderOffScreen(int& x, int& y, int& width, int& height);
    // Quick picture of the item or its shadow for the render window: a new RGBA
    // buffer of width x height pixels that covers coveredWidth x coveredHeight
    // window pixels with its top-left at (x, y), y counted from the top.
    // cropToWindow cuts an image-set picture to the visible part.
    RENDERER_API unsigned char* RenderOffScreenPreview(int& x, int& y, int& width, int& height,
                                                       int& coveredWidth, int& coveredHeight,
                                                       bool cropToWindow);

    // A result buffer; it then belongs to the caller (free with delete[]).
    RENDERER_API unsigned char* ReturnBuffer(CHANNEL channel);

    RENDERER_API bool setRotationOrderString(const char* order);
    RENDERER_API void setCameraLocation(VELapi::Vector* location);
    RENDERER_API void setVELInstance(VELapi::Instance* instance);
    // Sets up the tile renderer for a final render, cropped to the item or whole.
    RENDERER_API void initializeFinalTileRenderParams(bool crop);
    // The window rectangle (x, y from the bottom, width, height) the item or its shadow covers.
    RENDERER_API void getPreviewBoundingRegion(int& x, int& y, int& width, int& height);

    RENDERER_API void clean();
    RENDERER_API void cleanALL();
    RENDERER_API void cacheGeoMesh(bool keep);
    RENDERER_API void cacheTexMesh(bool keep);
    RENDERER_API void cacheImgData(bool keep);

    RENDERER_API void setRenderQuality(RENDER_QUALITY quality);
    RENDERER_API RENDER_QUALITY getRenderQuality() const;
    RENDERER_API void setRenderType(RENDER_TYPE type);
    RENDERER_API const VELapi::Vector* getCenterOfVolume() const;
    RENDERER_API int getMaxXResolution() const;
    RENDERER_API int getMaxYResolution() const;
    RENDERER_API double getViewHeight() const;
    RENDERER_API int getWindowResolutionX() const;
    RENDERER_API int getWindowResolutionY() const;
    RENDERER_API void setWindowResolution(int x, int y);
    RENDERER_API void setPreviewScale(int scale);
    RENDERER_API int getPreviewScale() const;

    // Puts a handler for fatal signals in front of the ones installed before;
    // it passes every signal on to them.
    RENDERER_API static void SetExceptionHandler();
    RENDERER_API static void UnsetExceptionHandler();

private:
    friend class ::RendererTestAccess;

    static const VELapi* velAPI;
    static constexpr int VERY_HIGH = 1000;

    // Where the item stands and the camera it is seen with, as the program's
    // viewing-parameter calls give them: degrees and content units. The clip
    // planes may then be moved to fit the item.
    struct ViewingParameters {
        double rotationX = 0.0;
        double rotationY = 0.0;
        double rotationZ = 0.0;
        char rotationOrder[4] = {'x', 'y', 'z', 0};
        double translationX = 0.0;
        double translationY = 0.0;
        double translationZ = 0.0;
        double scale = 1.0;
        double shadowOpacity = 0.2;
        double fov = 35.0;
        double nearDistance = 0.1;
        double farDistance = 9999.0;
        std::array<double, 3> eye{};
        std::array<double, 3> target{};
        bool mirror = false;
    };

    // A result buffer that the renderer owns until ReturnBuffer hands it to
    // the caller; asking again then gives the same address, which the
    // renderer never frees.
    class ResultBuffer {
    public:
        unsigned char* get() const { return owned ? owned.get() : handedOut; }
        void reset(std::unique_ptr<unsigned char[]> pixels = nullptr) {
            owned = std::move(pixels);
            handedOut = nullptr;
        }
        unsigned char* handOut() {
            if (owned)
                handedOut = owned.release();
            return handedOut;
        }

    private:
        std::unique_ptr<unsigned char[]> owned;
        unsigned char* handedOut = nullptr; // the caller's
    };

    // Per-image data of 3D+ content.
    struct ImageSlot {
        int width = 0;
        int height = 0;
        int textureSide = 0;
        std::vector<unsigned char> pixels; // RGBA, kept for re-upload
        unsigned glName = 0;
        unsigned char hasAlpha = 0;
        unsigned char twoSided = 0;
    };

    // What the content library's textureMesh gives for one direction: the
    // pictures and, per face, which picture and texture coordinates it takes.
    struct TexturedFaces {
        render::ContentPtr<VELapi::TextureMesh> mesh;
        std::vector<render::ContentPtr<VELapi::Image>> images;
        std::vector<double> texCoords; // 2 a coordinate
        std::vector<int> faceTextures; // 4 a face: three coordinate indices, image index
    };

    // What the content library gives for one direction of image-set content:
    // the mesh that places the picture and its texture records.
    struct ImageSetSide {
        TexturedFaces textures;
        render::ContentPtr<VELapi::GeometryMesh> geoMesh;
        int faceCount = 0;
        int vertexCount = 0;
        std::vector<double> vertices; // 3 a vertex
        std::vector<int> faces;       // 6 a face
    };

    void setDefaults();
    void makeNULL();
    void init();
    void del();
    void InitializeOpenGL();
    static void reshape(int width, int height);
    bool determineContentType();
    void loadContentMeshes();
    void Load3DPlusImages();
    void LoadCachedImages();
    void deleteNon3DPlusData();
    void loadNon3DPlusData();
    // The instance's textureMesh for a direction; false when the library
    // refuses it (what it handed out is taken all the same, so nothing leaks).
    bool fetchTextureMesh(const VELapi::Vector* direction, TexturedFaces& out) const;
    void fetchImageSetSide(const VELapi::Vector* direction, ImageSetSide& side);
    void IntitalizeShadowTextureMemory();
    void getNon3DPlusContentDimensions(int& x, int& y, int& height, int& width);
    void getNon3DPlusShadowDimensions(int& x, int& y, int& height, int& width);
    void drawNon3DPlusDropShadow(const double* a, const double* b, const double* c,
                                 const double* d);
    void drawNon3DPlusShadowMesh();
    bool openRenderWindow(unsigned mode);
    void destroyRenderWindow();
    void initJitter();

    // The item-local view vector of these viewing parameters.
    void calculateEyeVector(const ViewingParameters& parameters, VELapi::Vector* out);
    // The exported calls' arguments as one value; the order must be a
    // rotation order already.
    static ViewingParameters viewingParameters(double rotX, double rotY, double rotZ,
                                               const char* order, double tx, double ty, double tz,
                                               double scale, double shadowOpacity, double fov,
                                               double eyeX, double eyeY, double eyeZ,
                                               double targetX, double targetY, double targetZ,
                                               double zNear, double zFar, bool mirror);
    void applyViewingParameters(const ViewingParameters& parameters, int windowY, int windowX,
                                RENDER_TYPE type);
    // The frustum for this aspect ratio, the light from the shadow direction
    // and the item-local view vector, from the applied viewing parameters.
    void deriveFrustumLightAndView(double aspect, double shadowA, double shadowB);
    void gl_setCamera();
    // Projection for the window's aspect ratio and this item's camera on the
    // model-view matrix.
    void loadWindowCamera();
    // Reports the sub-image the tile loop covers and clears the buffers for
    // the passes; the shadow of image-set content clears to green.
    void beginFinalPasses(int& x, int& y, int& width, int& height, float clearGreen);
    void gl_setViewport();
    void setTransformationStack();
    void getBoundingBox();
    void calculateCenterOfVolume();
    void getClipCoordinates(double& maxDepth, double& minDepth);
    VIEW_TEST_ERROR depthRangeTest(double minDepth, double maxDepth);
    void adjustClipppingPlanes();
    void setMinMaxXY(double x, double y, double z, bool clamp);
    double getMeshMaxLength(int& axis);
    void resetDrawnExtent(double minimum, double maximum);
    enum class FaceFilter { All, WithoutAlpha, WithAlpha };
    // A face's three corners in drawing coordinates; false for a damaged face.
    bool faceCorners(int face, double corners[3][3]) const;
    // The picture a face is textured with (null for none) and its three
    // texture coordinates, scaled to the texture's power-of-two side.
    const ImageSlot* faceTexture(int face, double uv[3][2]) const;
    void drawFaces(FaceFilter filter);
    // Records the drawn extent of every face without drawing.
    void measureFaces();
    // Between these, setMinMaxXY projects with the matrices and viewport
    // read once at the start (the drawers change neither while drawing).
    void beginExtentBatch();
    void endExtentBatch();
    // premultiplied: the final colour pass, whose colour is weighted by the
    // texture's alpha as the averaged passes weight it by coverage; else the
    // texture's own colour (previews, extents).
    void drawAllObjects(bool premultiplied = false);
    void draw3DPlusDropShadow(const double* a, const double* b, const double* c, const double* d);
    void drawShadowMesh();
    bool faceImageHasAlpha(int face) const;
    void drawRGBObjects();
    void drawAlphaObjects();
    std::unique_ptr<unsigned char[]> render_rgb(int& x, int& y, int& width, int& height);
    // The alpha pass, kept as alphaBuffer; the pointer stays the renderer's.
    unsigned char* render_alpha_opaque(int& x, int& y, int& width, int& height);
    std::unique_ptr<unsigned char[]> finalNon3dplusRender(int& x, int& y, int& width, int& height);
    std::unique_ptr<unsigned char[]> renderFinalNon3dPlusShadow(int& x, int& y, int& width,
                                                                int& height);
    std::unique_ptr<unsigned char[]> renderOffScreen3DPlus(int& x, int& y, int& width, int& height);
    std::unique_ptr<unsigned char[]> previewRender(int& x, int& y, int& width, int& height,
                                                   int& coveredWidth, int& coveredHeight,
                                                   bool cropToWindow);
    std::unique_ptr<unsigned char[]> previewRender3DPlus(int& x, int& y, int& width, int& height,
                                                         int& coveredWidth, int& coveredHeight);
    std::unique_ptr<unsigned char[]> previewRenderImageSet(int& x, int& y, int& width, int& height,
                                                           int& coveredWidth, int& coveredHeight,
                                                           bool cropToWindow);
    std::unique_ptr<unsigned char[]> getRenderRGBABuffer(int& x, int& y, int& width, int& height);
    void getNormalizedBoundingBox(double& right, double& top, double& left, double& bottom);
    void drawGroundShadow(const double* a, const double* b, const double* c, const double* d,
                          bool imageSet);

    // The final-render pass structure shared by every drawing pass: for each
    // tile, `passes` draws (jittered unless one), each read back and averaged
    // into the tile renderer's final image.
    void accumulateTiles(const std::function<void()>& drawPass);

    double viewHeight = 0.0;
    ResultBuffer rgbBuffer; // no render keeps its colour pass apart: stays empty
    ResultBuffer alphaBuffer;
    ResultBuffer rgbaBuffer;
    RENDER_TYPE renderType = RENDER_OBJECT;
    int instanceValid = 0;
    std::vector<unsigned char> scratch;
    VELapi::Instance* instance = nullptr;
    render::ContentPtr<VELapi::Vector> viewVector;
    bool extentBatch = false;
    bool extentRecording = true; // off during final passes

    double extentModelview[16] = {};
    double extentProjection[16] = {};
    int extentViewport[4] = {};
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
    ViewingParameters viewing;
    // Derived from the viewing parameters.
    double frustumLeft = 0.0;
    double frustumRight = 0.0;
    double frustumBottom = 0.0;
    double frustumTop = 0.0;
    float lightPosition[4] = {0.0f, 1000.0f, -100.0f, 1.0f};
    int maxTextureSize = 0;
    bool keepGeoMesh = false;
    bool keepTexMesh = false;
    bool keepImgData = false;
    bool reloadTexMesh = false;
    bool imagesNeedLoading = false;
    bool reloadGeoMesh = false;
    bool is3DPlus = false;
    render::ContentPtr<VELapi::GeometryMesh> geoMesh;
    std::unique_ptr<Mesh> mesh;
    std::vector<double> vertices;             // 3 a vertex, content coordinates
    std::vector<int> faces;                   // 6 a face, the first three vertex indices
    std::vector<unsigned char> vertexColours; // 3 a vertex (RGB); empty when the content has none
    TexturedFaces textures;
    render::ContentPtr<VELapi::Vector> centerOfVolume;
    render::ContentPtr<VELapi::Vector> spareVector;
    RENDER_QUALITY renderQuality = QUALITY_PREVIEW;
    int windowResolutionX = 512;
    int windowResolutionY = 512;
    TileRender tileRender;
    int finalWidth = 0;
    int finalHeight = 0;
    int faceCount = 0;
    int vertexCount = 0;
    std::vector<ImageSlot> images;
    int imageCount = 0;
    int previewScale = 200;
    // Image-set content, loaded again for every render.
    ImageSetSide shadowSide;
    ImageSetSide contentSide;
    int silhouetteWidth = 0;
    int silhouetteHeight = 0;
    int shadowTextureSide = 0;
    RenderBitmap pictureAlpha;  // 1 byte a pixel
    RenderBitmap pictureColour; // 3 bytes a pixel
    int pictureWidth = 0;
    int pictureHeight = 0;
    std::unique_ptr<int> shadowTexture;
    int shadowTextureStorage = 0; // side the shadow texture was allocated with
    int renderWindow = 0;
    std::unique_ptr<render::JitterTables> jitter;
    double boundingBox[8][3] = {};
    double boundingBoxDiagonal = 0.0;
    int maxXResolution = 0;
    int maxYResolution = 0;
};
