// 3D+ content: textures from the content library's pictures, the faces, and
// the drop shadow on the ground.
#include "Renderer.h"

#include "Gl.h"
#include "PictureOps.h"
#include "RenderBitmap.h"
#include "TextureSetup.h"

#include <algorithm>

namespace {

// A pixel block from the library, freed with the library's rule.
struct LibraryBlock {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Freed through the library, so every early continue in Load3DPlusImages still releases the
    // block.
    ~LibraryBlock() { VELapi::freeBlock(pixels); }
};

// The side asked for is previewScale for previews and 0 otherwise, and the library writes back the
// size it actually delivered. The fetch fails on a failed call, a null block or a size that is not
// positive.
bool fetch(const VELapi::Image& image, int channel, int requested, LibraryBlock& block) {
    block.width = block.height = requested;
    if (!image.getImage(block.pixels, 1, channel, 1, block.width, block.height) || !block.pixels)
        return false;
    return block.width > 0 && block.height > 0;
}

// Nearest-sample resampling of a library block to another size.
render::RenderBitmap resampled(const LibraryBlock& block, int components, int width, int height) {
    // The block is copied into an owned bitmap before resizing, so the library's block is never
    // changed.
    render::RenderBitmap bitmap(block.width, block.height, components, block.pixels);
    if (block.width != width || block.height != height)
        bitmap.linearResize(height, width);
    return bitmap;
}

} // namespace

// Each slot gets a new GL texture name. The picture is then built as RGBA from the image's colour
// and optional alpha, stretched to a square no larger than the GL limit, kept in slot.pixels and
// uploaded. A slot whose image is missing, has no colour or fails to load keeps its name but gets
// no pixels, and drawing then samples an empty texture.
void Renderer::Load3DPlusImages() {
    if (int(images.size()) < imageCount)
        images.resize(size_t(imageCount));
    std::vector<GLuint> names(size_t(imageCount), 0);
    if (imageCount > 0)
        glGenTextures(imageCount, names.data());
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    // Previews ask the library for previewScale pixels a side; other qualities pass 0.
    const int requested = renderQuality == QUALITY_PREVIEW ? previewScale : 0;
    for (int i = 0; i < imageCount; ++i) {
        ImageSlot& slot = images[size_t(i)];
        slot.glName = names[size_t(i)];
        const VELapi::Image* image =
            size_t(i) < textures.images.size() ? textures.images[size_t(i)].get() : nullptr;
        if (!image)
            continue;
        slot.twoSided = image->query(VELapi::kQueryOneSided) != 0 ? 0 : 1;
        render::RenderBitmap rgba;
        if (image->hasChannel(VELapi::kChannelAlpha) && image->hasChannel(VELapi::kChannelColour)) {
            slot.hasAlpha = 1;
            LibraryBlock alpha, colour;
            if (!fetch(*image, VELapi::kChannelAlpha, requested, alpha) ||
                !fetch(*image, VELapi::kChannelColour, requested, colour))
                continue;
            // The smaller block takes the other's size, the colour block first.
            int width = colour.width, height = colour.height;
            // If either side of the colour block is smaller, the alpha size wins. Colour 64x64
            // with alpha 128x128 resamples both to 128x128, and colour 128x64 with alpha 64x128
            // resamples both to 64x128.
            if (colour.width < alpha.width || colour.height < alpha.height) {
                width = alpha.width;
                height = alpha.height;
            }
            const render::RenderBitmap c = resampled(colour, 3, width, height);
            const render::RenderBitmap a = resampled(alpha, 1, width, height);
            rgba.initialize(width, height, 4);
            if (!rgba.getBufferPointer() || !c.getBufferPointer() || !a.getBufferPointer())
                continue;
            render::interleaveColourAlpha(c.getBufferPointer(), a.getBufferPointer(),
                                          size_t(width) * size_t(height), rgba.getBufferPointer());
        } else if (image->hasChannel(VELapi::kChannelColour)) {
            slot.hasAlpha = 0;
            LibraryBlock colour;
            if (!fetch(*image, VELapi::kChannelColour, requested, colour))
                continue;
            rgba.initialize(colour.width, colour.height, 4);
            if (!rgba.getBufferPointer())
                continue;
            // Without an alpha channel every pixel is opaque.
            render::interleaveColourAlpha(colour.pixels, nullptr,
                                          size_t(colour.width) * size_t(colour.height),
                                          rgba.getBufferPointer());
        } else {
            continue;
        }
        // The side from powerOfTwoSide is capped by GL_MAX_TEXTURE_SIZE when GL reports one, and
        // the picture is stretched to fill that square.
        int side = render::powerOfTwoSide(rgba.getWidth(), rgba.getHeight());
        if (maxTextureSize > 0 && side > maxTextureSize)
            side = maxTextureSize;
        rgba.linearResize(side, side);
        // A resize that runs out of memory keeps the old size, so the width check catches it and
        // the slot is skipped.
        if (rgba.getWidth() != side || !rgba.getBufferPointer())
            continue;
        slot.textureSide = side;
        // Width and height equal the texture side here, so faceTexture's uv scaling is 1 for
        // freshly loaded pictures.
        slot.width = slot.height = side;
        slot.pixels.assign(rgba.getBufferPointer(), rgba.getBufferPointer() + rgba.getSize());
        render::bindDecalTexture(slot.glName);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     slot.pixels.data());
    }
}

// Re-uploads the kept pixels under new texture names. Storage of textureSide squared is allocated
// empty, then the width x height pixels are written into its corner. Slots without pixels get a
// name only.
void Renderer::LoadCachedImages() {
    if (images.empty())
        return;
    std::vector<GLuint> names(images.size(), 0);
    glGenTextures(GLsizei(names.size()), names.data());
    for (size_t i = 0; i < images.size(); ++i) {
        ImageSlot& slot = images[i];
        slot.glName = names[i];
        if (slot.pixels.empty() || slot.textureSide <= 0)
            continue;
        render::bindDecalTexture(slot.glName);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, slot.textureSide, slot.textureSide, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, slot.width, slot.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        slot.pixels.data());
    }
}

// A face record is 6 ints, of which the first three are vertex indices; one index out of range
// drops the whole face. Coordinates are remapped to (-x, z, y), so vertex (1, 2, 3) is drawn at
// (-1, 3, 2).
bool Renderer::faceCorners(int f, double corners[3][3]) const {
    const int* face = &faces[size_t(f) * 6];
    for (int c = 0; c < 3; ++c) {
        const int v = face[c];
        if (v < 0 || v >= vertexCount || size_t(v) * 3 + 2 >= vertices.size())
            return false; // a damaged face is left out
        corners[c][0] = -vertices[size_t(v) * 3];
        corners[c][1] = vertices[size_t(v) * 3 + 2];
        corners[c][2] = vertices[size_t(v) * 3 + 1];
    }
    return true;
}

// A texture record is 4 ints: three texture-coordinate indices and an image index. Missing or
// out-of-range parts leave that uv at (0, 0) or the slot null, and three identical uv points are
// all set to (0, 0). The uv values are then scaled by width/textureSide, so a 100-wide picture in
// a 128 texture maps u = 1 to about 0.78.
const Renderer::ImageSlot* Renderer::faceTexture(int f, double uv[3][2]) const {
    for (int c = 0; c < 3; ++c)
        uv[c][0] = uv[c][1] = 0.0;
    const ImageSlot* slot = nullptr;
    if (size_t(f) * 4 + 3 < textures.faceTextures.size()) {
        const int* record = &textures.faceTextures[size_t(f) * 4];
        if (record[3] >= 0 && size_t(record[3]) < images.size())
            slot = &images[size_t(record[3])];
        for (int c = 0; c < 3; ++c)
            if (record[c] >= 0 && size_t(record[c]) * 2 + 1 < textures.texCoords.size()) {
                uv[c][0] = textures.texCoords[size_t(record[c]) * 2];
                uv[c][1] = textures.texCoords[size_t(record[c]) * 2 + 1];
            }
    }
    const bool samePoint = uv[0][0] == uv[1][0] && uv[0][1] == uv[1][1] && uv[0][0] == uv[2][0] &&
                           uv[0][1] == uv[2][1];
    if (samePoint)
        for (int c = 0; c < 3; ++c)
            uv[c][0] = uv[c][1] = 0.0;
    if (slot && slot->textureSide > 0) {
        for (int c = 0; c < 3; ++c) {
            uv[c][0] *= double(slot->width) / slot->textureSide;
            uv[c][1] *= double(slot->height) / slot->textureSide;
        }
    }
    return slot;
}

// filter selects faces by whether their picture has alpha. The extents are gathered in one batch
// between beginExtentBatch and endExtentBatch, and every corner drawn widens them.
void Renderer::drawFaces(FaceFilter filter) {
    beginExtentBatch();
    const int count = std::min(faceCount, int(faces.size() / 6));
    const bool coloured = !vertexColours.empty() && vertexColours.size() >= size_t(vertexCount) * 3;
    // Faces go out in runs of one texture: a new glBegin only where the texture changes.
    bool open = false;
    GLuint bound = 0;
    bool anyBound = false;
    for (int f = 0; f < count; ++f) {
        if (filter != FaceFilter::All && faceImageHasAlpha(f) != (filter == FaceFilter::WithAlpha))
            continue;
        double corners[3][3];
        if (!faceCorners(f, corners))
            continue;
        double uv[3][2];
        const ImageSlot* slot = faceTexture(f, uv);
        const GLuint texture = slot ? slot->glName : 0;
        // anyBound forces the first glBegin even when the first face uses texture 0.
        if (!anyBound || texture != bound) {
            if (open)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, texture);
            bound = texture;
            anyBound = true;
            glBegin(GL_TRIANGLES);
            open = true;
        }
        for (const auto& corner : corners)
            setMinMaxXY(corner[0], corner[1], corner[2], true);
        const int* face = &faces[size_t(f) * 6];
        auto emit = [&](int c) {
            // Colours are read at the face's vertex indices, which faceCorners has already checked
            // against vertexCount, and coloured guarantees 3 bytes per vertex.
            if (coloured)
                glColor3ubv(&vertexColours[size_t(face[c]) * 3]);
            glTexCoord2d(uv[c][0], uv[c][1]);
            glVertex3d(corners[c][0], corners[c][1], corners[c][2]);
        };
        for (int c = 0; c < 3; ++c)
            emit(c);
        // Two-sided pictures send the triangle again in reverse winding, so back-face culling
        // keeps exactly one of the pair whichever way it faces.
        if (slot && slot->twoSided)
            for (int c = 2; c >= 0; --c)
                emit(c);
    }
    if (open)
        glEnd();
    endExtentBatch();
}

// Gathers the same extents drawFaces would for every valid face, without drawing anything.
void Renderer::measureFaces() {
    beginExtentBatch();
    const int count = std::min(faceCount, int(faces.size() / 6));
    for (int f = 0; f < count; ++f) {
        double corners[3][3];
        if (faceCorners(f, corners))
            for (const auto& corner : corners)
                setMinMaxXY(corner[0], corner[1], corner[2], true);
    }
    endExtentBatch();
}

void Renderer::drawAllObjects(bool premultiplied) {
    // The texture modulates white (or the vertex colours); holes are skipped.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLfloat(GL_MODULATE));
    glEnable(GL_ALPHA_TEST);
    // Texels below kCutOutAlpha fail the alpha test and leave neither colour nor depth behind.
    glAlphaFunc(GL_GEQUAL, render::kCutOutAlpha);
    // With premultiplied set, each fragment is written as its colour times its alpha, and whatever
    // was beneath is discarded.
    if (premultiplied) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ZERO);
    } else {
        glDisable(GL_BLEND);
    }
    drawFaces(FaceFilter::All);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glFlush();
}

void Renderer::drawShadowMesh() {
    beginExtentBatch();
    const int count = std::min(faceCount, int(faces.size() / 6));
    // White wherever the light is blocked: a cut-out texture lends its alpha
    // (the env colour replaces its colour), so holes let the light through.
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glColor4fv(white);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLfloat(GL_BLEND));
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, render::kCutOutAlpha);
    bool open = false;
    bool textured = false;
    GLuint bound = 0;
    for (int f = 0; f < count; ++f) {
        double corners[3][3];
        if (!faceCorners(f, corners))
            continue;
        double uv[3][2];
        // Only faces whose picture has alpha are textured, so their holes let the light through;
        // all other faces draw as solid white.
        const ImageSlot* slot = faceImageHasAlpha(f) ? faceTexture(f, uv) : nullptr;
        const GLuint texture = slot ? slot->glName : 0;
        // A new run starts when texturing turns on or off or the texture changes; texture 0 means
        // untextured here.
        if (!open || (texture != 0) != textured || texture != bound) {
            if (open)
                glEnd();
            if (texture != 0) {
                glEnable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, texture);
            } else {
                glDisable(GL_TEXTURE_2D);
            }
            textured = texture != 0;
            bound = texture;
            glBegin(GL_TRIANGLES);
            open = true;
        }
        for (const auto& corner : corners)
            setMinMaxXY(corner[0], corner[1], corner[2], true);
        // Both windings: the shadow must not depend on which way faces turn.
        for (int c : {0, 1, 2, 0, 2, 1}) {
            if (slot)
                glTexCoord2d(uv[c][0], uv[c][1]);
            glVertex3d(corners[c][0], corners[c][1], corners[c][2]);
        }
    }
    if (open)
        glEnd();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    // Puts the texture environment back to decal mode.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLfloat(GL_DECAL));
    endExtentBatch();
}

void Renderer::draw3DPlusDropShadow(const double* a, const double* b, const double* c,
                                    const double* d) {
    drawGroundShadow(a, b, c, d, false);
}

// The ground plane comes from three corners: its normal is (b-a) x (c-a), and plane[3] places a on
// it. The matrix dot*I - light*plane^T is stored column-major for glMultMatrixf. For plane
// (0,1,0,0) and light (0,L,0,1) it sends (x, y, z, 1) to (Lx, 0, Lz, L-y), which is the point
// dropped onto y = 0 along the ray from the light.
void Renderer::drawGroundShadow(const double* a, const double* b, const double* c, const double* d,
                                bool imageSet) {
    const float u[3] = {float(b[0] - a[0]), float(b[1] - a[1]), float(b[2] - a[2])};
    const float w[3] = {float(c[0] - a[0]), float(c[1] - a[1]), float(c[2] - a[2])};
    float plane[4] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                      u[0] * w[1] - u[1] * w[0], 0.0f};
    plane[3] = -(plane[0] * float(a[0]) + plane[1] * float(a[1]) + plane[2] * float(a[2]));
    const float dot = plane[0] * lightPosition[0] + plane[1] * lightPosition[1] +
                      plane[2] * lightPosition[2] + plane[3] * lightPosition[3];
    // Flattens everything onto the ground plane along the rays from the light.
    GLfloat shadow[16];
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            shadow[column * 4 + row] =
                (row == column ? dot : 0.0f) - lightPosition[row] * plane[column];

    if (imageSet)
        glColor3f(0.0f, 0.0f, 0.0f);
    // First pass: the quad a-b-c / b-d-c writes 1 into the stencil with colour and depth writes
    // off, which marks the ground area.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_CULL_FACE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xffffffffu);
    glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glBegin(GL_TRIANGLES);
    for (const double* p : {a, b, c, b, d, c})
        glVertex3d(p[0], p[1], p[2]);
    glEnd();

    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    // Second pass: the flattened mesh draws only where the stencil is 1, so the shadow stays
    // inside the ground quad. Depth testing is off so the ground itself does not hide the shadow.
    glStencilFunc(GL_EQUAL, 1, 0xffffffffu);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    if (imageSet) {
        // The flattened picture faces away from the camera: only back faces draw.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glPushMatrix();
    glMultMatrixf(shadow);
    if (imageSet)
        drawNon3DPlusShadowMesh();
    else
        drawShadowMesh();
    glPopMatrix();

    // Restores back-face culling and the depth test as InitializeOpenGL set them, and turns
    // blending and the stencil test off.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
}

// False when the face has no texture record or its image index is out of range.
bool Renderer::faceImageHasAlpha(int f) const {
    if (size_t(f) * 4 + 3 >= textures.faceTextures.size())
        return false;
    const int image = textures.faceTextures[size_t(f) * 4 + 3];
    return image >= 0 && size_t(image) < images.size() && images[size_t(image)].hasAlpha != 0;
}

// Draws only faces whose picture has no alpha. Those pictures are opaque, so in decal mode the
// texture colour replaces the black primary colour.
void Renderer::drawRGBObjects() {
    glColor3f(0.0f, 0.0f, 0.0f);
    glEnable(GL_TEXTURE_2D);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLfloat(GL_DECAL));
    drawFaces(FaceFilter::WithoutAlpha);
    glDisable(GL_TEXTURE_2D);
    glFlush();
}

void Renderer::drawAlphaObjects() {
    // Coverage composes "over": a texel of alpha a adds a of what is left,
    // and the same holes as in the colour pass stay empty.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Depth writes are off, so overlapping alpha faces all add their coverage instead of hiding
    // one another.
    glDepthMask(GL_FALSE);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, render::kCutOutAlpha);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLfloat(GL_MODULATE));
    drawFaces(FaceFilter::WithAlpha);
    // Unbinds the last texture so the passes that follow do not inherit it.
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_TEXTURE_2D);
}
