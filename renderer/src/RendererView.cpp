// Viewing parameters, the GL camera and item transforms, and what the item
// covers on screen.
#include "Renderer.h"

#include "Gl.h"
#include "GlMatrices.h"
#include "ViewMath.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// The unnamed parameters are ignored. An invalid rotation order changes nothing, because the check
// comes before any state is written. The frustum takes the window's aspect.
void Renderer::setPreviewObjectViewingParameters(double rotX, double rotY, double rotZ, char* order,
                                                 double tx, double ty, double tz, double itemScale,
                                                 bool, double opacity, double shadowA,
                                                 double shadowB, double fieldOfView, double eyeX,
                                                 double eyeY, double eyeZ, double targetX,
                                                 double targetY, double targetZ, double, double,
                                                 double, double zNear, double zFar, int windowY,
                                                 int windowX, bool mirrorItem, RENDER_TYPE type) {
    if (!render::isRotationOrder(order))
        return;
    applyViewingParameters(viewingParameters(rotX, rotY, rotZ, order, tx, ty, tz, itemScale,
                                             opacity, fieldOfView, eyeX, eyeY, eyeZ, targetX,
                                             targetY, targetZ, zNear, zFar, mirrorItem),
                           windowY, windowX, type);
    renderQuality = QUALITY_PREVIEW;
    deriveFrustumLightAndView(double(windowResolutionX) / windowResolutionY, shadowA, shadowB);
    // This reset uses wider start values than the preview passes, which set their own before
    // measuring.
    resetDrawnExtent(9999999.0, -9999999.0);
}

// Derives the frustum from field of view, near distance and aspect. The light comes from the
// shadow direction turned by the item's Y rotation. The eye vector is written into viewVector, and
// nothing is written if that is null.
void Renderer::deriveFrustumLightAndView(double aspect, double shadowA, double shadowB) {
    const render::Frustum f = render::frustumFor(viewing.fov, viewing.nearDistance, aspect);
    frustumLeft = f.left;
    frustumRight = f.right;
    frustumBottom = f.bottom;
    frustumTop = f.top;
    const render::LightPosition light =
        render::lightFromShadowDirection(shadowA, shadowB, viewing.rotationY);
    std::memcpy(lightPosition, light.v, sizeof lightPosition);
    calculateEyeVector(viewing, viewVector.get());
}

// Like the preview set-up, but the aspect comes from the final image size and quality is set for a
// final render. It does nothing on an invalid instance or rotation order.
void Renderer::setFinalObjectViewingParameters(
    double rotX, double rotY, double rotZ, char* order, double tx, double ty, double tz,
    double itemScale, bool, double opacity, double shadowA, double shadowB, double fieldOfView,
    double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ, double,
    double, double, double zNear, double zFar, int windowY, int windowX, int imageHeight,
    int imageWidth, bool mirrorItem, RENDER_TYPE type) {
    if (!instanceValid)
        return;
    if (!render::isRotationOrder(order))
        return;
    applyViewingParameters(viewingParameters(rotX, rotY, rotZ, order, tx, ty, tz, itemScale,
                                             opacity, fieldOfView, eyeX, eyeY, eyeZ, targetX,
                                             targetY, targetZ, zNear, zFar, mirrorItem),
                           windowY, windowX, type);
    finalHeight = imageHeight;
    finalWidth = imageWidth;
    renderQuality = QUALITY_1;
    deriveFrustumLightAndView(double(finalWidth) / finalHeight, shadowA, shadowB);
    // The library hands out the mesh and images seen from the new view vector.
    try {
        // If this fails for lack of memory, the instance is marked invalid, so the entry points
        // that check instanceValid return early afterwards.
        setVELInstance(instance);
    } catch (const std::bad_alloc&) {
        instanceValid = 0;
    }
}

// Packs the arguments into one value. A zero Z translation becomes 0.00001: its absolute value is
// the focus distance that accFrustum divides by during jittered passes.
Renderer::ViewingParameters Renderer::viewingParameters(
    double rotX, double rotY, double rotZ, const char* order, double tx, double ty, double tz,
    double itemScale, double opacity, double fieldOfView, double eyeX, double eyeY, double eyeZ,
    double targetX, double targetY, double targetZ, double zNear, double zFar, bool mirrorItem) {
    ViewingParameters v;
    v.rotationX = rotX;
    v.rotationY = rotY;
    v.rotationZ = rotZ;
    // Copies the whole fixed-size order field from the caller's string, which the callers have
    // already checked with isRotationOrder.
    std::memcpy(v.rotationOrder, order, sizeof v.rotationOrder);
    v.translationX = tx;
    v.translationY = ty;
    v.translationZ = tz == 0.0 ? 0.00001 : tz;
    v.scale = itemScale;
    v.shadowOpacity = opacity;
    v.fov = fieldOfView;
    v.nearDistance = zNear;
    v.farDistance = zFar;
    v.eye = {eyeX, eyeY, eyeZ};
    v.target = {targetX, targetY, targetZ};
    v.mirror = mirrorItem;
    return v;
}

void Renderer::applyViewingParameters(const ViewingParameters& parameters, int windowY, int windowX,
                                      RENDER_TYPE type) {
    viewing = parameters;
    windowResolutionY = windowY;
    windowResolutionX = windowX;
    renderType = type;
}

// Returns false and keeps the old order if the string is rejected; otherwise copies 4 bytes.
bool Renderer::setRotationOrderString(const char* order) {
    if (!render::isRotationOrder(order))
        return false;
    std::memcpy(viewing.rotationOrder, order, 4);
    return true;
}

// The eye is taken from the location. The clone is kept as the view vector only if it is a Vector;
// otherwise it is destroyed here and the view vector is left empty.
void Renderer::setCameraLocation(VELapi::Vector* location) {
    if (!location)
        return;
    viewing.eye = {location->x(), location->y(), location->z()};
    VELapi::Param* view = location->clone();
    viewVector.reset(dynamic_cast<VELapi::Vector*>(view));
    if (!viewVector && view)
        view->destroy(VELapi::kDestroySingle);
}

// The item's rotations and translation turn into a view vector in the item's own space, about its
// centre of volume when one exists.
void Renderer::calculateEyeVector(const ViewingParameters& v, VELapi::Vector* out) {
    if (!out)
        return;
    render::Vec3 centre;
    if (centerOfVolume)
        centre = {centerOfVolume->x(), centerOfVolume->y(), centerOfVolume->z()};
    const render::Vec3 local =
        render::itemLocalViewVector(v.rotationX, v.rotationY, v.rotationZ, v.translationX,
                                    v.translationY, v.translationZ, centre);
    out->setX(local.x);
    out->setY(local.y);
    out->setZ(local.z);
}

// Applies the window perspective to whichever matrix is current; the caller chooses the matrix
// mode.
void Renderer::gl_setViewport() {
    render::glPerspective(viewing.fov, double(windowResolutionX) / windowResolutionY,
                          viewing.nearDistance, viewing.farDistance);
}

// Looks from eye to target with +Y as up.
void Renderer::gl_setCamera() {
    const auto& eye = viewing.eye;
    const auto& target = viewing.target;
    render::glLookAt(eye[0], eye[1], eye[2], target[0], target[1], target[2], 0.0, 1.0, 0.0);
}

// Translate, rotate in the order's letters, then scale. GL applies the last call to vertices
// first. So for order "xyz", a vertex is scaled, rotated about z, then y, then x, then translated.
void Renderer::setTransformationStack() {
    const ViewingParameters& v = viewing;
    glTranslatef(GLfloat(v.translationX), GLfloat(v.translationY), GLfloat(v.translationZ));
    if (render::isRotationOrder(v.rotationOrder)) {
        for (int i = 0; i < 3; ++i) {
            switch (v.rotationOrder[i]) {
            case 'x':
                glRotatef(GLfloat(v.rotationX), 1.0f, 0.0f, 0.0f);
                break;
            case 'y':
                glRotatef(GLfloat(v.rotationY), 0.0f, 1.0f, 0.0f);
                break;
            case 'z':
                glRotatef(GLfloat(v.rotationZ), 0.0f, 0.0f, 1.0f);
                break;
            default:
                break;
            }
        }
    } else {
        // With an invalid order, only translation and scale are applied.
        std::printf("ERROR setting transformation stack\n");
    }
    glScalef(GLfloat(v.scale), GLfloat(v.scale), GLfloat(v.scale));
}

void Renderer::getBoundingBox() {
    render::BoundingBox box;
    // The count is the smaller of vertexCount and the stored triples, so the read never passes the
    // vector's end. On failure the previous box and diagonal stay.
    if (!render::boundingBoxOf(vertices.data(), std::min(vertexCount, int(vertices.size() / 3)),
                               box))
        return;
    std::memcpy(boundingBox, box.corners, sizeof boundingBox);
    boundingBoxDiagonal = box.diagonal;
}

// Needs both vertices and an allocated centre object; otherwise the centre is left as it was.
void Renderer::calculateCenterOfVolume() {
    if (vertices.empty() || !centerOfVolume)
        return;
    const render::Vec3 c = render::centreOfVolume(vertices.data(), int(vertices.size() / 3));
    centerOfVolume->set(c.x, c.y, c.z);
}

double Renderer::getMeshMaxLength(int& axis) {
    return render::meshMaxLength(vertices.data(), int(vertices.size() / 3), axis);
}

void Renderer::resetDrawnExtent(double minimum, double maximum) {
    minX = minY = minimum;
    maxX = maxY = maximum;
}

// Caches the matrices once so setMinMaxXY need not query GL for every vertex. Matrix changes made
// before endExtentBatch are not seen.
void Renderer::beginExtentBatch() {
    glGetDoublev(GL_MODELVIEW_MATRIX, extentModelview);
    glGetDoublev(GL_PROJECTION_MATRIX, extentProjection);
    glGetIntegerv(GL_VIEWPORT, extentViewport);
    extentBatch = true;
}

void Renderer::endExtentBatch() {
    extentBatch = false;
}

// Projects one object-space point to window coordinates, rounds it, and widens the extent.
// Clamping limits the whole extent to the window, not only this point. Example: a point at x −20
// on an 800 window leaves minX at 0.
void Renderer::setMinMaxXY(double x, double y, double z, bool clamp) {
    if (!extentRecording)
        return;
    if (!extentBatch) {
        glGetDoublev(GL_MODELVIEW_MATRIX, extentModelview);
        glGetDoublev(GL_PROJECTION_MATRIX, extentProjection);
        glGetIntegerv(GL_VIEWPORT, extentViewport);
    }
    GLdouble wx = 0.0, wy = 0.0, wz = 0.0;
    gluProject(x, y, z, extentModelview, extentProjection, extentViewport, &wx, &wy, &wz);
    const double rx = render::roundWindowCoordinate(wx);
    const double ry = render::roundWindowCoordinate(wy);
    minX = std::min(minX, rx);
    minY = std::min(minY, ry);
    maxX = std::max(maxX, rx);
    maxY = std::max(maxY, ry);
    if (clamp) {
        minY = std::clamp(minY, 0.0, double(windowResolutionY));
        maxY = std::clamp(maxY, 0.0, double(windowResolutionY));
        minX = std::clamp(minX, 0.0, double(windowResolutionX));
        maxX = std::clamp(maxX, 0.0, double(windowResolutionX));
    }
}

// Finds the window depth range of the bounding-box corners under the current matrices. The start
// values let any corner replace them.
void Renderer::getClipCoordinates(double& maxDepth, double& minDepth) {
    maxDepth = 0.0;
    minDepth = 99999.0;
    GLdouble modelview[16];
    GLdouble projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (const auto& corner : boundingBox) {
        GLdouble wx = 0.0, wy = 0.0, wz = 0.0;
        gluProject(corner[0], corner[1], corner[2], modelview, projection, viewport, &wx, &wy, &wz);
        maxDepth = std::max(maxDepth, wz);
        minDepth = std::min(minDepth, wz);
    }
}

Renderer::VIEW_TEST_ERROR Renderer::depthRangeTest(double minDepth, double maxDepth) {
    return VIEW_TEST_ERROR(render::depthRangeTest(minDepth, maxDepth));
}

// Leaves the projection holding the window perspective and the modelview holding only the camera,
// in modelview mode.
void Renderer::loadWindowCamera() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    render::glPerspective(viewing.fov, double(windowResolutionX) / windowResolutionY,
                          viewing.nearDistance, viewing.farDistance);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gl_setCamera();
}

// Moves the near and far planes in steps of 1 until the box's depths pass depthRangeTest, with at
// most 360000 tries. If no step fits, the original planes return.
void Renderer::adjustClipppingPlanes() {
    // Start from this item's own camera: the context may still hold the
    // matrices of the window's set-up, made before the viewing parameters.
    loadWindowCamera();
    setTransformationStack();
    const double savedNear = viewing.nearDistance;
    const double savedFar = viewing.farDistance;
    constexpr int kMaxSteps = 360000;
    bool fits = false;
    for (int step = 0; step < kMaxSteps; ++step) {
        double maxDepth = 0.0, minDepth = 0.0;
        getClipCoordinates(maxDepth, minDepth);
        const VIEW_TEST_ERROR test = depthRangeTest(minDepth, maxDepth);
        if (test == VIEW_OK) {
            fits = true;
            break;
        }
        if (test == VIEW_FAR_CLIPS)
            viewing.farDistance += 1.0;
        else if (test == VIEW_NEAR_TOO_CLOSE)
            viewing.nearDistance += 1.0;
        else if (test == VIEW_FAR_TOO_DISTANT)
            viewing.farDistance -= 1.0;
        // Each try rebuilds the camera and item transform so the next depth test sees the moved
        // planes.
        loadWindowCamera();
        setTransformationStack();
    }
    if (!fits) {
        viewing.nearDistance = savedNear;
        viewing.farDistance = savedFar;
    }
    // The frustum follows the near distance, which may have moved; the camera is then reloaded
    // without the item transform.
    const render::Frustum f = render::frustumFor(viewing.fov, viewing.nearDistance,
                                                 double(windowResolutionX) / windowResolutionY);
    frustumLeft = f.left;
    frustumRight = f.right;
    frustumBottom = f.bottom;
    frustumTop = f.top;
    loadWindowCamera();
}
