#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ContentData.h"
#include "Objects.h"
#include "velapi/VELapi.h"

namespace vel {

// A content item: the shared content file data plus this instance's own
// parameter values and client. One thread at a time (the program renders
// from a clone); the images it hands out may go to any thread.
class InstanceImpl final : public VELapi::Instance {
public:
    InstanceImpl() = default;

    void destroy(int) override { delete this; }
    [[nodiscard]] int objectKind() const override { return VELapi::kInstance; }
    [[nodiscard]] const char* name() const override { return "instance"; }
    [[nodiscard]] int compareName(const char* other) const override;
    [[nodiscard]] VELapi::Param* clone() const override;

    [[nodiscard]] bool write(std::ostream& out) const override;
    [[nodiscard]] bool read(std::istream& in) override;
    [[nodiscard]] int readRecord(std::istream& in) override;

    [[nodiscard]] VELapi::TString description() const override;
    [[nodiscard]] VELapi::TString contentFile() const override { return path_; }
    [[nodiscard]] bool loadContent(const char* path) override;

    [[nodiscard]] VELapi::Param* getParam(const char* name) override;
    [[nodiscard]] int parameterCount() const override { return int(cells_.size()); }
    [[nodiscard]] VELapi::Param* parameterAt(int index) override;
    void parameterChanged(const char* name) override;

    bool attachClient(VELapi::ClientInstance* client) override;
    [[nodiscard]] VELapi::ClientInstance* client() const override { return client_; }

    [[nodiscard]] VELapi::Status* status() const override;
    [[nodiscard]] VELapi::Metadata* metadata() const override;

    [[nodiscard]] VELapi::GeometryMesh* geometryMesh(int lod, const VELapi::Vector* view) override;
    [[nodiscard]] bool textureMesh(const VELapi::Vector* view, int& imageCount,
                                   VELapi::Image**& images, VELapi::TextureMesh*& mesh) override;
    [[nodiscard]] VELapi::Image* viewImage(const VELapi::Vector* view) override;

private:
    InstanceImpl(const InstanceImpl& other);
    InstanceImpl& operator=(const InstanceImpl&) = delete;

    void adopt(std::shared_ptr<const ContentData> data, std::string path);
    [[nodiscard]] double scale() const;
    [[nodiscard]] int currentFrame() const;
    [[nodiscard]] int viewFor(const VELapi::Vector* view) const;
    void notify(bool firstAssignment, std::vector<std::shared_ptr<ParamCell>> cells);

    std::shared_ptr<const ContentData> data_;
    std::string path_;
    std::string loadError_;
    std::vector<std::shared_ptr<ParamCell>> cells_;
    // Values read from a record whose content could not be loaded, kept so
    // that writing the record again does not lose them.
    std::vector<std::pair<std::string, double>> unloadedValues_;
    // Set by read when the record was whole but its content file is missing.
    bool contentMissing_ = false;
    VELapi::ClientInstance* client_ = nullptr;
};

} // namespace vel
