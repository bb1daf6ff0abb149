/*
 * Implements an instance backed by shared, immutable content data. adopt builds one mutable
 * ParamCell per declared parameter, and those cells are what handles, client notifications and
 * saved records work with. A record is a versioned text stream holding the content path and
 * name/value pairs. Reading one reloads the content, falls back to the content folders, and keeps
 * the values aside when the file cannot be found, so a later write preserves them. Geometry and
 * texture queries return either one quad picked from an image set's views, or the stored mesh
 * scaled by the Height parameter.
 */
#include "InstanceImpl.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

#include "ContentFile.h"
#include "ContentFolders.h"
#include "PictureStore.h"
#include "ViewChoice.h"

namespace vel {
namespace {

constexpr int kRecordVersion = 1;
// These cap a stored text's length and the pair count, so a damaged record cannot demand a huge
// allocation.
constexpr std::size_t kMaxText = 1 << 16;
constexpr int kMaxParams = 4096;

// The text is length-prefixed so names may hold spaces or newlines: "Height" is written as 6, a
// newline, Height, and a newline.
void writeText(std::ostream& out, const std::string& text) {
    out << text.size() << '\n';
    out.write(text.data(), std::streamsize(text.size()));
    out << '\n';
}

bool readText(std::istream& in, std::string& text) {
    std::size_t size = 0;
    // The one newline after the size is consumed here so the read starts at the first text byte;
    // the trailing newline is skipped later by >> as whitespace.
    if (!(in >> size) || size > kMaxText || in.get() != '\n')
        return false;
    text.resize(size);
    return bool(in.read(text.data(), std::streamsize(size)));
}

std::shared_ptr<ParamCell> findCell(const std::vector<std::shared_ptr<ParamCell>>& cells,
                                    const char* name) {
    if (!name)
        return nullptr;
    for (const auto& cell : cells)
        if (cell->decl.name == name)
            return cell;
    return nullptr;
}

} // namespace

// Cells are deep-copied so the clone's values change independently, while the const content data
// stays shared.
InstanceImpl::InstanceImpl(const InstanceImpl& other)
    : data_(other.data_), path_(other.path_), loadError_(other.loadError_),
      unloadedValues_(other.unloadedValues_) {
    for (const auto& cell : other.cells_)
        cells_.push_back(std::make_shared<ParamCell>(*cell));
}

int InstanceImpl::compareName(const char* other) const {
    // A null name compares as the empty string.
    return std::strcmp(name(), other ? other : "");
}

VELapi::Param* InstanceImpl::clone() const {
    return new InstanceImpl(*this);
}

// The data must not be null. All earlier values, whether saved or assigned, are dropped, and the
// cells start at the declared defaults.
void InstanceImpl::adopt(std::shared_ptr<const ContentData> data, std::string path) {
    data_ = std::move(data);
    path_ = std::move(path);
    loadError_.clear();
    unloadedValues_.clear();
    cells_.clear();
    for (const auto& decl : data_->params) {
        auto cell = std::make_shared<ParamCell>();
        cell->decl = decl;
        cell->value = decl.value;
        cells_.push_back(cell);
    }
}

bool InstanceImpl::loadContent(const char* path) {
    if (!path || !*path)
        return false;
    std::string error;
    auto data = loadContentShared(path, error);
    if (!data) {
        if (!data_)
            loadError_ = error; // shown by status(); loaded content stays as it was
        return false;
    }
    // The absolute path is stored so written records do not depend on the working directory.
    adopt(std::move(data), QFileInfo(QString::fromUtf8(path)).absoluteFilePath().toStdString());
    // Every cell is reported as a first assignment, since all of them are new.
    notify(true, cells_);
    return true;
}

void InstanceImpl::notify(bool firstAssignment, std::vector<std::shared_ptr<ParamCell>> cells) {
    if (!client_)
        return;
    std::vector<VELapi::Param*> handles;
    for (const auto& cell : cells)
        handles.push_back(makeParamHandle(cell));
    client_->parametersChanged(firstAssignment, handles.data(), int(handles.size()));
    // Handles are destroyed as soon as parametersChanged returns, so they are valid only during
    // that call.
    for (auto* handle : handles)
        handle->destroy(VELapi::kDestroyArrayElement);
}

void InstanceImpl::parameterChanged(const char* name) {
    auto cell = findCell(cells_, name);
    if (cell)
        notify(false, {cell});
}

VELapi::Param* InstanceImpl::getParam(const char* name) {
    auto cell = findCell(cells_, name);
    return cell ? makeParamHandle(cell) : nullptr;
}

VELapi::Param* InstanceImpl::parameterAt(int index) {
    if (index < 0 || index >= int(cells_.size()))
        return nullptr;
    return makeParamHandle(cells_[std::size_t(index)]);
}

bool InstanceImpl::attachClient(VELapi::ClientInstance* client) {
    client_ = client;
    return true;
}

VELapi::TString InstanceImpl::description() const {
    return data_ ? data_->name : std::string();
}

VELapi::Status* InstanceImpl::status() const {
    if (data_)
        return new StatusImpl(true, "");
    if (!loadError_.empty())
        return new StatusImpl(false, loadError_);
    return new StatusImpl(false, "no content loaded");
}

VELapi::Metadata* InstanceImpl::metadata() const {
    return data_ ? new MetadataImpl(data_) : nullptr;
}

bool InstanceImpl::write(std::ostream& out) const {
    // max_digits10 makes each double read back to exactly the same value; the caller's precision
    // is restored before returning.
    const auto precision = out.precision(std::numeric_limits<double>::max_digits10);
    out << kRecordVersion << '\n';
    writeText(out, path_);
    if (data_) {
        out << cells_.size() << '\n';
        for (const auto& cell : cells_) {
            writeText(out, cell->decl.name);
            out << cell->value << '\n';
        }
    } else {
        // Without content, the values kept from an unloadable record are written back unchanged,
        // so saving does not lose them.
        out << unloadedValues_.size() << '\n';
        for (const auto& [name, value] : unloadedValues_) {
            writeText(out, name);
            out << value << '\n';
        }
    }
    out.precision(precision);
    return bool(out);
}

int InstanceImpl::readRecord(std::istream& in) {
    contentMissing_ = false;
    // The flag is reset first because read sets it only on the missing-file path; every other
    // failure is reported as damaged.
    if (read(in))
        return kReadDone;
    return contentMissing_ ? kReadContentMissing : kReadDamaged;
}

bool InstanceImpl::read(std::istream& in) {
    int version = 0;
    std::string path;
    int count = 0;
    if (!(in >> version) || version != kRecordVersion)
        return false;
    if (!readText(in, path) || !(in >> count) || count < 0 || count > kMaxParams)
        return false;
    std::vector<std::pair<std::string, double>> values;
    for (int i = 0; i < count; ++i) {
        std::string name;
        double value = 0;
        if (!readText(in, name) || !(in >> value))
            return false;
        values.emplace_back(std::move(name), value);
    }
    // The whole record is consumed before the content is looked at, so the
    // stream stays in step even when the content file has gone.
    if (path.empty()) { // a record of an instance that had no content
        data_.reset();
        cells_.clear();
        path_.clear();
        loadError_.clear();
        unloadedValues_ = std::move(values);
        return true;
    }
    std::string error;
    auto data = loadContentShared(path, error);
    if (!data) {
        // The project may have moved to another machine or folder: look for
        // the file under its own name in the content folders.
        if (std::string moved = findInContentFolders(path); !moved.empty()) {
            std::string ignored;
            if ((data = loadContentShared(moved, ignored)))
                path = moved;
        }
    }
    if (!data) {
        contentMissing_ = true;
        data_.reset();
        cells_.clear();
        // The path and values are kept so status() can show the reason and write reproduces the
        // record as it was read.
        path_ = path;
        loadError_ = error;
        unloadedValues_ = std::move(values);
        return false;
    }
    adopt(std::move(data), path);
    // Saved values are applied by name through assign after adopt has reset the cells to defaults;
    // names the content no longer declares are skipped.
    for (const auto& [name, value] : values)
        if (auto cell = findCell(cells_, name.c_str()))
            cell->assign(value);
    return true;
}

double InstanceImpl::scale() const {
    // The scale is Height over realHeight: a Height of 3 on content 1.5 high gives 2. It is 1
    // without a Height parameter or a positive realHeight.
    auto height = findCell(cells_, "Height");
    if (!height || !data_ || data_->realHeight <= 0)
        return 1.0;
    return height->value / data_->realHeight;
}

int InstanceImpl::currentFrame() const {
    if (!data_ || data_->kind != ContentKind::k35D || !client_ || data_->frameCount <= 1)
        return 0;
    // Negative steps count as 0, and step 7 with 5 frames shows frame 2. Only 35D content with a
    // client and more than one frame animates.
    const int step = std::max(0, client_->getStepValue());
    return step % data_->frameCount;
}

int InstanceImpl::viewFor(const VELapi::Vector* view) const {
    if (!data_ || !data_->isImageSet())
        return -1;
    // With no view, the default looks along -y; any non-finite component resets all three
    // components to that default.
    double x = 0, y = -1, z = 0;
    if (view)
        x = view->x(), y = view->y(), z = view->z();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        x = 0, y = -1, z = 0;
    return nearestView(*data_, x, y, z, currentFrame());
}

VELapi::GeometryMesh* InstanceImpl::geometryMesh(int, const VELapi::Vector* view) {
    if (!data_)
        return nullptr;
    auto* mesh = new GeometryMeshImpl;
    if (data_->isImageSet()) {
        // The index is never -1 here, because both conditions viewFor tests were checked just
        // above.
        const int index = viewFor(view);
        const ViewInfo& v = data_->views[std::size_t(index)];
        const Quad quad = standingQuad(v, data_->pictures[std::size_t(v.picture)], scale(),
                                       view ? view->x() : 0.0, view ? view->y() : -1.0);
        mesh->vertexData.assign(std::begin(quad.vertices), std::end(quad.vertices));
        // Each face record is six ints: the three corners, picture 0, and two zeros.
        for (int t = 0; t < 2; ++t)
            mesh->faceData.insert(mesh->faceData.end(),
                                  {quad.triangles[t * 3], quad.triangles[t * 3 + 1],
                                   quad.triangles[t * 3 + 2], 0, 0, 0});
        return mesh;
    }
    // Only vertex positions are scaled; the triangle indices and picture numbers are copied as
    // stored.
    const double s = scale();
    mesh->vertexData.reserve(data_->mesh.vertices.size());
    for (double c : data_->mesh.vertices)
        mesh->vertexData.push_back(c * s);
    // Each face record is six ints per triangle: three vertex indices, that triangle's picture,
    // and two zeros.
    mesh->faceData.reserve(data_->mesh.trianglePicture.size() * 6);
    for (std::size_t t = 0; t < data_->mesh.trianglePicture.size(); ++t)
        mesh->faceData.insert(mesh->faceData.end(),
                              {data_->mesh.triangles[t * 3], data_->mesh.triangles[t * 3 + 1],
                               data_->mesh.triangles[t * 3 + 2], data_->mesh.trianglePicture[t], 0,
                               0});
    return mesh;
}

bool InstanceImpl::textureMesh(const VELapi::Vector* view, int& imageCount, VELapi::Image**& images,
                               VELapi::TextureMesh*& mesh) {
    imageCount = 0;
    images = nullptr;
    mesh = nullptr;
    // The outputs are cleared first, so on false the caller sees no images and no mesh.
    if (!data_)
        return false;
    auto* texture = new TextureMeshImpl;
    if (data_->isImageSet()) {
        const int index = viewFor(view);
        const ViewInfo& v = data_->views[std::size_t(index)];
        const Quad quad = standingQuad(v, data_->pictures[std::size_t(v.picture)], scale(),
                                       view ? view->x() : 0.0, view ? view->y() : -1.0);
        texture->coordData.assign(std::begin(quad.texCoords), std::end(quad.texCoords));
        // Texture records are four ints per triangle: three corners and the picture index, which
        // is always 0 for the single quad.
        for (int t = 0; t < 2; ++t)
            texture->recordData.insert(
                texture->recordData.end(),
                {quad.triangles[t * 3], quad.triangles[t * 3 + 1], quad.triangles[t * 3 + 2], 0});
        imageCount = 1;
        // The one image is the chosen view's own picture, and it shares the content data.
        images = new VELapi::Image* [1] { new ImageImpl(data_, v.picture) };
    } else {
        texture->coordData = data_->mesh.texCoords;
        for (std::size_t t = 0; t < data_->mesh.trianglePicture.size(); ++t)
            texture->recordData.insert(texture->recordData.end(), {data_->mesh.triangles[t * 3],
                                                                   data_->mesh.triangles[t * 3 + 1],
                                                                   data_->mesh.triangles[t * 3 + 2],
                                                                   data_->mesh.trianglePicture[t]});
        // Mesh content hands out one image per stored picture, in the order trianglePicture
        // indexes them.
        imageCount = int(data_->pictures.size());
        images = new VELapi::Image*[std::size_t(imageCount)];
        for (int i = 0; i < imageCount; ++i)
            images[i] = new ImageImpl(data_, i);
    }
    mesh = texture;
    return true;
}

VELapi::Image* InstanceImpl::viewImage(const VELapi::Vector* view) {
    if (!data_)
        return nullptr;
    if (data_->isImageSet())
        return new ImageImpl(data_, data_->views[std::size_t(viewFor(view))].picture);
    // Mesh content shows its first picture, or nothing when it has no pictures.
    return data_->pictures.empty() ? nullptr : new ImageImpl(data_, 0);
}

} // namespace vel
