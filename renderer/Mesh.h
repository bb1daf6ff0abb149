#pragma once

#include "RendererExport.h"

#include <memory>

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
    Face* getFaces() { return faces.get(); }
    Vertex* getVertices() { return vertices.get(); }
    const Face* getFaces() const { return faces.get(); }
    const Vertex* getVertices() const { return vertices.get(); }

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
    std::unique_ptr<Face[]> faces;
    std::unique_ptr<Vertex[]> vertices;
};

} // namespace render
