/*
 * Declares the concrete objects handed across the VELapi interface: vectors, parameter handles,
 * status, metadata, images and meshes. Every one derives from Owned, so the receiver ends its life
 * with destroy, which deletes it. Parameter handles hold no value of their own but point at a
 * shared ParamCell, which the instance also holds, so a write through a handle reaches the
 * instance until the handle is cloned. Metadata and image objects keep the content data alive
 * through a shared pointer, so they stay usable after the instance that made them is gone.
 */
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ContentData.h"
#include "velapi/VELapi.h"

namespace vel {

// Deletes the object on destroy; the common tail of every object we hand out.
template <typename Base> class Owned : public Base {
public:
    // Whatever flag destroy receives, the object deletes itself, so it must have come from new and
    // must not be used afterwards.
    void destroy(int) override { delete this; }
    // Zero is the kind for objects that have none; classes with a kind override this.
    [[nodiscard]] int objectKind() const override { return 0; }
};

class VectorImpl final : public Owned<VELapi::Vector> {
public:
    VectorImpl() = default;
    VectorImpl(double x, double y, double z) : x_(x), y_(y), z_(z) {}
    [[nodiscard]] int objectKind() const override { return VELapi::kVector; }
    [[nodiscard]] const char* name() const override { return "vector"; }
    // A null name compares as the empty string.
    [[nodiscard]] int compareName(const char* other) const override {
        return std::strcmp(name(), other ? other : "");
    }
    [[nodiscard]] VELapi::Param* clone() const override { return new VectorImpl(x_, y_, z_); }
    void set(double x, double y, double z) override { x_ = x, y_ = y, z_ = z; }
    [[nodiscard]] double x() const override { return x_; }
    [[nodiscard]] double y() const override { return y_; }
    [[nodiscard]] double z() const override { return z_; }
    void setX(double v) override { x_ = v; }
    void setY(double v) override { y_ = v; }
    void setZ(double v) override { z_ = v; }

private:
    double x_ = 0, y_ = 0, z_ = 0;
};

// One parameter value of an instance, shared with the handles given out for it.
struct ParamCell {
    ParamDecl decl;
    // Kept as a double even for integer parameters; assign keeps it inside the limits, and reads
    // convert it to the handle's type.
    double value = 0.0;
    void assign(double v);
};

// T is int or double, the only types with a convert given; makeParamHandle picks one from the
// cell.
template <typename T> class PrimPImpl final : public Owned<VELapi::PrimP<T>> {
public:
    explicit PrimPImpl(std::shared_ptr<ParamCell> cell) : cell_(std::move(cell)) {}
    [[nodiscard]] const char* name() const override { return cell_->decl.name.c_str(); }
    [[nodiscard]] int compareName(const char* other) const override {
        return std::strcmp(name(), other ? other : "");
    }
    // A copy that no longer writes through to the instance.
    [[nodiscard]] VELapi::Param* clone() const override {
        return new PrimPImpl(std::make_shared<ParamCell>(*cell_));
    }
    // An int handle rounds the stored double on every read, so a stored 2.5 reads as 3.
    [[nodiscard]] T value() const override { return convert(cell_->value); }
    // An int is widened to double and then clamped by assign; a NaN passed to a double handle is
    // ignored.
    void setValue(T v) override { cell_->assign(double(v)); }
    [[nodiscard]] T minimum() const override { return convert(cell_->decl.minimum); }
    [[nodiscard]] T maximum() const override { return convert(cell_->decl.maximum); }
    [[nodiscard]] int unit() const override { return cell_->decl.unit; }

private:
    // For int this rounds with lround; for double it returns the value unchanged.
    static T convert(double v);
    std::shared_ptr<ParamCell> cell_;
};

// A handle of the right type for a cell.
[[nodiscard]] VELapi::Param* makeParamHandle(const std::shared_ptr<ParamCell>& cell);

class StatusImpl final : public Owned<VELapi::Status> {
public:
    // The message is stored as given, whether or not the status is valid.
    StatusImpl(bool valid, std::string message) : valid_(valid), message_(std::move(message)) {}
    [[nodiscard]] bool isValid() const override { return valid_; }
    [[nodiscard]] VELapi::TString message() const override { return message_; }

private:
    bool valid_;
    std::string message_;
};

class MetadataImpl final : public Owned<VELapi::Metadata> {
public:
    // Holding the content data here lets the metadata outlive the instance that created it.
    explicit MetadataImpl(std::shared_ptr<const ContentData> data) : data_(std::move(data)) {}
    [[nodiscard]] VELapi::Param* getParam(const char* name, int flag) const override;

private:
    std::shared_ptr<const ContentData> data_;
};

// One picture of a content file; thread-safe (the picture store is).
class ImageImpl final : public Owned<VELapi::Image> {
public:
    ImageImpl(std::shared_ptr<const ContentData> data, int picture)
        : data_(std::move(data)), picture_(picture) {}
    // A negative picture index is accepted here and simply reports no channels.
    [[nodiscard]] bool hasChannel(int channel) const override;
    [[nodiscard]] bool getImage(unsigned char*& pixels, int format, int channel, int flags,
                                int& width, int& height) const override;
    [[nodiscard]] int query(int what) const override;
    [[nodiscard]] bool imageSize(int channel, int& width, int& height) const override;

private:
    std::shared_ptr<const ContentData> data_;
    // Index into the content's picture list; a value outside it makes every accessor report
    // nothing.
    int picture_;
};

class GeometryMeshImpl final : public Owned<VELapi::GeometryMesh> {
public:
    // Three coordinates a vertex, so vertexCount is size / 3, and a trailing partial vertex is not
    // counted.
    std::vector<double> vertexData;
    std::vector<int> faceData;             // 6 a face
    std::vector<unsigned char> colourData; // 3 a vertex, or empty
    [[nodiscard]] int faceCount() const override { return int(faceData.size() / 6); }
    [[nodiscard]] int vertexCount() const override { return int(vertexData.size() / 3); }
    [[nodiscard]] const double* vertices() const override { return vertexData.data(); }
    [[nodiscard]] const int* faces() const override { return faceData.data(); }
    // Colours are returned only when there are exactly three bytes for each vertex; otherwise, as
    // with an empty colourData, the result is null.
    [[nodiscard]] const unsigned char* vertexColours() const override {
        return colourData.size() == vertexData.size() ? colourData.data() : nullptr;
    }
};

class TextureMeshImpl final : public Owned<VELapi::TextureMesh> {
public:
    std::vector<double> coordData; // u v
    // Counts divide down, so leftover entries short of a whole face or coordinate pair are
    // ignored.
    std::vector<int> recordData;   // 4 a face
    [[nodiscard]] int coordCount() const override { return int(coordData.size() / 2); }
    [[nodiscard]] int faceCount() const override { return int(recordData.size() / 4); }
    [[nodiscard]] const double* texCoords() const override { return coordData.data(); }
    [[nodiscard]] const int* faceRecords() const override { return recordData.data(); }
};

} // namespace vel
