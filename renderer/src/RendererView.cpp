// Viewing parameters, the GL camera and item transforms, and what the item
// covers on screen.
#include "Renderer.h"

#include "Gl.h"
#include "GlMatrices.h"
#include "ViewMath.h"

#include <cmath>
#include <cstdio>
#include <cstring>

void Renderer::setPreviewObjectViewingParameters(double rotX, double rotY, double rotZ, char* order, double tx,
                                                 double ty, double tz, double itemScale, bool, double opacity,
                                                 double shadowA, double shadowB, double fieldOfView, double eyeX,
                                                 double eyeY, double eyeZ, double targetX, double targetY,
                                                 double targetZ, double, double, double, double zNear, double zFar,
                                                 int windowY, int windowX, bool mirrorItem, RENDER_TYPE type)
{
    if (tz == 0.0)
        tz = 0.00001;
    if (!setRotationOrderString(order))
        return;
    applyViewingParameters(rotX, rotY, rotZ, tx, ty, tz, itemScale, opacity, shadowA, shadowB, fieldOfView, eyeX,
                           eyeY, eyeZ, targetX, targetY, targetZ, zNear, zFar, windowY, windowX, mirrorItem, type);
    renderQuality = QUALITY_PREVIEW;
    deriveFrustumLightAndView(double(windowResolutionX) / windowResolutionY, shadowA, shadowB);
    resetDrawnExtent(9999999.0, -9999999.0);
}

void Renderer::deriveFrustumLightAndView(double aspect, double shadowA, double shadowB)
{
    const render::Frustum f = render::frustumFor(fov, nearDistance, aspect);
    frustumLeft = f.left;
    frustumRight = f.right;
    frustumBottom = f.bottom;
    frustumTop = f.top;
    const render::LightPosition light = render::lightFromShadowDirection(shadowA, shadowB, rotationY);
    std::memcpy(lightPosition, light.v, sizeof lightPosition);
    calculateEyeVector(rotationX, rotationY, rotationZ, translationX, translationY, translationZ, cameraEye.get(),
                       viewVector.get());
}

void Renderer::setFinalObjectViewingParameters(double rotX, double rotY, double rotZ, char* order, double tx,
                                               double ty, double tz, double itemScale, bool, double opacity,
                                               double shadowA, double shadowB, double fieldOfView, double eyeX,
                                               double eyeY, double eyeZ, double targetX, double targetY,
                                               double targetZ, double, double, double, double zNear, double zFar,
                                               int windowY, int windowX, int imageHeight, int imageWidth,
                                               bool mirrorItem, RENDER_TYPE type)
{
    if (tz == 0.0)
        tz = 0.00001;
    if (!instanceValid)
        return;
    if (!setRotationOrderString(order))
        return;
    applyViewingParameters(rotX, rotY, rotZ, tx, ty, tz, itemScale, opacity, shadowA, shadowB, fieldOfView, eyeX,
                           eyeY, eyeZ, targetX, targetY, targetZ, zNear, zFar, windowY, windowX, mirrorItem, type);
    finalHeight = imageHeight;
    finalWidth = imageWidth;
    renderQuality = QUALITY_1;
    deriveFrustumLightAndView(double(finalWidth) / finalHeight, shadowA, shadowB);
    // The library hands out the mesh and images seen from the new view vector.
    try {
        setVELInstance(instance);
    } catch (const std::bad_alloc&) {
        instanceValid = 0;
    }
}

void Renderer::applyViewingParameters(double rotX, double rotY, double rotZ, double tx, double ty, double tz,
                                      double itemScale, double opacity, double, double, double fieldOfView,
                                      double eyeX, double eyeY, double eyeZ, double targetX, double targetY,
                                      double targetZ, double zNear, double zFar, int windowY, int windowX,
                                      bool mirrorItem, RENDER_TYPE type)
{
    rotationX = rotX;
    rotationY = rotY;
    rotationZ = rotZ;
    translationX = tx;
    translationY = ty;
    translationZ = tz;
    scale = itemScale;
    shadowOpacity = opacity;
    fov = fieldOfView;
    if (cameraEye)
        cameraEye->set(eyeX, eyeY, eyeZ);
    if (cameraTarget)
        cameraTarget->set(targetX, targetY, targetZ);
    nearDistance = zNear;
    farDistance = zFar;
    windowResolutionY = windowY;
    windowResolutionX = windowX;
    mirror = mirrorItem;
    renderType = type;
}

bool Renderer::setRotationOrderString(const char* order)
{
    if (!render::isRotationOrder(order))
        return false;
    std::memcpy(rotationOrder, order, 4);
    return true;
}

void Renderer::setCameraLocation(VELapi::Vector* location)
{
    if (!location)
        return;
    // Each field owns its own clone.
    VELapi::Param* eye = location->clone();
    VELapi::Param* view = location->clone();
    cameraEye.reset(dynamic_cast<VELapi::Vector*>(eye));
    viewVector.reset(dynamic_cast<VELapi::Vector*>(view));
    if (!cameraEye && eye)
        eye->destroy(VELapi::kDestroySingle);
    if (!viewVector && view)
        view->destroy(VELapi::kDestroySingle);
}

void Renderer::calculateEyeVector(double rotX, double rotY, double rotZ, double tx, double ty, double tz,
                                  const VELapi::Vector*, VELapi::Vector* out)
{
    if (!out)
        return;
    render::Vec3 centre;
    if (centerOfVolume)
        centre = {centerOfVolume->x(), centerOfVolume->y(), centerOfVolume->z()};
    const render::Vec3 v = render::itemLocalViewVector(rotX, rotY, rotZ, tx, ty, tz, centre);
    out->setX(v.x);
    out->setY(v.y);
    out->setZ(v.z);
}

void Renderer::gl_setViewport()
{
    render::glPerspective(fov, double(windowResolutionX) / windowResolutionY, nearDistance, farDistance);
}

void Renderer::gl_setCamera()
{
    if (!cameraEye || !cameraTarget)
        return;
    render::glLookAt(cameraEye->x(), cameraEye->y(), cameraEye->z(), cameraTarget->x(), cameraTarget->y(),
                     cameraTarget->z(), 0.0, 1.0, 0.0);
}

void Renderer::setTransformationStack()
{
    glTranslatef(GLfloat(translationX), GLfloat(translationY), GLfloat(translationZ));
    if (render::isRotationOrder(rotationOrder)) {
        for (int i = 0; i < 3; ++i) {
            switch (rotationOrder[i]) {
            case 'x': glRotatef(GLfloat(rotationX), 1.0f, 0.0f, 0.0f); break;
            case 'y': glRotatef(GLfloat(rotationY), 0.0f, 1.0f, 0.0f); break;
            case 'z': glRotatef(GLfloat(rotationZ), 0.0f, 0.0f, 1.0f); break;
            default: break;
            }
        }
    } else {
        std::printf("ERROR setting transformation stack\n");
    }
    glScalef(GLfloat(scale), GLfloat(scale), GLfloat(scale));
}

void Renderer::getBoundingBox()
{
    render::BoundingBox box;
    if (!render::boundingBoxOf(vertices.data(), std::min(vertexCount, int(vertices.size() / 3)), box))
        return;
    std::memcpy(boundingBox, box.corners, sizeof boundingBox);
    boundingBoxDiagonal = box.diagonal;
}

void Renderer::calculateCenterOfVolume()
{
    if (vertices.empty() || !centerOfVolume)
        return;
    const render::Vec3 c = render::centreOfVolume(vertices.data(), int(vertices.size() / 3));
    centerOfVolume->set(c.x, c.y, c.z);
}

double Renderer::getMeshMaxLength(int& axis)
{
    return render::meshMaxLength(vertices.data(), int(vertices.size() / 3), axis);
}

void Renderer::resetDrawnExtent(double minimum, double maximum)
{
    minX = minY = minimum;
    maxX = maxY = maximum;
}

void Renderer::beginExtentBatch()
{
    glGetDoublev(GL_MODELVIEW_MATRIX, extentModelview);
    glGetDoublev(GL_PROJECTION_MATRIX, extentProjection);
    glGetIntegerv(GL_VIEWPORT, extentViewport);
    extentBatch = true;
}

void Renderer::endExtentBatch() { extentBatch = false; }

void Renderer::setMinMaxXY(double x, double y, double z, bool clamp)
{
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

void Renderer::getClipCoordinates(double& maxDepth, double& minDepth)
{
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

Renderer::VIEW_TEST_ERROR Renderer::depthRangeTest(double minDepth, double maxDepth)
{
    return VIEW_TEST_ERROR(render::depthRangeTest(minDepth, maxDepth));
}

void Renderer::loadWindowCamera()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    render::glPerspective(fov, double(windowResolutionX) / windowResolutionY, nearDistance, farDistance);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gl_setCamera();
}

void Renderer::adjustClipppingPlanes()
{
    // Start from this item's own camera: the context may still hold the
    // matrices of the window's set-up, made before the viewing parameters.
    loadWindowCamera();
    setTransformationStack();
    const double savedNear = nearDistance;
    const double savedFar = farDistance;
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
            farDistance += 1.0;
        else if (test == VIEW_NEAR_TOO_CLOSE)
            nearDistance += 1.0;
        else if (test == VIEW_FAR_TOO_DISTANT)
            farDistance -= 1.0;
        loadWindowCamera();
        setTransformationStack();
    }
    if (!fits) {
        nearDistance = savedNear;
        farDistance = savedFar;
    }
    const render::Frustum f =
        render::frustumFor(fov, nearDistance, double(windowResolutionX) / windowResolutionY);
    frustumLeft = f.left;
    frustumRight = f.right;
    frustumBottom = f.bottom;
    frustumTop = f.top;
    loadWindowCamera();
}
