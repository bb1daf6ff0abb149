#pragma once

#include "Gl.h"

namespace render {

// The smallest power-of-two side that holds a width × height picture: the
// textures of the GL versions we target must have such sides.
inline int powerOfTwoSide(int width, int height) {
    int side = 1;
    while (side < width || side < height)
        side *= 2;
    return side;
}

// Texels less opaque than this are holes (leaf cards, fences, grilles): the
// colour, alpha and shadow passes all skip them, so what they show and what
// they cover agree. Low enough that faint glass still draws.
inline constexpr float kCutOutAlpha = 0.25f;

// Binds a texture for content pictures and silhouettes: nearest filtering,
// repeating coordinates, the texture replacing the face's colour (decal).
inline void bindDecalTexture(GLuint name) {
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLfloat(GL_DECAL));
}

} // namespace render
