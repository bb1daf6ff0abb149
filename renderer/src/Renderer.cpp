/*
 * Renders a content item in a GL window of its own. The renderer keeps the item, its geometry and
 * texture meshes, the texture pictures, the result buffers and the viewing settings.
 * initializeRenderState is the entry point: it drops the old state, validates the item through
 * setVELInstance (which also loads the meshes of 3D+ content), opens a double-buffered stencil
 * window, sets up GL and computes the bounding box. The keepGeoMesh, keepTexMesh and keepImgData
 * flags decide which loaded data makeNULL spares between renders. velAPI is static, so every
 * Renderer uses the API passed last.
 */
#include "Renderer.h"

#include "Gl.h"
#include "GlContext.h"
#include "Jitter.h"
#include "PictureOps.h"
#include "ViewMath.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using render::gl::Contexts;
using render::gl::ScopedWindow;

constexpr const char* kImageRendererTitle = "VEL Image Renderer";

// Asks the API for a vector object and keeps it only if it really is a Vector; any other object is
// destroyed at once. A null result therefore means there was no API, no object, or an object of
// the wrong type.
render::ContentPtr<VELapi::Vector> newVector(const VELapi* api) {
    if (!api)
        return nullptr;
    VELapi::BaseObject* object = api->createObject(VELapi::kVector);
    auto* vector = dynamic_cast<VELapi::Vector*>(object);
    if (!vector && object)
        object->destroy(VELapi::kDestroySingle);
    return render::ContentPtr<VELapi::Vector>(vector);
}

} // namespace

// Shared by all renderers and overwritten by each constructor; the copy constructor passes the
// current value on.
const VELapi* Renderer::velAPI = nullptr;

// setDefaults creates the vector objects and the default settings before makeNULL clears the data.
// The jitter tables are allocated here but are filled only by init.
Renderer::Renderer(const VELapi* api) : jitter(std::make_unique<render::JitterTables>()) {
    velAPI = api;
    setDefaults();
    makeNULL();
}

// The vector argument is not used. The window size is set last because the second setDefaults call
// has just reset it to 512 x 512.
Renderer::Renderer(const VELapi* api, VELapi::Instance* item, VELapi::Vector*, int width,
                   int height)
    : Renderer(api) {
    instance = item;
    setVELInstance(item);
    setDefaults();
    setWindowResolution(width, height);
}

// Only the target point is taken from the vector, copied component by component, so the caller
// keeps ownership of target.
Renderer::Renderer(const VELapi* api, VELapi::Vector* target, int width, int height)
    : Renderer(api) {
    keepGeoMesh = keepTexMesh = keepImgData = false;
    if (target)
        viewing.target = {target->x(), target->y(), target->z()};
    setWindowResolution(width, height);
}

// Builds a fresh renderer on the shared API, then copies the settings through operator=.
Renderer::Renderer(const Renderer& other) : Renderer(velAPI) {
    *this = other;
}

Renderer& Renderer::operator=(const Renderer& other) {
    if (this == &other)
        return *this;
    // Clearing the keep flags first makes del drop every mesh and picture, so this renderer shares
    // nothing with the other one.
    keepGeoMesh = keepTexMesh = keepImgData = false;
    del();
    // Settings and viewing parameters only: the item's data, buffers and
    // window stay with their owner.
    renderType = other.renderType;
    viewing = other.viewing;
    frustumLeft = other.frustumLeft;
    frustumRight = other.frustumRight;
    frustumBottom = other.frustumBottom;
    frustumTop = other.frustumTop;
    std::memcpy(lightPosition, other.lightPosition, sizeof lightPosition);
    renderQuality = other.renderQuality;
    windowResolutionX = other.windowResolutionX;
    windowResolutionY = other.windowResolutionY;
    finalWidth = other.finalWidth;
    finalHeight = other.finalHeight;
    previewScale = other.previewScale;
    // Copies coordinates into this renderer's own vector objects; if either side has no object,
    // the copy is skipped.
    auto copyVector = [](const render::ContentPtr<VELapi::Vector>& from,
                         render::ContentPtr<VELapi::Vector>& to) {
        if (from && to)
            to->set(from->x(), from->y(), from->z());
    };
    copyVector(other.viewVector, viewVector);
    copyVector(other.centerOfVolume, centerOfVolume);
    return *this;
}

// del releases the data and the window; the shadow texture handle is freed here and in
// setDefaults.
Renderer::~Renderer() {
    del();
    shadowTexture.reset();
}

// Resets the viewing, the window size and the keep flags, and replaces the three vector objects
// with new ones, with the centre placed at the origin. The light is a point (w = 1) at y =
// VERY_HIGH and z = -100. The maximum resolution is read from the screen size.
void Renderer::setDefaults() {
    viewing = ViewingParameters{};
    previewScale = 200;
    windowResolutionX = windowResolutionY = 512;
    keepGeoMesh = keepTexMesh = keepImgData = false;
    centerOfVolume = newVector(velAPI);
    spareVector = newVector(velAPI);
    viewVector = newVector(velAPI);
    if (centerOfVolume)
        centerOfVolume->set(0.0, 0.0, 0.0);
    lightPosition[0] = 0.0f;
    lightPosition[1] = float(VERY_HIGH);
    lightPosition[2] = -100.0f;
    lightPosition[3] = 1.0f;
    renderType = RENDER_OBJECT;
    shadowTexture.reset();
    renderWindow = 0;
    render::gl::screenSize(maxXResolution, maxYResolution);
}

// The result buffers are always freed. The geometry, texture-mesh and picture groups are freed
// only when their keep flag is false, which is how cached data survives between renders.
void Renderer::makeNULL() {
    scratch.clear();
    rgbBuffer.reset();
    alphaBuffer.reset();
    rgbaBuffer.reset();
    if (!keepGeoMesh) {
        geoMesh.reset();
        mesh.reset();
        vertices.clear();
        faces.clear();
        vertexColours.clear();
        faceCount = vertexCount = 0;
    }
    if (!keepTexMesh) {
        textures = TexturedFaces{};
        imageCount = 0;
    }
    if (!keepImgData)
        images.clear();
}

// Full release: the result buffers, the non-3D+ data and the window, then whatever makeNULL's
// flags allow.
void Renderer::del() {
    scratch.clear();
    rgbBuffer.reset();
    alphaBuffer.reset();
    rgbaBuffer.reset();
    // The remaining groups are freed by makeNULL unless their cache flag keeps them.
    deleteNon3DPlusData();
    destroyRenderWindow();
    makeNULL();
}

void Renderer::initJitter() {
    jitter->fill();
}

// Fills the jitter tables, then sets a white clear colour and a zero accumulation clear. The GL
// calls need a current context, so init runs after the window is open.
void Renderer::init() {
    initJitter();
    scratch.clear();
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClearAccum(0.0f, 0.0f, 0.0f, 0.0f);
}

// Window id 0 stands for no window throughout, so a 0 from the context manager means failure.
bool Renderer::openRenderWindow(unsigned mode) {
    renderWindow = Contexts::instance().createWindow(kImageRendererTitle, windowResolutionX,
                                                     windowResolutionY, mode);
    return renderWindow != 0;
}

void Renderer::destroyRenderWindow() {
    if (renderWindow != 0) {
        Contexts::instance().destroyWindow(renderWindow);
        renderWindow = 0;
    }
}

// The order matters. The old data and window go first, then the item is validated (loading the
// meshes of 3D+ content), and only then is the window opened for the GL work that follows.
// keepGeoMesh is cleared so the geometry is always fetched again. Rendering starts at preview
// quality, and an out-of-memory exception anywhere releases everything and returns false.
bool Renderer::initializeRenderState(VELapi::Instance* item, double rotX, double rotY, double rotZ,
                                     int width, int height, RENDER_TYPE type) {
    try {
        ScopedWindow restore(0);
        del();
        deleteNon3DPlusData();
        renderType = type;
        destroyRenderWindow();
        keepGeoMesh = false;
        setVELInstance(item);
        if (!instanceValid)
            return false;
        windowResolutionX = width;
        windowResolutionY = height;
        viewing.rotationX = rotX;
        viewing.rotationY = rotY;
        viewing.rotationZ = rotZ;
        renderQuality = QUALITY_PREVIEW;
        if (!openRenderWindow(render::gl::kModeDouble | render::gl::kModeStencil))
            return false;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        init();
        if (!is3DPlus) {
            shadowTexture = std::make_unique<int>(-1);
            shadowTextureStorage = 0;
            loadNon3DPlusData();
        }
        InitializeOpenGL();
        // Cleared only after InitializeOpenGL has used it to choose between loading the pictures
        // and reusing the cached ones.
        imagesNeedLoading = false;
        getBoundingBox();
        return true;
    } catch (const std::bad_alloc&) {
        del();
        return false;
    }
}

// Sets back-face culling, the projection, the viewport, the camera and the depth test. For 3D+
// content it then loads the pictures anew or re-uploads the cached ones, as setVELInstance
// decided, growing images first so every texture has a slot.
void Renderer::InitializeOpenGL() {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    if (imagesNeedLoading && is3DPlus && int(images.size()) < imageCount)
        images.resize(size_t(imageCount));
    glMatrixMode(GL_PROJECTION);
    gl_setViewport();
    gl_setCamera();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthRange(0.0, 1.0);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    if (is3DPlus) {
        if (imagesNeedLoading)
            Load3DPlusImages();
        else
            LoadCachedImages();
    }
}

void Renderer::reshape(int width, int height) {
    glViewport(0, 0, width, height);
}

// True only when the item's metadata holds an int parameter at this path equal to kContent3DPlus;
// any missing piece or other type counts as not 3D+.
bool Renderer::determineContentType() {
    if (!instance)
        return false;
    render::ContentPtr<VELapi::Metadata> metadata(instance->metadata());
    if (!metadata)
        return false;
    render::ContentPtr<VELapi::Param> param(metadata->getParam("/metadata/content type", 1));
    if (!param)
        return false;
    const auto* type = dynamic_cast<const VELapi::PrimP<int>*>(param.get());
    return type && type->value() == VELapi::kContent3DPlus;
}

// instanceValid is cleared first, so a null item or a failed status leaves it at 0. Pictures are
// reloaded unless some are held and keepImgData is set, and the texture mesh is fetched again
// unless it is kept and present. Only 3D+ content loads meshes here, and running out of memory
// marks the item invalid instead of throwing.
void Renderer::setVELInstance(VELapi::Instance* item) {
    instance = item;
    instanceValid = 0;
    if (!instance)
        return;
    if (render::ContentPtr<VELapi::Status> status{instance->status()})
        instanceValid = status->isValid() ? 1 : 0;
    if (!instanceValid)
        return;
    is3DPlus = determineContentType();
    const bool pixelsHeld =
        !images.empty() && std::any_of(images.begin(), images.end(),
                                       [](const ImageSlot& s) { return !s.pixels.empty(); });
    imagesNeedLoading = !(pixelsHeld && keepImgData);
    reloadTexMesh = !(keepTexMesh && textures.mesh);
    if (!is3DPlus)
        return;
    try {
        loadContentMeshes();
    } catch (const std::bad_alloc&) {
        // Out of memory: the item cannot be drawn, and says so.
        instanceValid = 0;
    }
}

// Resets out, then takes ownership of what the library returns: the mesh, each image (freed as an
// array element) and the image pointer array itself, freed with delete[]. Texture coordinates are
// copied at 2 doubles each and face records at 4 ints each. The library's return value is passed
// on whether or not a mesh came back.
bool Renderer::fetchTextureMesh(const VELapi::Vector* direction, TexturedFaces& out) const {
    out = TexturedFaces{};
    int count = 0;
    VELapi::Image** images = nullptr;
    VELapi::TextureMesh* mesh = nullptr;
    const bool fetched = instance->textureMesh(direction, count, images, mesh);
    out.mesh.reset(mesh);
    if (images) {
        for (int i = 0; i < count; ++i)
            out.images.emplace_back(images[i],
                                    render::ContentObjectDeleter{VELapi::kDestroyArrayElement});
        delete[] images;
    }
    if (out.mesh) {
        const int coords = std::max(out.mesh->coordCount(), 0);
        const int records = std::max(out.mesh->faceCount(), 0);
        if (const double* uv = out.mesh->texCoords())
            out.texCoords.assign(uv, uv + 2 * size_t(coords));
        if (const int* r = out.mesh->faceRecords())
            out.faceTextures.assign(r, r + 4 * size_t(records));
    }
    return fetched;
}

// The geometry is reused only when keepGeoMesh is set and a mesh is held. Otherwise it is fetched
// for the current view vector and copied at 3 doubles per vertex, 6 ints per face and 3 colour
// bytes per vertex. A null vertex or face array sets its count to zero, so the drawing loops find
// nothing to read.
void Renderer::loadContentMeshes() {
    if (reloadTexMesh) {
        if (!fetchTextureMesh(viewVector.get(), textures))
            std::printf("unsuccessful texture mesh loading\n");
        imageCount = int(textures.images.size());
    }
    if (keepGeoMesh && geoMesh) {
        reloadGeoMesh = false;
        return;
    }
    vertices.clear();
    faces.clear();
    vertexColours.clear();
    geoMesh.reset();
    mesh.reset();
    reloadGeoMesh = true;
    geoMesh.reset(instance->geometryMesh(0, viewVector.get()));
    faceCount = vertexCount = 0;
    if (!geoMesh)
        return;
    faceCount = std::max(geoMesh->faceCount(), 0);
    vertexCount = std::max(geoMesh->vertexCount(), 0);
    if (const double* v = geoMesh->vertices())
        vertices.assign(v, v + 3 * size_t(vertexCount));
    else
        vertexCount = 0;
    if (const int* f = geoMesh->faces())
        faces.assign(f, f + 6 * size_t(faceCount));
    else
        faceCount = 0;
    if (const unsigned char* c = geoMesh->vertexColours())
        vertexColours.assign(c, c + 3 * size_t(vertexCount));
    calculateCenterOfVolume();
}

// The RGB and alpha buffers are handed out by their buffer objects. RGBA is built on demand by
// interleaving the two at the window size.
unsigned char* Renderer::ReturnBuffer(CHANNEL channel) {
    switch (channel) {
    case CHANNEL_RGB:
        return rgbBuffer.handOut();
    case CHANNEL_ALPHA:
        return alphaBuffer.handOut();
    case CHANNEL_RGBA: {
        // Needs a colour pass, which no render keeps: nothing to build without one.
        if (!rgbBuffer.get() || !alphaBuffer.get())
            return nullptr;
        const size_t pixels = size_t(windowResolutionX) * size_t(windowResolutionY);
        std::unique_ptr<unsigned char[]> rgba(new (std::nothrow) unsigned char[pixels * 4]);
        if (!rgba)
            return nullptr;
        render::interleaveColourAlpha(rgbBuffer.get(), alphaBuffer.get(), pixels, rgba.get());
        rgbaBuffer.reset(std::move(rgba));
        return rgbaBuffer.handOut();
    }
    }
    return nullptr;
}

void Renderer::clean() {
    del();
}

// Unlike clean, this clears the keep flags first, so cached meshes and pictures are released too.
void Renderer::cleanALL() {
    keepGeoMesh = keepTexMesh = keepImgData = false;
    del();
}

void Renderer::cacheGeoMesh(bool keep) {
    keepGeoMesh = keep;
}
void Renderer::cacheTexMesh(bool keep) {
    keepTexMesh = keep;
}
void Renderer::cacheImgData(bool keep) {
    keepImgData = keep;
}
void Renderer::setRenderQuality(RENDER_QUALITY quality) {
    renderQuality = quality;
}
Renderer::RENDER_QUALITY Renderer::getRenderQuality() const {
    return renderQuality;
}
void Renderer::setRenderType(RENDER_TYPE type) {
    renderType = type;
}
const VELapi::Vector* Renderer::getCenterOfVolume() const {
    return centerOfVolume.get();
}
int Renderer::getMaxXResolution() const {
    return maxXResolution;
}
int Renderer::getMaxYResolution() const {
    return maxYResolution;
}
double Renderer::getViewHeight() const {
    return viewHeight;
}
int Renderer::getWindowResolutionX() const {
    return windowResolutionX;
}
int Renderer::getWindowResolutionY() const {
    return windowResolutionY;
}

// Only records the size; openRenderWindow reads these values when it creates a window.
void Renderer::setWindowResolution(int x, int y) {
    windowResolutionX = x;
    windowResolutionY = y;
}

void Renderer::setPreviewScale(int value) {
    previewScale = value;
}
int Renderer::getPreviewScale() const {
    return previewScale;
}
