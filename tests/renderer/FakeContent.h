/*
 * In-memory fakes of the VELapi content interfaces for renderer tests. Every object is made with
 * new and freed through its own destroy, which deletes this. Instance's status, metadata,
 * geometryMesh and textureMesh hand out a fresh object on each call, so the caller owns and must
 * destroy what it gets. Instance counts its geometry and texture requests, and through a shared
 * counter it tracks how many of its images are still alive. This lets tests check how often the
 * renderer asks for content and whether it frees the images. Texture output has two modes: one
 * flat picture for all faces, or several pictures with texture coordinates per vertex and a
 * picture chosen for each face.
 */
#pragma once

// A small in-memory content library for the renderer's tests: vectors, and
// instances made from a list of vertices and faces with one flat picture.

#include <velapi/VELapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fake {

class Vector final : public VELapi::Vector {
public:
    void destroy(int) override { delete this; }
    int objectKind() const override { return VELapi::kVector; }
    const char* name() const override { return "vector"; }
    int compareName(const char* other) const override { return std::strcmp("vector", other); }
    VELapi::Param* clone() const override {
        // The copy takes the coordinates. Its name is the fixed "vector", like the original's.
        auto* copy = new Vector;
        copy->set(x_, y_, z_);
        return copy;
    }
    void set(double x, double y, double z) override {
        x_ = x;
        y_ = y;
        z_ = z;
    }
    double x() const override { return x_; }
    double y() const override { return y_; }
    double z() const override { return z_; }
    void setX(double v) override { x_ = v; }
    void setY(double v) override { y_ = v; }
    void setZ(double v) override { z_ = v; }

private:
    double x_ = 0.0, y_ = 0.0, z_ = 0.0;
};

// The reported range is always 0 to 100, but setValue stores any value without clamping.
class IntParam final : public VELapi::PrimP<int> {
public:
    IntParam(std::string n, int v) : name_(std::move(n)), value_(v) {}
    void destroy(int) override { delete this; }
    int objectKind() const override { return 0; }
    const char* name() const override { return name_.c_str(); }
    int compareName(const char* other) const override { return std::strcmp(name_.c_str(), other); }
    VELapi::Param* clone() const override { return new IntParam(name_, value_); }
    int value() const override { return value_; }
    void setValue(int v) override { value_ = v; }
    int minimum() const override { return 0; }
    int maximum() const override { return 100; }
    int unit() const override { return 0; }

private:
    std::string name_;
    int value_;
};

class Status final : public VELapi::Status {
public:
    explicit Status(bool valid) : valid_(valid) {}
    void destroy(int) override { delete this; }
    int objectKind() const override { return 0; }
    bool isValid() const override { return valid_; }
    // The message is empty whenever the status is valid.
    VELapi::TString message() const override { return valid_ ? "" : "no content"; }

private:
    bool valid_;
};

class Metadata final : public VELapi::Metadata {
public:
    explicit Metadata(int type) : type_(type) {}
    void destroy(int) override { delete this; }
    int objectKind() const override { return 0; }
    // Only the content-type key is answered, with a new IntParam the caller must destroy. Every
    // other name gives nullptr.
    VELapi::Param* getParam(const char* name, int) const override {
        if (std::strcmp(name, "/metadata/content type") == 0)
            return new IntParam(name, type_);
        return nullptr;
    }

private:
    int type_;
};

class GeometryMesh final : public VELapi::GeometryMesh {
public:
    GeometryMesh(std::vector<double> v, std::vector<int> f, std::vector<unsigned char> c = {})
        : vertices_(std::move(v)), faces_(std::move(f)), colours_(std::move(c)) {}
    void destroy(int) override { delete this; }
    int objectKind() const override { return 0; }
    // Faces are stored as six ints each, the first three being vertex indices, so the count is the
    // size divided by 6. Vertices are three doubles each.
    int faceCount() const override { return int(faces_.size() / 6); }
    int vertexCount() const override { return int(vertices_.size() / 3); }
    const double* vertices() const override { return vertices_.data(); }
    const int* faces() const override { return faces_.data(); }
    const unsigned char* vertexColours() const override {
        return colours_.empty() ? nullptr : colours_.data();
    }

private:
    std::vector<double> vertices_;
    std::vector<int> faces_;
    std::vector<unsigned char> colours_;
};

class TextureMesh final : public VELapi::TextureMesh {
public:
    // Every face gets a record of four zeros. With the default single coordinate (0, 0), each
    // corner of each face points at that coordinate and at picture 0.
    explicit TextureMesh(int faces) : records_(size_t(faces) * 4, 0) {}
    TextureMesh(std::vector<double> uv, std::vector<int> records)
        : uv_(std::move(uv)), records_(std::move(records)) {}
    void destroy(int) override { delete this; }
    int objectKind() const override { return 0; }
    int coordCount() const override { return int(uv_.size() / 2); }
    int faceCount() const override { return int(records_.size() / 4); }
    const double* texCoords() const override { return uv_.data(); }
    const int* faceRecords() const override { return records_.data(); }

private:
    // The default holds one coordinate. The two-argument constructor replaces it.
    std::vector<double> uv_ = {0.0, 0.0};
    std::vector<int> records_;
};

// One flat colour with a full alpha channel, or a red ramp from left to right;
// optionally with holes (a checkerboard of transparent black squares) or a
// transparent black border.
class Image final : public VELapi::Image {
public:
    // liveCount counts the images not yet destroyed; it may outlive the instance.
    Image(unsigned char r, unsigned char g, unsigned char b, std::shared_ptr<int> liveCount,
          int width = 4, int height = 4)
        : colour_{r, g, b}, live_(std::move(liveCount)), naturalWidth_(width),
          naturalHeight_(height) {
        // A null counter means the image is not counted. Otherwise destroy undoes this increment,
        // and the shared_ptr keeps the counter alive after the Instance that made it is gone.
        if (live_)
            ++*live_;
    }
    void destroy(int) override {
        if (live_)
            --*live_;
        delete this;
    }
    int objectKind() const override { return 0; }
    bool hasChannel(int channel) const override {
        // Alpha is reported unless withAlpha is cleared. Every other channel is always reported.
        return withAlpha || channel != VELapi::kChannelAlpha;
    }
    bool getImage(unsigned char*& pixels, int, int channel, int, int& width,
                  int& height) const override {
        // A requested size is a box the picture is fitted into, keeping its aspect.
        if (width > 0 && height > 0) {
            // For example, a natural 64 x 64 picture asked for 100 x 50 gets fit = 50 / 64 and
            // comes out 50 x 50. A natural 4 x 4 asked for 10 x 6 comes out 6 x 6. Truncation can
            // shrink a side, but never below 1.
            const double fit =
                std::min(double(width) / naturalWidth_, double(height) / naturalHeight_);
            width = std::max(1, int(naturalWidth_ * fit));
            height = std::max(1, int(naturalHeight_ * fit));
        } else {
            width = naturalWidth_;
            height = naturalHeight_;
        }
        // The colour channel gives three bytes a pixel. Any other channel gives a one-byte mask,
        // 255 for solid and 0 for holes.
        const int components = channel == VELapi::kChannelColour ? 3 : 1;
        pixels = new unsigned char[size_t(width * height * components)];
        for (int p = 0; p < width * height; ++p) {
            const int x = p % width, y = p / width;
            // With holes = 4 and width 64, x / 16 is the square's column. A pixel is transparent
            // when its square's row and column add up to an odd number. The border test marks the
            // outer border pixels on all four sides.
            const bool hole = (holes && (x * holes / width + y * holes / height) % 2 == 1) ||
                              (border > 0 && (x < border || y < border || x >= width - border ||
                                              y >= height - border));
            if (components == 3) {
                std::memcpy(pixels + 3 * p, colour_, 3);
                if (ramp)
                    pixels[3 * p] =
                        static_cast<unsigned char>(width > 1 ? (p % width) * 255 / (width - 1) : 0);
                if (hole)
                    std::memset(pixels + 3 * p, 0, 3);
            } else {
                pixels[p] = hole ? 0 : 255;
            }
        }
        return true;
    }
    int query(int) const override { return 0; }
    bool imageSize(int, int& width, int& height) const override {
        // Always the natural size, whatever size getImage was asked for.
        width = naturalWidth_;
        height = naturalHeight_;
        return true;
    }

    bool ramp = false;
    bool withAlpha = true;
    int holes = 0;  // squares a side of the checkerboard (0: none)
    int border = 0; // pixels

private:
    unsigned char colour_[3];
    std::shared_ptr<int> live_;
    int naturalWidth_;
    int naturalHeight_;
};

// An item made of the given triangles; 3D+ unless told otherwise.
class Instance final : public VELapi::Instance {
public:
    Instance(std::vector<double> vertices, std::vector<int> triangles, bool valid = true,
             int type = 5)
        : vertices_(std::move(vertices)), valid_(valid), type_(type) {
        // The list is read three at a time, and a trailing incomplete triple is dropped. Each
        // triangle gets three zero ints after its indices to fill out the six-int face layout.
        for (size_t i = 0; i + 2 < triangles.size(); i += 3)
            faces_.insert(faces_.end(),
                          {triangles[i], triangles[i + 1], triangles[i + 2], 0, 0, 0});
    }
    void destroy(int) override { delete this; }
    int objectKind() const override { return VELapi::kInstance; }
    const char* name() const override { return "instance"; }
    int compareName(const char* other) const override { return std::strcmp("instance", other); }
    // The copy shares the liveImages counter, so images made by a clone are counted together with
    // the original's.
    VELapi::Param* clone() const override { return new Instance(*this); }
    bool write(std::ostream&) const override { return false; }
    bool read(std::istream&) override { return false; }
    VELapi::TString description() const override { return "fake"; }
    VELapi::TString contentFile() const override { return ""; }
    bool loadContent(const char*) override { return false; }
    VELapi::Param* getParam(const char*) override { return nullptr; }
    int parameterCount() const override { return 0; }
    VELapi::Param* parameterAt(int) override { return nullptr; }
    void parameterChanged(const char*) override {}
    bool attachClient(VELapi::ClientInstance*) override { return true; }
    VELapi::ClientInstance* client() const override { return nullptr; }
    // A new Status on every call, valid or not as set at construction.
    VELapi::Status* status() const override { return new Status(valid_); }
    VELapi::Metadata* metadata() const override { return new Metadata(type_); }
    VELapi::GeometryMesh* geometryMesh(int, const VELapi::Vector*) override {
        // Counted before building, so tests can see how often the renderer asks again. Each call
        // returns a new mesh holding copies of the vertices, faces and vertexColours.
        ++geometryRequests;
        return new GeometryMesh(vertices_, faces_, vertexColours);
    }
    bool textureMesh(const VELapi::Vector*, int& imageCount, VELapi::Image**& images,
                     VELapi::TextureMesh*& mesh) override {
        ++textureRequests;
        // When refusing, it returns false and leaves imageCount, images and mesh untouched.
        if (refuseTextureMesh)
            return false;
        if (!pictures.empty()) {
            // Texture coordinates per vertex and a picture per face.
            imageCount = int(pictures.size());
            // The array is made with new[], and each image is side x side in size.
            images = new VELapi::Image*[pictures.size()];
            for (size_t i = 0; i < pictures.size(); ++i) {
                const Picture& p = pictures[i];
                auto* image =
                    new Image(p.colour[0], p.colour[1], p.colour[2], liveImages, p.side, p.side);
                image->holes = p.holes;
                images[i] = image;
            }
            std::vector<int> records;
            // Each record reuses the face's three vertex indices as texture-coordinate indices and
            // adds a picture index. The index comes from facePictures, or is 0 for faces past its
            // end.
            for (size_t f = 0; f < faces_.size() / 6; ++f)
                records.insert(records.end(), {faces_[f * 6], faces_[f * 6 + 1], faces_[f * 6 + 2],
                                               f < facePictures.size() ? facePictures[f] : 0});
            mesh = new TextureMesh(texCoords, records);
            return true;
        }
        // Single-picture mode: one pictureWidth x pictureHeight image for all faces, with records
        // that are all zero.
        imageCount = 1;
        auto* image =
            new Image(colour[0], colour[1], colour[2], liveImages, pictureWidth, pictureHeight);
        image->ramp = redRamp;
        image->withAlpha = picturesHaveAlpha;
        image->border = pictureBorder;
        images = new VELapi::Image* [1] { image };
        mesh = new TextureMesh(int(faces_.size() / 6));
        return true;
    }
    VELapi::Image* viewImage(const VELapi::Vector*) override { return nullptr; }

    // Used only in single-picture mode. Multi-picture images take their colours from pictures.
    unsigned char colour[3] = {200, 40, 40};
    int geometryRequests = 0;
    int textureRequests = 0;
    // Shared by every image this instance, or a clone of it, makes. Tests read *liveImages to see
    // how many are still alive.
    std::shared_ptr<int> liveImages = std::make_shared<int>(0);
    bool refuseTextureMesh = false;
    bool redRamp = false; // pictures whose red runs 0..255 from left to right
    bool picturesHaveAlpha = true;
    int pictureWidth = 4; // full size of the pictures
    int pictureHeight = 4;
    int pictureBorder = 0; // transparent black pixels around the picture
    // Set both to texture faces from several pictures: uv per vertex.
    struct Picture {
        unsigned char colour[3];
        int holes = 0;
        int side = 64;
    };
    std::vector<Picture> pictures;
    std::vector<double> texCoords;            // 2 a vertex
    std::vector<int> facePictures;            // a picture index per face
    std::vector<unsigned char> vertexColours; // 3 a vertex, or empty

private:
    std::vector<double> vertices_;
    std::vector<int> faces_;
    bool valid_;
    int type_;
};

class Api final : public VELapi {
public:
    VELapi::BaseObject* createObject(int kind) const override {
        // Only vectors can be created. Any other kind gives nullptr.
        return kind == kVector ? new fake::Vector : nullptr;
    }
    void setClient(Client*) override {}
    Client* client() const override { return nullptr; }
    void projectPhase(int) override {}
    bool chooseItem(QWidget*, VELapi::TString&) override { return false; }
    int listItems(VELapi::TString*, int) const override { return 0; }
};

// A box of half-size h around (0, 0, lift) in content coordinates (z up), as twelve triangles.
inline Instance* box(double h, double lift = 0.0) {
    std::vector<double> v;
    // Bits 0, 1 and 2 of i choose the sign of x, y and z. For example, i = 5 gives (h, -h, lift +
    // h). A lift equal to h puts the bottom on z = 0.
    for (int i = 0; i < 8; ++i)
        v.insert(v.end(), {(i & 1) ? h : -h, (i & 2) ? h : -h, lift + ((i & 4) ? h : -h)});
    const std::vector<int> t = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return new Instance(v, t);
}

// Image-set content: a 2 x 2 upright picture standing on the ground at the
// origin, facing the camera, with a picture of the given full size.
inline Instance* uprightPicture(int width, int height) {
    // A square from x -1 to 1 and z 0 to 2 in the plane y = 0, made as two triangles. Type 3 is
    // passed instead of the default.
    auto* item = new Instance({-1, 0, 0, 1, 0, 0, 1, 0, 2, -1, 0, 2}, {0, 1, 2, 0, 2, 3}, true, 3);
    item->pictureWidth = width;
    item->pictureHeight = height;
    return item;
}

// A 2 x 2 card standing on the ground at the origin, facing the camera,
// textured with a picture that has a checkerboard of holes; with a backing,
// a plain blue card of the same size half a unit behind it.
inline Instance* cutOutCard(bool backing) {
    std::vector<double> v = {-1, 0, 0, 1, 0, 0, 1, 0, 2, -1, 0, 2};
    std::vector<int> t = {0, 1, 2, 0, 2, 3};
    // The first corner maps to (0, 1) and the fourth to (0, 0), one uv pair per vertex as the
    // multi-picture mode requires.
    std::vector<double> uv = {0, 1, 1, 1, 1, 0, 0, 0};
    if (backing) {
        v.insert(v.end(), {-1, -0.5, 0, 1, -0.5, 0, 1, -0.5, 2, -1, -0.5, 2});
        t.insert(t.end(), {4, 5, 6, 4, 6, 7});
        uv.insert(uv.end(), {0, 1, 1, 1, 1, 0, 0, 0});
    }
    auto* item = new Instance(v, t);
    // Picture 0 has a 4 x 4 checkerboard of holes. Picture 1 is plain, and both are 64 x 64.
    item->pictures.push_back({{40, 170, 50}, 4, 64});
    item->pictures.push_back({{40, 60, 220}, 0, 64});
    item->texCoords = uv;
    // The first two faces use picture 0 and the backing faces use picture 1. Without a backing,
    // only two faces exist and the last two entries are never read.
    item->facePictures = {0, 0, 1, 1};
    return item;
}

} // namespace fake
