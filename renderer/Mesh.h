#pragma once

#include "RendererExport.h"

namespace render {

// A triangle mesh with face and vertex normals. Copies are deep: two meshes
// never own the same arrays.
class RENDERER_API Mesh {
public:
    // Three vertex indices followed by the unit face normal.
    struct Face {
        int v[3];
        double normal[3];
    };
    // Position followed by the unit vertex normal.
    struct Vertex {
        double position[3];
        double normal[3];
    };

    Mesh();
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh& other);
    virtual ~Mesh();

    void setCounts(int faceCount, int vertexCount);
    int getFaceCount() const { return faceCount; }
    int getVertexCount() const { return vertexCount; }
    Face* getFaces() { return faces; }
    Vertex* getVertices() { return vertices; }
    const Face* getFaces() const { return faces; }
    const Vertex* getVertices() const { return vertices; }

    // Frees the arrays and allocates new ones for the current counts; false (and
    // counts 0) when memory runs out.
    [[nodiscard]] bool initialize();
    void calculateFaceNormals();
    // Also recomputes the face normals first.
    void calculateVertexNormals();

protected:
    void init();
    void del();

private:
    int faceCount = 0;
    int vertexCount = 0;
    Face* faces = nullptr;
    Vertex* vertices = nullptr;
};

} // namespace render
