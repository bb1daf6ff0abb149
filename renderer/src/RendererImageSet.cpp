// Image-set content: the picture and mesh the content library gives for the
// view, and the silhouette and mesh it gives for the light, which becomes the
// drop shadow. Nothing of it is kept between renders.
#include "Renderer.h"

#include "Gl.h"
#include "TextureSetup.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A picture channel from the library as a bitmap (empty when it cannot be had).
Renderer::RenderBitmap fetchChannel(const VELapi::Image& image, int channel, int requested) {
    // requested is passed as both the width and height to ask for; it is 0 outside preview
    // quality. The library may change both sizes.
    unsigned char* pixels = nullptr;
    int width = requested, height = requested;
    Renderer::RenderBitmap bitmap;
    if (image.getImage(pixels, 1, channel, 1, width, height) && pixels && width > 0 && height > 0)
        bitmap = Renderer::RenderBitmap(width, height, channel == VELapi::kChannelColour ? 3 : 1,
                                        pixels);
    // The library block is released on every path, including when the fetch fails.
    VELapi::freeBlock(pixels);
    return bitmap;
}

// Swaps pixel j with pixel width−1−j in each row, all components at once. For width 5 this swaps
// 0↔4 and 1↔3, leaving 2 in place.
void mirrorLeftToRight(Renderer::RenderBitmap& bitmap) {
    unsigned char* data = bitmap.getBufferPointer();
    if (!data)
        return;
    const int c = bitmap.getCompTotal();
    const int width = bitmap.getWidth();
    for (int row = 0; row < bitmap.getHeight(); ++row) {
        unsigned char* line = data + size_t(row) * size_t(width) * size_t(c);
        for (int j = 0; j < width / 2; ++j)
            for (int k = 0; k < c; ++k)
                std::swap(line[j * c + k], line[(width - 1 - j) * c + k]);
    }
}

} // namespace

// Zeroing the sizes makes the dimension and shadow-mesh code see no content. The shadow texture
// itself is kept.
void Renderer::deleteNon3DPlusData() {
    shadowSide = ImageSetSide{};
    contentSide = ImageSetSide{};
    pictureAlpha = RenderBitmap();
    pictureColour = RenderBitmap();
    pictureWidth = pictureHeight = 0;
    silhouetteWidth = silhouetteHeight = 0;
}

// Counts are clamped at zero. Each vertex is three doubles and each face six ints. When the mesh
// gives no array, its count is set to 0 so later loops skip it.
void Renderer::fetchImageSetSide(const VELapi::Vector* direction, ImageSetSide& side) {
    // A refused direction leaves the side without pictures: nothing is drawn.
    fetchTextureMesh(direction, side.textures);
    side.geoMesh.reset(instance->geometryMesh(0, direction));
    if (!side.geoMesh)
        return;
    side.faceCount = std::max(side.geoMesh->faceCount(), 0);
    side.vertexCount = std::max(side.geoMesh->vertexCount(), 0);
    if (const double* v = side.geoMesh->vertices())
        side.vertices.assign(v, v + 3 * size_t(side.vertexCount));
    else
        side.vertexCount = 0;
    if (const int* f = side.geoMesh->faces())
        side.faces.assign(f, f + 6 * size_t(side.faceCount));
    else
        side.faceCount = 0;
}

void Renderer::loadNon3DPlusData() {
    // Clears first, so a failed load leaves nothing from an earlier render.
    deleteNon3DPlusData();
    if (!instance)
        return;
    // The light in content coordinates (z up).
    if (auto light = render::ContentPtr<VELapi::Vector>(dynamic_cast<VELapi::Vector*>(
            velAPI ? velAPI->createObject(VELapi::kVector) : nullptr))) {
        light->set(lightPosition[0], -lightPosition[2], lightPosition[1]);
        fetchImageSetSide(light.get(), shadowSide);
    }
    fetchImageSetSide(viewVector.get(), contentSide);

    // Preview quality asks for previewScale; every other quality asks for 0.
    const int requested = renderQuality == QUALITY_PREVIEW ? previewScale : 0;
    if (renderType == RENDER_OBJECT) {
        const VELapi::Image* image = contentSide.textures.images.empty()
                                         ? nullptr
                                         : contentSide.textures.images.front().get();
        if (!image || !image->hasChannel(VELapi::kChannelAlpha) ||
            !image->hasChannel(VELapi::kChannelColour))
            return;
        pictureAlpha = fetchChannel(*image, VELapi::kChannelAlpha, requested);
        pictureColour = fetchChannel(*image, VELapi::kChannelColour, requested);
        if (!pictureAlpha.getBufferPointer() || !pictureColour.getBufferPointer()) {
            pictureAlpha = RenderBitmap();
            pictureColour = RenderBitmap();
            return;
        }
        // The smaller bitmap is resized to the larger. For example, colour 256×256 with alpha
        // 512×512 resizes colour to 512×512. If colour is smaller in either dimension, colour is
        // the one resized.
        if (pictureColour.getWidth() < pictureAlpha.getWidth() ||
            pictureColour.getHeight() < pictureAlpha.getHeight())
            pictureColour.linearResize(pictureAlpha.getHeight(), pictureAlpha.getWidth());
        else if (pictureAlpha.getWidth() < pictureColour.getWidth() ||
                 pictureAlpha.getHeight() < pictureColour.getHeight())
            pictureAlpha.linearResize(pictureColour.getHeight(), pictureColour.getWidth());
        // Both are mirrored so colour and alpha stay pixel-aligned.
        if (viewing.mirror) {
            mirrorLeftToRight(pictureAlpha);
            mirrorLeftToRight(pictureColour);
        }
        pictureWidth = pictureColour.getWidth();
        pictureHeight = pictureColour.getHeight();
        return;
    }

    // Reached for every render type except RENDER_OBJECT; the light side's picture becomes the
    // silhouette.
    const VELapi::Image* image =
        shadowSide.textures.images.empty() ? nullptr : shadowSide.textures.images.front().get();
    if (!image || !image->hasChannel(VELapi::kChannelAlpha) ||
        !image->hasChannel(VELapi::kChannelColour))
        return;
    const RenderBitmap alpha = fetchChannel(*image, VELapi::kChannelAlpha, requested);
    if (!alpha.getBufferPointer())
        return;
    RenderBitmap silhouette(alpha.getWidth(), alpha.getHeight(), 4, nullptr);
    if (!silhouette.getBufferPointer())
        return;
    // Each alpha value becomes an opaque grey: alpha 128 gives (128, 128, 128, 255).
    for (int p = 0; p < alpha.getWidth() * alpha.getHeight(); ++p) {
        const unsigned char a = alpha.getBufferPointer()[p];
        unsigned char* out = silhouette.getBufferPointer() + 4 * p;
        out[0] = out[1] = out[2] = a;
        out[3] = 255;
    }
    if (viewing.mirror)
        mirrorLeftToRight(silhouette);
    silhouetteWidth = silhouette.getWidth();
    silhouetteHeight = silhouette.getHeight();
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    // The texture is square with a power-of-two side. When that side exceeds GL_MAX_TEXTURE_SIZE,
    // the silhouette is resampled to the capped square.
    shadowTextureSide = render::powerOfTwoSide(silhouetteWidth, silhouetteHeight);
    if (maxTextureSize > 0 && shadowTextureSide > maxTextureSize) {
        shadowTextureSide = maxTextureSize;
        silhouette.linearResize(shadowTextureSide, shadowTextureSide);
        if (!silhouette.getBufferPointer())
            return;
        silhouetteWidth = silhouetteHeight = shadowTextureSide;
    }
    // Storage is made when no texture name exists yet or when the current storage is smaller than
    // the side now needed.
    if (!shadowTexture || *shadowTexture == -1 || shadowTextureStorage < shadowTextureSide)
        IntitalizeShadowTextureMemory();
    if (!shadowTexture || *shadowTexture == -1)
        return;
    // The silhouette is uploaded into the texture's corner at (0, 0); the rest of the storage is
    // left as it was.
    render::bindDecalTexture(GLuint(*shadowTexture));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, silhouetteWidth, silhouetteHeight, GL_RGBA,
                    GL_UNSIGNED_BYTE, silhouette.getBufferPointer());
}

// A value of −1 marks a texture with no GL name yet, and a name is generated only then. The side
// is worked out the same way as in loadNon3DPlusData, so the storage matches the upload.
void Renderer::IntitalizeShadowTextureMemory() {
    if (!shadowTexture)
        shadowTexture = std::make_unique<int>(-1);
    if (*shadowTexture == -1) {
        GLuint name = 0;
        glGenTextures(1, &name);
        *shadowTexture = int(name);
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    int side = render::powerOfTwoSide(silhouetteWidth, silhouetteHeight);
    if (maxTextureSize > 0 && side > maxTextureSize)
        side = maxTextureSize;
    render::bindDecalTexture(GLuint(*shadowTexture));
    // Later silhouettes of the same item may be larger (another light
    // direction): the storage then grows instead of refusing the upload.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    shadowTextureStorage = side;
}

void Renderer::getNon3DPlusContentDimensions(int& x, int& y, int& height, int& width) {
    resetDrawnExtent(99999.0, -99999.0);
    // Only vertices that are both counted and stored are read.
    const int count = std::min(contentSide.vertexCount, int(contentSide.vertices.size() / 3));
    for (int v = 0; v < count; ++v) {
        const double* p = &contentSide.vertices[size_t(v) * 3];
        // Vertices are mapped as (−x, z, y), the same mapping the shadow mesh uses.
        setMinMaxXY(-p[0], p[2], p[1], false);
    }
    height = int(maxY - minY);
    // The picture's own aspect decides the width.
    width = pictureHeight > 0 ? int(double(pictureWidth) / pictureHeight * height) : 0;
    // The lowest drawn y, counted down from the top of the window.
    y = int(windowResolutionY - minY);
    x = int(minX);
}

void Renderer::getNon3DPlusShadowDimensions(int& x, int& y, int& height, int& width) {
    getNon3DPlusContentDimensions(x, y, height, width);
    // The shadow takes its width from the drawn extent instead of from the picture's aspect.
    width = int(maxX - minX);
}

void Renderer::drawNon3DPlusDropShadow(const double* a, const double* b, const double* c,
                                       const double* d) {
    drawGroundShadow(a, b, c, d, true);
}

// Clears to black and draws the light-side mesh textured with the silhouette in decal mode,
// widening the drawn extent with every triangle it draws.
void Renderer::drawNon3DPlusShadowMesh() {
    glColor3f(1.0f, 1.0f, 1.0f);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Without a silhouette there is no shadow: drawing the mesh untextured
    // would cast a solid one.
    if (silhouetteWidth <= 0 || silhouetteHeight <= 0 || !shadowTexture || *shadowTexture == -1) {
        glFlush();
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, GLuint(*shadowTexture));
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLfloat(GL_DECAL));
    // The silhouette sits in the texture's corner.
    const double side = shadowTextureSide > 1 ? shadowTextureSide - 1 : 1;
    const double uScale = silhouetteWidth > 0 ? (silhouetteWidth - 1) / side : 0.0;
    const double vScale = silhouetteHeight > 0 ? (silhouetteHeight - 1) / side : 0.0;
    const ImageSetSide& s = shadowSide;
    const int count = std::min(s.faceCount, int(s.faces.size() / 6));
    for (int f = 0; f < count; ++f) {
        double corners[3][3];
        double uv[3][2] = {{0, 0}, {0, 0}, {0, 0}};
        bool valid = true;
        // Each face uses its first three ints as vertex indices. A single out-of-range index drops
        // the whole face.
        for (int k = 0; k < 3 && valid; ++k) {
            const int v = s.faces[size_t(f) * 6 + size_t(k)];
            valid = v >= 0 && v < s.vertexCount && size_t(v) * 3 + 2 < s.vertices.size();
            if (!valid)
                break;
            corners[k][0] = -s.vertices[size_t(v) * 3];
            corners[k][1] = s.vertices[size_t(v) * 3 + 2];
            corners[k][2] = s.vertices[size_t(v) * 3 + 1];
            // faceTextures holds four entries per face, and the first three index texCoords. When
            // they are absent, the corner keeps uv (0, 0).
            if (size_t(f) * 4 + 3 < s.textures.faceTextures.size()) {
                const int t = s.textures.faceTextures[size_t(f) * 4 + size_t(k)];
                if (t >= 0 && size_t(t) * 2 + 1 < s.textures.texCoords.size()) {
                    uv[k][0] = s.textures.texCoords[size_t(t) * 2] * uScale;
                    uv[k][1] = s.textures.texCoords[size_t(t) * 2 + 1] * vScale;
                }
            }
        }
        if (!valid)
            continue;
        // The extent is widened before the triangle is drawn, so every drawn face is counted in
        // it.
        for (const auto& corner : corners)
            setMinMaxXY(corner[0], corner[1], corner[2], true);
        glBegin(GL_TRIANGLES);
        for (int k = 0; k < 3; ++k) {
            glTexCoord2d(uv[k][0], uv[k][1]);
            glVertex3d(corners[k][0], corners[k][1], corners[k][2]);
        }
        glEnd();
    }
    glFlush();
    glDisable(GL_TEXTURE_2D);
}
