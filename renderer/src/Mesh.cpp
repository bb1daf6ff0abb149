/*
 * Holds a triangle mesh in two owned arrays sized by faceCount and vertexCount; setCounts fixes
 * the counts and initialize then allocates. Copying reallocates and copies both arrays. Face
 * normals come from the cross product of each face's edges. Vertex normals are the normalised sum
 * of the normals of the faces using each vertex.
 */
#include "Mesh.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace render {
namespace {

void normalise(double* v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0 && std::isfinite(length)) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    } else {
        // Degenerate faces and unused vertices get a zero normal rather than NaN.
        v[0] = v[1] = v[2] = 0.0;
    }
}

} // namespace

Mesh::Mesh() = default;

Mesh::Mesh(const Mesh& other) {
    *this = other;
}

// If allocation fails, the target is left empty with both counts zero rather than half-copied.
Mesh& Mesh::operator=(const Mesh& other) {
    if (this == &other)
        return *this;
    del();
    faceCount = other.faceCount;
    vertexCount = other.vertexCount;
    if (!initialize())
        return *this;
    if (other.faces)
        std::copy(other.faces.get(), other.faces.get() + faceCount, faces.get());
    if (other.vertices)
        std::copy(other.vertices.get(), other.vertices.get() + vertexCount, vertices.get());
    return *this;
}

Mesh::~Mesh() {
    del();
}

void Mesh::init() {
    faceCount = vertexCount = 0;
    faces.reset();
    vertices.reset();
}

// Frees the arrays but keeps the counts, so initialize can allocate afresh for them; init also
// zeroes the counts.
void Mesh::del() {
    faces.reset();
    vertices.reset();
}

void Mesh::setCounts(int faces_, int vertices_) {
    // Negative counts become 0; nothing is allocated until initialize.
    faceCount = std::max(faces_, 0);
    vertexCount = std::max(vertices_, 0);
}

bool Mesh::initialize() {
    del();
    // The arrays are replaced, not resized, so any earlier faces and vertices are lost.
    faces.reset(faceCount > 0 ? new (std::nothrow) Face[size_t(faceCount)] : nullptr);
    vertices.reset(vertexCount > 0 ? new (std::nothrow) Vertex[size_t(vertexCount)] : nullptr);
    if ((faceCount > 0 && !faces) || (vertexCount > 0 && !vertices)) {
        del();
        init();
        return false;
    }
    return true;
}

void Mesh::calculateFaceNormals() {
    for (int f = 0; f < faceCount; ++f) {
        Face& face = faces[f];
        const bool inRange =
            std::all_of(face.v, face.v + 3, [&](int i) { return i >= 0 && i < vertexCount; });
        if (!inRange) {
            face.normal[0] = face.normal[1] = face.normal[2] = 0.0;
            continue;
        }
        const double* a = vertices[face.v[0]].position;
        const double* b = vertices[face.v[1]].position;
        const double* c = vertices[face.v[2]].position;
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product (b - a) x (c - a) follows the right-hand rule, so swapping two corners
        // flips the normal.
        face.normal[0] = u[1] * w[2] - u[2] * w[1];
        face.normal[1] = u[2] * w[0] - u[0] * w[2];
        face.normal[2] = u[0] * w[1] - u[1] * w[0];
        normalise(face.normal);
    }
}

void Mesh::calculateVertexNormals() {
    calculateFaceNormals();
    for (int v = 0; v < vertexCount; ++v)
        vertices[v].normal[0] = vertices[v].normal[1] = vertices[v].normal[2] = 0.0;
    // Summing and then normalising gives the direction of the mean.
    for (int f = 0; f < faceCount; ++f) {
        for (int corner = 0; corner < 3; ++corner) {
            const int v = faces[f].v[corner];
            if (v < 0 || v >= vertexCount)
                continue;
            // A face naming a vertex twice still counts once for it.
            if ((corner > 0 && faces[f].v[0] == v) || (corner > 1 && faces[f].v[1] == v))
                continue;
            // Face normals are unit length or zero, so each face adds equally whatever its area.
            // Faces with normals (0,0,1) and (1,0,0) give a vertex normal of (0.707, 0, 0.707).
            for (int k = 0; k < 3; ++k)
                vertices[v].normal[k] += faces[f].normal[k];
        }
    }
    for (int v = 0; v < vertexCount; ++v)
        normalise(vertices[v].normal);
}

} // namespace render
